// The keyboard line through a Unix socket, in real time, the programs run as
// processes:
// - BM_SocketExchanges: VRLSCR /S, 1000 `> EE` / `< EE` exchanges with vrlunit
//   at the far end, net of start-up (a run of one exchange taken off), to
//   their wire time (2000 bytes);
// - BM_SocketProgram: `vrlcfg program` with vrlunit at the far end: the span
//   of its run from its progress lines (the key bounce's two bytes
//   acknowledged, then all 68), to the wire time of the 66 exchanges between;
// - BM_SocketFloor: what this host allows: 1000 exchanges of a byte between
//   two threads over a socket pair, each end sleeping toward the byte's
//   moment and spinning the rest, as the line's two ends do, with nothing
//   else between; to their wire time;
// - BM_MonitorPrinting: VRLDBG printing a line per byte while the far end
//   (this benchmark) sends as fast as the line takes bytes: the CPU share of
//   VRLDBG's process, its output going into a file.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/hosted/process_use.h"
#include "bench/spread.h"
#include "host/monotonic_clock.h"
#include "line/line_timing.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Child;
using testsupport::ChildOptions;
using testsupport::TempDir;

constexpr int kExchanges = 1000;

std::unique_ptr<Child> Unit(const std::string& socket) {
  ChildOptions o;
  o.program = VRLUNIT_PATH;
  o.args = {socket};
  o.input = testsupport::ChildInput::Pipe;
  return std::make_unique<Child>(o);
}

ChildOptions OnLine(const std::string& program, const std::string& dir, const std::string& socket,
                    std::vector<std::string> args) {
  ChildOptions o;
  o.program = program;
  o.args = std::move(args);
  o.dir = dir;
  o.env = {"VORREL_LINE=unix:" + socket};
  return o;
}

double WireMs(int bytes) { return bytes * double(line::WireByteTime) / 1e6; }

std::string Exchanges(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "> EE\r\n< EE\r\n";
  return text;
}

void BM_SocketExchanges(benchmark::State& state) {
  TempDir dir;
  const std::string socket = dir / "line";
  auto unit = Unit(socket);
  if (!unit->WaitError("serving")) state.SkipWithError("vrlunit did not start");
  { std::ofstream(dir / "ONE.TXT", std::ios::binary) << Exchanges(1); }
  { std::ofstream(dir / "MANY.TXT", std::ios::binary) << Exchanges(kExchanges + 1); }
  const double wireMs = WireMs(2 * kExchanges);
  double ratio = 0, net = 0;
  for (auto _ : state) {
    auto one = testsupport::ChildRun(OnLine(VRLSCR_PATH, dir.Path(), socket, {"/S", "ONE.TXT"}));
    auto many = testsupport::ChildRun(OnLine(VRLSCR_PATH, dir.Path(), socket, {"/S", "MANY.TXT"}), "",
                                      std::chrono::seconds(60));
    if (one.exitCode != 0 || many.exitCode != 0) state.SkipWithError("VRLSCR did not end with exit code 0");
    net = many.wallMs - one.wallMs;
    state.SetIterationTime(net / 1e3);
    ratio = net / wireMs;
  }
  state.counters["wire_ms"] = wireMs;
  state.counters["ratio_to_wire"] = ratio;
}
BENCHMARK(BM_SocketExchanges)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Apply(Spread)
    ->Unit(benchmark::kMillisecond);

// The progress lines vrlcfg prints when its output is no terminal: the
// first once the key bounce's two bytes are acknowledged (just before the
// third goes out), the second once all are. Both reach the benchmark through
// the same pipe, so their delivery costs the same and cancels out.
constexpr char kBounceDone[] = "key bounce: 2/68 acknowledged\n";
constexpr char kTableDone[] = "key table: 68/68 acknowledged\n";
constexpr int kSpanExchanges = 66;

void BM_SocketProgram(benchmark::State& state) {
  TempDir dir;
  const std::string socket = dir / "line";
  auto unit = Unit(socket);
  if (!unit->WaitError("serving")) state.SkipWithError("vrlunit did not start");
  const double wireMs = WireMs(2 * kSpanExchanges);
  double ratio = 0;
  for (auto _ : state) {
    Child run(OnLine(VRLCFG_PATH, dir.Path(), socket, {"program"}));
    const bool first = run.WaitOutput(kBounceDone);
    const auto from = std::chrono::steady_clock::now();
    const bool last = run.WaitOutput(kTableDone);
    const auto to = std::chrono::steady_clock::now();
    if (!first || !last || run.Wait() != 0) state.SkipWithError("vrlcfg did not program the unit");
    const double spanMs = std::chrono::duration<double, std::milli>(to - from).count();
    state.SetIterationTime(spanMs / 1e3);
    ratio = spanMs / wireMs;
  }
  state.counters["wire_ms"] = wireMs;
  state.counters["ratio_to_wire"] = ratio;
}
BENCHMARK(BM_SocketProgram)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->Apply(Spread)
    ->Unit(benchmark::kMillisecond);

// The floor's ends wait as the line's do: with a timer slack of 1 ns (as the
// hosted PC sets it), asleep until kFloorSpinNs before the moment, spinning
// the rest; and after a byte went out, looking for the next without sleeping
// for kFloorSpinNs before a plain wait.
constexpr uint64_t kFloorSpinNs = 100 * line::Microsecond;

void FloorSleepToward(uint64_t moment) {
  const uint64_t now = host::MonotonicNs();
  if (moment > now + kFloorSpinNs) {
    const uint64_t wait = moment - kFloorSpinNs - now;
    timespec ts{time_t(wait / 1000000000ull), long(wait % 1000000000ull)};
    ppoll(nullptr, 0, &ts, nullptr);
  }
  while (host::MonotonicNs() < moment) {
  }
}

// A byte looked for until lookEnd, then waited for (a second at most).
bool FloorRead(int fd, uint64_t lookEnd, uint8_t& byte) {
  for (;;) {
    if (read(fd, &byte, 1) == 1) return true;
    if (host::MonotonicNs() >= lookEnd) break;
  }
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 1000) > 0 && read(fd, &byte, 1) == 1;
}

void BM_SocketFloor(benchmark::State& state) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  const int pcEnd = ends[0], unitEnd = ends[1];
  prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
  // The unit: each byte's echo leaves two wire times after the byte came.
  std::thread unit([unitEnd] {
    prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
    uint64_t lookEnd = 0;
    for (uint8_t byte; FloorRead(unitEnd, lookEnd, byte);) {
      FloorSleepToward(host::MonotonicNs() + line::AnswerTime);
      if (send(unitEnd, &byte, 1, MSG_NOSIGNAL) != 1) return;
      lookEnd = host::MonotonicNs() + kFloorSpinNs;
    }
  });
  double ratio = 0;
  for (auto _ : state) {
    const uint64_t start = host::MonotonicNs();
    bool ok = true;
    for (int i = 0; ok && i < kExchanges; ++i) {
      const uint8_t out = 0xEE;
      uint8_t in = 0;
      const uint64_t sent = host::MonotonicNs();
      ok = send(pcEnd, &out, 1, MSG_NOSIGNAL) == 1;
      if (ok) FloorSleepToward(sent + line::AnswerTime - kFloorSpinNs);
      ok = ok && FloorRead(pcEnd, sent + line::AnswerTime + kFloorSpinNs, in) && in == out;
    }
    if (!ok) state.SkipWithError("the far end did not answer");
    const double ms = double(host::MonotonicNs() - start) / 1e6;
    state.SetIterationTime(ms / 1e3);
    ratio = ms / WireMs(2 * kExchanges);
  }
  shutdown(pcEnd, SHUT_RDWR);
  unit.join();
  close(pcEnd);
  close(unitEnd);
  state.counters["ratio_to_wire"] = ratio;
}
BENCHMARK(BM_SocketFloor)->UseManualTime()->Iterations(1)->Repetitions(5)->Apply(Spread)->Unit(benchmark::kMillisecond);

// The far end: a listening socket, and a thread that sends make and break
// codes of A (never Escape's, which ends the monitor) as fast as the line
// takes them; what the PC sends is left unread.
class Flood {
 public:
  explicit Flood(const std::string& path) {
    listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 1) != 0) {
      close(listen_);
      listen_ = -1;
    }
  }
  ~Flood() {
    stop_ = true;
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    if (listen_ >= 0) close(listen_);
  }
  bool Start() {
    if (listen_ < 0) return false;
    fd_ = accept(listen_, nullptr, nullptr);
    if (fd_ < 0) return false;
    thread_ = std::thread([this] {
      const uint8_t codes[2] = {0x1E, 0x9E};
      while (!stop_) {
        if (send(fd_, codes, sizeof codes, MSG_NOSIGNAL) <= 0) return;
      }
    });
    return true;
  }

 private:
  int listen_ = -1, fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_MonitorPrinting(benchmark::State& state) {
  constexpr double kSeconds = 4;
  double share = 0, lines = 0;
  for (auto _ : state) {
    TempDir dir;
    Flood far(dir / "line");
    ChildOptions o = OnLine(VRLDBG_PATH, dir.Path(), dir / "line", {});
    o.outputFile = "output.txt";
    auto dbg = std::make_unique<Child>(o);
    if (!far.Start()) state.SkipWithError("VRLDBG did not connect");
    benchsupport::SleepSeconds(1.0);  // past its 100 ms pause, printing
    const std::string out = dir / "output.txt";
    std::ifstream f0(out, std::ios::binary | std::ios::ate);
    double size0 = double(f0.tellg());
    share = benchsupport::ProcessCoreShare(dbg->Pid(), kSeconds);
    std::ifstream f1(out, std::ios::binary | std::ios::ate);
    lines = (double(f1.tellg()) - size0) / kSeconds;
    state.SetIterationTime(kSeconds);
    dbg.reset();
  }
  state.counters["cpu_percent"] = share;
  state.counters["output_bytes_per_s"] = lines;
}
BENCHMARK(BM_MonitorPrinting)->UseManualTime()->Iterations(1)->Repetitions(5)->Apply(Spread);

}  // namespace

BENCHMARK_MAIN();
