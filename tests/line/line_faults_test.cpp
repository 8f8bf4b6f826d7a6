// The console programs as processes in real time on a keyboard line whose far
// end misbehaves: it floods, it sends while the program is stopped or its
// output is not read, it never reads, it goes away and comes back. Each time
// memory stays flat, no byte is lost that a real line would have kept, nothing
// blocks, a signal ends the program through its exit chain, and a far end
// that comes back is used again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/line_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unix_listener.h"
#include "tests/support/child.h"

namespace {

using namespace std::chrono_literals;
using linetest::Bytes;
using testsupport::Child;
using testsupport::ChildCommand;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

const std::string kMonitorBanner = "press Esc to Quit.";
const std::string kScriptBanner = "Vorrel Scripting Tool version 1.0 by Quennard.\r\n\r\n";

// A program run in dir with its keyboard line wired by setting.
std::unique_ptr<Child> Start(const std::string& program, const std::string& dir, const std::string& setting,
                             const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {"/usr/bin/env", "-C", dir, "VORREL_LINE=" + setting, program};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<Child>(ChildCommand(argv));
}

// A field of /proc/PID/status in kB, -1 when the process is gone.
long StatusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// User and system time the process used so far, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Reads the program's output for a while, as a terminal would.
void Drain(Child& p, std::chrono::milliseconds time) { p.WaitOutput("\x01never\x01", time); }

// Reads the output until it holds text n times, at most for limit.
bool WaitCount(Child& p, const std::string& text, size_t n, std::chrono::milliseconds limit) {
  for (auto end = Clock::now() + limit; Count(p.Output(), text) < n && Clock::now() < end;) Drain(p, 50ms);
  return Count(p.Output(), text) >= n;
}

// A far end that writes without pause until stopped: a socket peer, or the
// master of a pty whose slave is the line (named by a link, as a pty's own
// number goes to the next one opened).
class Flooder {
 public:
  explicit Flooder(const std::string& path, bool pty) : path_(path) {
    if (pty) {
      int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || symlink(ptsname(master), path.c_str()) != 0) {
        return;
      }
      setting_ = path;
      thread_ = std::thread([this, master] { Flood(master, false); });
    } else {
      listener_ = std::make_unique<testsupport::UnixListener>(path);
      setting_ = listener_->Setting();
      thread_ = std::thread([this] {
        int fd = listener_->Accept();
        if (fd >= 0) Flood(fd, true);
      });
    }
  }
  ~Flooder() {
    stop_ = true;
    if (listener_) listener_->Close();
    if (thread_.joinable()) thread_.join();
    if (!listener_) unlink(path_.c_str());
  }
  const std::string& Setting() const { return setting_; }

 private:
  void Flood(int fd, bool socket) {
    std::vector<uint8_t> zeros(4096, 0x00);
    while (!stop_) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = socket ? send(fd, zeros.data(), zeros.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                         : write(fd, zeros.data(), zeros.size());
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    close(fd);
  }
  std::string path_, setting_;
  std::unique_ptr<testsupport::UnixListener> listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Whatever floods the line, the program's memory stays flat, it goes on, and
// a signal still ends it through its exit chain.
TEST(LineFaults, AFloodKeepsMemoryFlatAndASignalStillEndsTheProgram) {
  TempDir dir("line_flood_");
  Flooder socketPeer(dir / "line", false), ptyMaster(dir / "serio", true);
  // VRLSCR waits for 0x00 again and again, so a random stream keeps it busy.
  { std::ofstream(dir / "WAIT.SCR", std::ios::binary) << Repeat("<00\r\n", 20000); }
  struct Case {
    const char* name;
    std::string program;
    std::string setting;
    std::vector<std::string> args;
    std::string shown;  // printed once the line's bytes come through
  };
  const Case cases[] = {
      {"/dev/zero into VRLDBG", VRLDBG_PATH, "/dev/zero", {}, "# Scan  0x00 (0)\r\n"},
      {"/dev/urandom into VRLSCR", VRLSCR_PATH, "/dev/urandom", {"WAIT.SCR"}, "<- 0x"},
      {"flooding socket peer into VRLDBG", VRLDBG_PATH, socketPeer.Setting(), {}, "# Scan  0x00 (0)\r\n"},
      {"flooding pty master into VRLDBG", VRLDBG_PATH, ptyMaster.Setting(), {}, "# Scan  0x00 (0)\r\n"},
  };
  for (const Case& c : cases) {
    auto program = Start(c.program, dir.Path(), c.setting, c.args);
    ASSERT_TRUE(WaitCount(*program, c.shown, 100, 10s)) << c.name << program->Output();
    long early = StatusKb(program->Pid(), "VmHWM");
    Drain(*program, 2000ms);
    long late = StatusKb(program->Pid(), "VmHWM");
    ASSERT_GT(early, 0) << c.name;
    EXPECT_LT(late, 64 * 1024) << c.name << ": peak memory in kB";
    EXPECT_LT(late - early, 4 * 1024) << c.name << ": grew in kB over two seconds of flood";
    auto sent = Clock::now();
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(3000ms), 128 + SIGTERM) << c.name;
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    std::cout << c.name << ": VmHWM " << early << " kB, then " << late << " kB; ended " << took
              << " ms after SIGTERM\n";
  }
}

// A real line keeps the device's bytes while the 8042 holds the clock, so a
// host that was away (a stopped process, standard output not read) loses
// none: they come one per wire time after it is back, and the program's
// 255-byte queue never overflows.
TEST(LineFaults, NoByteIsLostWhileTheHostIsAway) {
  struct Case {
    const char* name;
    bool stop;  // SIGSTOP for `away`, else standard output unread for `away`
    std::chrono::milliseconds away;
  };
  const Case cases[] = {
      {"stopped for a second", true, 1000ms},
      {"output not read for three seconds", false, 3000ms},
  };
  const size_t kPairs = 3000;  // 6000 bytes, over five seconds on the wire
  const std::string kMake = "# Scan  0x1E (30)\r\n+ Make  31\r\n";
  for (const Case& c : cases) {
    linetest::LineHarness line;
    auto monitor = Start(VRLDBG_PATH, "/", line.LineSetting());
    ASSERT_TRUE(monitor->WaitOutput(kMonitorBanner, 10s)) << c.name;
    // Bytes before the link is taken go to the BIOS: probe until one is shown.
    bool open = false;
    for (int i = 0; i < 100 && !open; ++i) {
      line.Send({0x00});
      open = monitor->WaitOutput("# Scan  0x00 (0)\r\n", 100ms);
    }
    ASSERT_TRUE(open) << c.name;
    Bytes stream;
    for (size_t i = 0; i < kPairs; ++i) {
      stream.push_back(0x1E);  // A made and broken
      stream.push_back(0x9E);
    }
    stream.push_back(0x81);  // Escape released: the end
    line.Send(stream);
    if (c.stop) {
      // Stopped with the stream under way: a quarter of it shown.
      ASSERT_TRUE(WaitCount(*monitor, kMake, kPairs / 4, 20s)) << c.name;
      monitor->Signal(SIGSTOP);
      std::this_thread::sleep_for(c.away);
      monitor->Signal(SIGCONT);
    } else {
      std::this_thread::sleep_for(c.away);
    }
    int code = monitor->Wait(30s);
    const std::string& out = monitor->Output();
    size_t makes = Count(out, kMake), breaks = Count(out, "# Scan  0x9E (158)\r\n");
    // What the program and the line did, for a count that falls short.
    const std::string seen = std::string(c.name) + ": exit " + std::to_string(code) + ", " +
                             std::to_string(line.Connections()) + " connection(s), standard error: " + monitor->Error();
    EXPECT_EQ(makes, kPairs) << seen;
    EXPECT_EQ(breaks, kPairs) << seen;
    EXPECT_EQ(code, 0) << c.name << ": the Escape release came through";
    std::cout << c.name << ": " << 2 * kPairs - makes - breaks << " of " << 2 * kPairs << " bytes lost\n";
  }
}

// A far end that takes the connection and never reads: every byte the
// program sends gives up after a device's clocking time, so the script goes
// on past what the socket holds, and a signal ends it at once.
TEST(LineFaults, AFarEndThatNeverReadsNeitherBlocksTheProgramNorHoldsOffItsEnd) {
  TempDir dir("line_deaf_");
  { std::ofstream(dir / "SEND.SCR", std::ios::binary) << Repeat(">41\r\n", 5000); }
  struct Case {
    int signal;
  };
  for (const Case& c : {Case{SIGTERM}, Case{SIGINT}}) {
    testsupport::UnixListener listener(dir / "line");
    ASSERT_TRUE(listener.Listening());
    auto script = Start(VRLSCR_PATH, dir.Path(), listener.Setting(), {"SEND.SCR"});
    int peer = listener.Accept();  // and never read
    ASSERT_GE(peer, 0);
    // Well past the few hundred bytes the socket's buffers hold.
    EXPECT_TRUE(script->WaitOutput(kScriptBanner + Repeat("-> 0x41\r\n", 500), 20s))
        << c.signal << ": " << Count(script->Output(), "-> 0x41") << " sends";
    auto sent = Clock::now();
    script->Signal(c.signal);
    EXPECT_EQ(script->Wait(3000ms), 128 + c.signal);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    std::cout << "signal " << c.signal << " ended VRLSCR after " << Count(script->Output(), "-> 0x41") << " sends, "
              << took << " ms after it was sent\n";
    close(peer);
  }
}

// Waits for a connection on the listener; the connected socket or -1.
int AcceptWithin(testsupport::UnixListener& listener, std::chrono::milliseconds limit) {
  pollfd p{listener.Fd(), POLLIN, 0};
  if (poll(&p, 1, int(limit.count())) <= 0) return -1;
  return listener.Accept();
}

Bytes ReadBytes(int fd, size_t count, std::chrono::milliseconds limit) {
  Bytes got;
  auto end = Clock::now() + limit;
  while (got.size() < count && Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    uint8_t b[64];
    ssize_t n = read(fd, b, std::min(sizeof b, count - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), b, b + n);
  }
  return got;
}

// The far end goes and comes back at the same path, as a unit simulator
// restarted: the script's byte sent meanwhile is lost as on an unplugged
// wire, without a wait, and the exchange after its return works.
TEST(LineFaults, ScriptExchangesAgainWithAFarEndThatCameBack) {
  TempDir dir("line_back_");
  const std::string path = dir / "line";
  auto listener = std::make_unique<testsupport::UnixListener>(path);
  // A piped script, fed as the test goes; /Q is a switch of no meaning, so
  // that standard input is the script.
  auto script = Start(VRLSCR_PATH, dir.Path(), listener->Setting(), {"/Q"});
  script->Write(">41\r\n<41\r\n");
  int peer = AcceptWithin(*listener, 5s);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(ReadBytes(peer, 1, 5s), Bytes{0x41});
  ASSERT_EQ(write(peer, "\x41", 1), 1);
  ASSERT_TRUE(script->WaitOutput("<- 0x41\r\n", 5s)) << script->Output();

  close(peer);
  listener.reset();  // gone, its socket with it
  script->Write(">42\r\n");
  EXPECT_TRUE(script->WaitOutput("-> 0x42\r\n", 2s)) << "a byte to an absent far end does not wait";

  listener = std::make_unique<testsupport::UnixListener>(path);
  // The line tries again a few times a second; a byte sent before it has is lost too.
  std::this_thread::sleep_for(400ms);
  script->Write(">43\r\n<43\r\n");
  peer = AcceptWithin(*listener, 5s);
  ASSERT_GE(peer, 0) << "the line connected again";
  EXPECT_EQ(ReadBytes(peer, 2, 500ms), Bytes{0x43}) << "0x42 went down the unplugged wire";
  ASSERT_EQ(write(peer, "\x43", 1), 1);
  EXPECT_TRUE(script->WaitOutput("<- 0x43\r\n", 5s)) << script->Output();
  script->CloseInput();
  EXPECT_EQ(script->Wait(5s), 0);
  EXPECT_EQ(script->Output(), kScriptBanner + "-> 0x41\r\n<- 0x41\r\n-> 0x42\r\n-> 0x43\r\n<- 0x43\r\n");
  // Both moments are told, as nothing else would show them.
  EXPECT_EQ(script->Error(), "VORREL_LINE: unix:" + path + " went away; it is tried again five times a second\n" +
                                 "VORREL_LINE: unix:" + path + " is back\n");
  close(peer);
}

// vrlunit quits while VRLDBG watches its buttons and is started again on the
// same socket: the monitor, which idled without spinning meanwhile, shows
// the buttons of the new one.
TEST(LineFaults, MonitorWatchesAUnitStartedAgainOnTheSameSocket) {
  TempDir dir("line_unit_back_");
  const std::string socket = dir / "unit";
  auto unit = std::make_unique<Child>(ChildCommand(std::vector<std::string>{VRLUNIT_PATH, socket}));
  ASSERT_TRUE(unit->WaitError("serving"));
  auto monitor = Start(VRLDBG_PATH, dir.Path(), "unix:" + socket);
  ASSERT_TRUE(unit->WaitError("PC connected"));
  ASSERT_TRUE(monitor->WaitOutput(kMonitorBanner)) << monitor->Output();
  // R: make code 0x13, key number 20. The monitor takes the line 100 ms
  // after its banner; until then the keys go to the BIOS.
  auto tapUntilShown = [&](size_t shown) {
    for (int i = 0; i < 30; ++i) {
      unit->Write("tap 9\n");
      if (WaitCount(*monitor, "- Break 20\r\n", shown, 300ms)) return true;
    }
    return false;
  };
  ASSERT_TRUE(tapUntilShown(1)) << monitor->Output();
  size_t before = Count(monitor->Output(), "- Break 20\r\n");

  unit->Write("quit\n");
  EXPECT_EQ(unit->Wait(5s), 0);
  Drain(*monitor, 300ms);
  double cpu = CpuSeconds(monitor->Pid());
  auto t = Clock::now();
  Drain(*monitor, 1000ms);
  double wall = std::chrono::duration<double>(Clock::now() - t).count();
  double share = (CpuSeconds(monitor->Pid()) - cpu) / wall;
  EXPECT_LT(share, 0.25) << "the monitor spins while its far end is away";
  std::cout << "VRLDBG used " << 100 * share << " % of a processor while the unit was away\n";

  unit = std::make_unique<Child>(ChildCommand(std::vector<std::string>{VRLUNIT_PATH, socket}));
  ASSERT_TRUE(unit->WaitError("serving"));
  ASSERT_TRUE(unit->WaitError("PC connected", 5s)) << "the monitor's line connected again";
  ASSERT_TRUE(tapUntilShown(before + 1)) << monitor->Output();
  unit->Write("tap 21\n");  // Escape
  EXPECT_EQ(monitor->Wait(5s), 0) << monitor->Output();
  unit->Write("quit\n");
}

}  // namespace
