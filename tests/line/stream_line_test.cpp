// The keyboard line outside the process under faults of its far end: one that
// floods, one whose bytes wait while the host is away, one that never reads,
// one that goes away and comes back at the same name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "front/line_wiring.h"
#include "pc/hosted/machine.h"
#include "line/stream_line.h"
#include "pc/pc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unix_listener.h"

namespace {

using hosted::Machine;
using line::StreamLine;

constexpr uint64_t kWire = line::WireByteTime;
constexpr uint64_t kMs = 1000000;

uint64_t HostNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// A pseudo-terminal whose slave is the line and whose master the test holds.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
    termios t;
    if (master >= 0 && tcgetattr(master, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(master, TCSANOW, &t);
    }
  }
  ~Pty() { Close(); }
  void Close() {
    if (master >= 0) close(master);
    master = -1;
  }
  int master = -1;
  std::string slave;
};

// Writes as much as the far end's buffers take, without waiting.
size_t Flood(int fd, size_t most) {
  std::vector<uint8_t> block(4096, 0x1E);
  size_t done = 0;
  while (done < most) {
    ssize_t n = write(fd, block.data(), std::min(block.size(), most - done));
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

// Bytes at fd within ms, until count came.
std::vector<uint8_t> ReadFrom(int fd, size_t count, int ms = 2000) {
  std::vector<uint8_t> got;
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) break;
    uint8_t b[256];
    ssize_t n = read(fd, b, std::min(sizeof b, count - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), b, b + n);
  }
  return got;
}

std::unique_ptr<line::KeyboardLine> Wire(const std::string& setting) {
  hosted::LineWiring w = hosted::WireLine(setting.c_str());
  EXPECT_EQ(w.error, "") << setting;
  return std::move(w.line);
}

// What a cable's far end may hold while the 8042 holds the clock line: a
// keyboard's own buffer, 16 bytes. A line that reads further ahead of the
// 8042 keeps in the process what a flood should leave in the kernel.
constexpr size_t kCableHolds = 16;

// Whatever the far end sends, at most a few bytes are read ahead of the
// 8042 and the rest waits in the kernel; each comes a wire time after the
// one before was taken.
TEST(StreamLineFaults, ReadsOnlyAFewBytesAheadOfThe8042WhateverTheFarEndSends) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  fcntl(pair[1], F_SETFL, O_NONBLOCK);
  Pty pty;
  ASSERT_GE(pty.master, 0);

  struct Case {
    const char* name;
    std::function<std::unique_ptr<line::KeyboardLine>()> line;
    int flooder;  // the far end's descriptor, refilled as bytes are taken; -1: a device that never runs dry
  };
  const Case cases[] = {
      {"socket peer", [&] { return std::make_unique<line::StreamLine>(pair[0]); }, pair[1]},
      {"pty master", [&] { return Wire(pty.slave); }, pty.master},
      {"/dev/zero", [] { return Wire("/dev/zero"); }, -1},
      {"/dev/urandom", [] { return Wire("/dev/urandom"); }, -1},
  };
  for (const Case& c : cases) {
    std::unique_ptr<line::KeyboardLine> line = c.line();
    ASSERT_TRUE(line) << c.name;
    auto* stream = static_cast<line::StreamLine*>(line.get());
    size_t flooded = 0;
    if (c.flooder >= 0) {
      flooded = Flood(c.flooder, 1 << 20);
      ASSERT_GT(flooded, 1000u) << c.name;
      pollfd p{stream->WaitDescriptor(), POLLIN, 0};  // a pty hands bytes on a moment later
      ASSERT_EQ(poll(&p, 1, 5000), 1) << c.name;
    }
    // For the socket, what the line took out of it (all it was sent but what
    // the kernel still holds) beyond what the 8042 took.
    auto outOfTheSocket = [&](size_t taken) -> size_t {
      int unread = 0;
      if (c.flooder != pair[1] || ioctl(pair[0], FIONREAD, &unread) != 0) return 0;
      return flooded - size_t(unread) - taken;
    };
    uint64_t now = kMs;
    size_t taken = 0, mostAhead = 0, mostOut = 0;
    uint64_t lastTake = 0;
    bool paced = true;
    for (int step = 0; step < 3000; ++step) {
      uint8_t b;
      if (line->Receive(now, b)) {
        paced = paced && (taken == 0 || now - lastTake >= kWire);
        lastTake = now;
        ++taken;
      }
      mostAhead = std::max(mostAhead, stream->Waiting());
      mostOut = std::max(mostOut, outOfTheSocket(taken));
      if (c.flooder >= 0 && step % 100 == 0) flooded += Flood(c.flooder, 1 << 20);
      now += kWire / 4;
    }
    EXPECT_LE(mostAhead, kCableHolds) << c.name << ": bytes read ahead of the 8042";
    EXPECT_LE(mostOut, kCableHolds) << c.name << ": bytes taken out of the socket before the 8042 took them";
    EXPECT_GE(taken, 700u) << c.name << ": one byte per wire time over 750 wire times";
    EXPECT_LE(taken, 751u) << c.name;
    EXPECT_TRUE(paced) << c.name;
    EXPECT_FALSE(stream->Away()) << c.name;
    if (c.flooder == pair[1]) {
      int unread = 0;
      ASSERT_EQ(ioctl(pair[0], FIONREAD, &unread), 0);
      EXPECT_GT(unread, 10000) << "the kernel keeps what the 8042 cannot take yet";
    }
  }
  close(pair[1]);
}

// The time of a byte counts from when the one before was taken, not from
// when it was read: after the host was away (stopped, blocked on its output)
// the bytes that waited meanwhile still come one per wire time, so a program
// that takes one per wire time never sees two at once.
TEST(StreamLineFaults, EachByteComesAWireTimeAfterTheOneBeforeWasTaken) {
  struct Case {
    const char* name;
    uint64_t away;  // how long after the first byte the host asks again
  };
  const Case cases[] = {
      {"asked at once", 0},
      {"half a wire time", kWire / 2},
      {"three wire times", 3 * kWire},
      {"host stopped for a second", 1000 * kMs},
  };
  for (const Case& c : cases) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    line::StreamLine line(pair[0]);
    const uint8_t bytes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    ASSERT_EQ(write(pair[1], bytes, sizeof bytes), ssize_t(sizeof bytes));
    uint8_t b = 0;
    const uint64_t t0 = 5 * kMs;
    ASSERT_TRUE(line.Receive(t0, b)) << c.name;
    EXPECT_EQ(b, 1) << c.name;
    uint64_t asked = t0 + c.away;
    uint64_t expectedAt = std::max(asked, t0 + kWire);
    if (asked < expectedAt) {
      EXPECT_FALSE(line.Receive(asked, b)) << c.name << ": still on the wire";
    }
    ASSERT_TRUE(line.Receive(expectedAt, b)) << c.name;
    EXPECT_EQ(b, 2) << c.name;
    EXPECT_FALSE(line.Receive(expectedAt + kWire - 1, b)) << c.name << ": the third is a wire time behind";
    EXPECT_EQ(line.NextDue(), expectedAt + kWire) << c.name;
    ASSERT_TRUE(line.Receive(expectedAt + kWire, b)) << c.name;
    EXPECT_EQ(b, 3) << c.name;
    close(pair[1]);
  }
}

// Sends into a far end that never reads, in a child; exit code 0 when each
// send gave up in time.
[[noreturn]] void SendIntoAFarEndThatNeverReads(bool socket, bool endRequested) {
  alarm(10);
  int pair[2] = {-1, -1};
  Pty pty;
  std::unique_ptr<line::KeyboardLine> line;
  if (socket) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) exit(2);
    line = std::make_unique<line::StreamLine>(pair[0]);
  } else {
    line = Wire(pty.slave);
  }
  if (!line) exit(3);
  // Fill whatever the far end's buffers hold; then each send waits in vain.
  int slow = 0;
  for (int i = 0; i < 100000 && slow < 3; ++i) {
    uint64_t t = HostNs();
    line->Send(0x41, 0);
    slow = HostNs() - t >= line::StreamLine::kSendWaitNs ? slow + 1 : 0;
  }
  if (slow < 3) exit(4);  // the far end took everything
  if (endRequested) host::RequestForcedEnd(128 + 15);
  uint64_t t = HostNs();
  for (int i = 0; i < 40; ++i) line->Send(0x42, 0);
  uint64_t took = HostNs() - t;
  host::forcedEnd = host::kNoForcedEnd;
  if (endRequested) exit(took < 300 * kMs ? 0 : 5);
  // Each waited its full time, and no longer than generously so.
  exit(took >= 40 * line::StreamLine::kSendWaitNs && took < 40 * 100 * kMs ? 0 : 6);
}

// A byte the far end does not take is dropped after the time a device may
// keep a byte waiting, so a program that sends on goes on; a requested end
// does not wait at all.
TEST(StreamLineFaults, BytesTheFarEndNeverTakesAreDroppedWithoutBlocking) {
  struct Case {
    const char* name;
    bool socket;
    bool endRequested;
  };
  const Case cases[] = {
      {"socket peer never reads", true, false},
      {"pty master never reads", false, false},
      {"socket peer, end requested", true, true},
      {"pty master, end requested", false, true},
  };
  for (const Case& c : cases) {
    // In a child, so that a send that blocks fails the case instead of hanging the tests.
    EXPECT_EXIT(SendIntoAFarEndThatNeverReads(c.socket, c.endRequested), ::testing::ExitedWithCode(0), "") << c.name;
  }
}

// A far end that goes away and comes back at the same name is used again,
// like a cable plugged in again: while away, sending loses the byte at once
// and the line asks to be tried again within kRetryEveryNs.
TEST(StreamLineFaults, AFarEndThatComesBackAtTheSameNameIsUsedAgain) {
  testsupport::TempDir dir("stream_line_back_");
  struct FarEnd {
    virtual ~FarEnd() = default;
    virtual std::string Setting() = 0;
    virtual int Come() = 0;  // (again) there; the descriptor the test talks on
    virtual void Go() = 0;   // gone, its name with it
  };
  struct Socket : FarEnd {
    explicit Socket(std::string p) : path(std::move(p)) {}
    std::string Setting() override { return "unix:" + path; }
    int Come() override {
      listener = std::make_unique<testsupport::UnixListener>(path);
      return -1;  // accepted once the line has connected
    }
    void Go() override {
      if (peer >= 0) close(peer);
      peer = -1;
      listener.reset();
    }
    ~Socket() override { Go(); }
    std::string path;
    std::unique_ptr<testsupport::UnixListener> listener;
    int peer = -1;
  };
  // A device named by a link, as a udev rule names a port: the link is
  // pointed at a new pty when the old one went.
  struct Device : FarEnd {
    explicit Device(std::string p) : link(std::move(p)) {}
    std::string Setting() override { return link; }
    int Come() override {
      pty = std::make_unique<Pty>();
      unlink(link.c_str());
      if (symlink(pty->slave.c_str(), link.c_str()) != 0) return -1;
      return pty->master;
    }
    void Go() override {
      pty.reset();
      unlink(link.c_str());
    }
    std::string link;
    std::unique_ptr<Pty> pty;
  };
  struct Case {
    const char* name;
    std::unique_ptr<FarEnd> far;
  };
  Case cases[2] = {{"unix socket", std::make_unique<Socket>(dir / "line")},
                   {"device by a link", std::make_unique<Device>(dir / "serio")}};
  for (Case& c : cases) {
    auto* socket = dynamic_cast<Socket*>(c.far.get());
    int talk = c.far->Come();
    std::unique_ptr<line::KeyboardLine> line = Wire(c.far->Setting());
    ASSERT_TRUE(line) << c.name;
    auto* stream = static_cast<line::StreamLine*>(line.get());
    if (socket) talk = socket->peer = socket->listener->Accept();
    ASSERT_GE(talk, 0) << c.name;

    uint64_t now = kMs;
    uint8_t b = 0;
    line->Send(0x41, now);
    EXPECT_EQ(ReadFrom(talk, 1), std::vector<uint8_t>{0x41}) << c.name;

    c.far->Go();
    for (int i = 0; i < 100 && !stream->Away(); ++i) {
      now += kMs;
      line->Receive(now, b);
      usleep(1000);
    }
    ASSERT_TRUE(stream->Away()) << c.name;
    EXPECT_EQ(line->WaitDescriptor(), -1) << c.name << ": nothing to wait on while away";
    uint64_t t = HostNs();
    line->Send(0x42, now);  // lost on the unplugged wire
    EXPECT_LT(HostNs() - t, 100 * kMs) << c.name;
    EXPECT_GT(line->NextDue(), now) << c.name;
    EXPECT_LE(line->NextDue(), now + line::StreamLine::kRetryEveryNs) << c.name;
    // Tries while it is still away find nothing.
    now = line->NextDue();
    EXPECT_FALSE(line->Receive(now, b)) << c.name;
    EXPECT_TRUE(stream->Away()) << c.name;
    EXPECT_EQ(line->NextDue(), now + line::StreamLine::kRetryEveryNs) << c.name;

    talk = c.far->Come();
    EXPECT_FALSE(line->Receive(now + line::StreamLine::kRetryEveryNs / 2, b)) << c.name;
    EXPECT_TRUE(stream->Away()) << c.name << ": tried again before its time";
    now = line->NextDue();
    line->Receive(now, b);
    ASSERT_FALSE(stream->Away()) << c.name;
    EXPECT_EQ(stream->Reopened(), 1u) << c.name;
    if (socket) talk = socket->peer = socket->listener->Accept();
    ASSERT_GE(talk, 0) << c.name;
    line->Send(0x43, now);
    EXPECT_EQ(ReadFrom(talk, 2, 200), std::vector<uint8_t>{0x43}) << c.name << ": 0x42 was lost, 0x43 goes";
    const uint8_t answer = 0x44;
    ASSERT_EQ(write(talk, &answer, 1), 1);
    bool got = false;
    for (int i = 0; i < 200 && !got; ++i) {
      now += kWire;
      got = line->Receive(now, b);
      if (!got) usleep(1000);
    }
    EXPECT_TRUE(got) << c.name;
    EXPECT_EQ(b, answer) << c.name;
    c.far->Go();
  }
}

// While the far end is away an idle machine sleeps between the tries: in
// real time, a second of idling is a few dozen idles, not a busy loop.
TEST(StreamLineFaults, AnIdleMachineSleepsWhileTheFarEndIsAway) {
  testsupport::TempDir dir("stream_line_idle_");
  struct Case {
    const char* name;
    bool socket;
  };
  for (const Case& c : {Case{"unix socket", true}, Case{"pty", false}}) {
    std::unique_ptr<testsupport::UnixListener> listener;
    Pty pty;
    // By a link of its own: a pty's number goes to the next one opened.
    std::string setting = dir / "serio";
    ASSERT_EQ(symlink(pty.slave.c_str(), setting.c_str()), 0);
    if (c.socket) {
      listener = std::make_unique<testsupport::UnixListener>(dir / "line");
      setting = listener->Setting();
    }
    hosted::MachineOptions o;
    o.time = hosted::TimeMode::Real;
    o.startTick = 0;
    Machine machine(o);
    hosted::MachineScope scope(machine);
    machine.SetLine(Wire(setting));
    auto* stream = static_cast<line::StreamLine*>(machine.Line());
    ASSERT_TRUE(stream) << c.name;
    int peer = c.socket ? listener->Accept() : -1;
    listener.reset();
    if (peer >= 0) close(peer);
    pty.Close();
    unlink((dir / "serio").c_str());
    for (uint64_t end = machine.Now() + 500 * kMs; machine.Now() < end && !stream->Away();) pc::Idle();
    ASSERT_TRUE(stream->Away()) << c.name;
    uint64_t idles = machine.idleCalls;
    for (uint64_t end = machine.Now() + 1000 * kMs; machine.Now() < end;) pc::Idle();
    EXPECT_LT(machine.idleCalls - idles, 200u) << c.name;
    EXPECT_TRUE(stream->Away()) << c.name;
  }
}

// A pty named by its own number is not taken again when that number comes
// back: it is the next terminal opened on the host, someone else's.
TEST(StreamLineFaults, APtyIsNeverTakenAgainThroughItsOldNumber) {
  auto first = std::make_unique<Pty>();
  const std::string name = first->slave;
  std::unique_ptr<line::KeyboardLine> line = Wire(name);
  ASSERT_TRUE(line);
  auto* stream = static_cast<line::StreamLine*>(line.get());
  first.reset();
  uint64_t now = kMs;
  uint8_t b;
  for (int i = 0; i < 100 && !stream->Away(); ++i) {
    now += kMs;
    line->Receive(now, b);
    usleep(1000);
  }
  ASSERT_TRUE(stream->Away());
  // The number is the lowest free one, so it comes back at once unless
  // another test took it meanwhile.
  std::vector<std::unique_ptr<Pty>> others;
  while (others.size() < 8 && (others.empty() || others.back()->slave != name))
    others.push_back(std::make_unique<Pty>());
  if (others.back()->slave != name) GTEST_SKIP() << name << " did not come back";
  for (int i = 0; i < 3; ++i) {
    now = line->NextDue();
    line->Receive(now, b);
    EXPECT_TRUE(stream->Away()) << name << " was taken again";
  }
  EXPECT_EQ(stream->Reopened(), 0u);
}

}  // namespace

namespace {

// Look takes in what has come without waiting, as a wake on the descriptor
// would; LastDue names the last byte read ahead, each due a wire time after
// the one before; a look at a far end that closed finds the line away.
TEST(StreamLineLook, TakesInWhatCameAndNamesTheLastByteAhead) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  line::StreamLine line(pair[0]);
  const uint64_t t0 = 5 * kMs;
  EXPECT_FALSE(line.Look(t0));
  EXPECT_EQ(line.LastDue(), UINT64_MAX);
  EXPECT_EQ(line.WaitDescriptor(), pair[0]);
  const uint8_t bytes[3] = {7, 8, 9};
  ASSERT_EQ(write(pair[1], bytes, sizeof bytes), ssize_t(sizeof bytes));
  ASSERT_TRUE(line.Look(t0 + 1));
  EXPECT_EQ(line.Waiting(), 3u);
  EXPECT_EQ(line.WaitDescriptor(), -1) << "what was read ahead is not waited for";
  EXPECT_EQ(line.NextDue(), t0 + 1);
  const uint64_t last = t0 + 1 + 2 * kWire;
  EXPECT_EQ(line.LastDue(), last);
  for (int i = 0; i < 3; ++i) {  // each taken at its time: the last stays where it was named
    EXPECT_EQ(line.LastDue(), last) << i;
    uint8_t b = 0;
    ASSERT_TRUE(line.Receive(t0 + 1 + uint64_t(i) * kWire, b)) << i;
    EXPECT_EQ(b, bytes[i]) << i;
  }
  EXPECT_EQ(line.LastDue(), UINT64_MAX);
  close(pair[1]);
  EXPECT_FALSE(line.Look(t0 + 10 * kMs));
  EXPECT_TRUE(line.Away());
}

// A far end on a socket, in a thread, that answers every byte with the same
// byte after delayUs (never when negative).
class EchoingFarEnd {
 public:
  explicit EchoingFarEnd(int delayUs) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair_) != 0) return;
    thread_ = std::thread([this, delayUs] {
      while (!stop_) {
        pollfd p{pair_[1], POLLIN, 0};
        uint8_t b;
        if (poll(&p, 1, 20) <= 0 || read(pair_[1], &b, 1) != 1 || delayUs < 0) continue;
        timespec ts{0, long(delayUs) * 1000};
        nanosleep(&ts, nullptr);
        if (write(pair_[1], &b, 1) != 1) return;
      }
    });
  }
  ~EchoingFarEnd() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (pair_[1] >= 0) close(pair_[1]);
  }
  int PcSide() const { return pair_[0]; }  // the line takes it

 private:
  int pair_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

uint64_t ThreadCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Sends a byte and polls the 8042 for the answer, idling meanwhile, with
// interrupts off: the byte stays in the output buffer for the program.
bool Exchange(Machine& machine, uint8_t byte, uint64_t limitNs, uint8_t& got) {
  pc::Out(0x60, byte);
  for (uint64_t end = machine.Now() + limitNs; machine.Now() < end; pc::Idle()) {
    if (pc::In(0x64) & 0x01) {
      got = pc::In(0x60);
      return true;
    }
  }
  return false;
}

hosted::MachineOptions RealTime() {
  hosted::MachineOptions o;
  o.time = hosted::TimeMode::Real;
  o.startTick = 0;
  return o;
}

// The idle after a byte sent looks for its answer near the moment it can
// come, for a bounded while: an answer sooner, on time or later than that
// look is taken all the same, and one that never comes leaves the machine
// asleep, not spinning, for the rest of the wait.
TEST(LineAnswers, AnAnswerIsTakenWheneverItComesAndNoneCostsNoSpinning) {
  struct Case {
    const char* name;
    int delayUs;  // the far end's, after the byte came in; -1: it never answers
  };
  const Case cases[] = {
      {"at once", 0},
      {"a wire time after the byte came", int(kWire / 1000)},
      {"later than any look", 5000},
      {"never", -1},
  };
  for (const Case& c : cases) {
    EchoingFarEnd far(c.delayUs);
    ASSERT_GE(far.PcSide(), 0) << c.name;
    Machine machine(RealTime());
    hosted::MachineScope scope(machine);
    machine.SetLine(std::make_unique<line::StreamLine>(far.PcSide()));
    pc::Cli();
    if (c.delayUs < 0) {
      uint8_t got = 0;
      const uint64_t cpu = ThreadCpuNs();
      EXPECT_FALSE(Exchange(machine, 0x41, 1000 * kMs, got)) << c.name;
      EXPECT_LT(ThreadCpuNs() - cpu, 100 * kMs) << c.name << ": a second waiting for an answer that never comes";
      continue;
    }
    for (uint8_t i = 0; i < 10; ++i) {
      uint8_t got = 0;
      ASSERT_TRUE(Exchange(machine, uint8_t(0x40 + i), 1000 * kMs, got)) << c.name << " " << int(i);
      EXPECT_EQ(got, 0x40 + i) << c.name;
    }
  }
}

// A program that neither answers the line nor watches the clock takes the
// bytes read ahead in one wake of the host: each still at its own time, so
// it gets every byte in order and no sooner than the wire brings them.
TEST(LineAnswers, AProgramThatDoesNotAnswerGetsEveryByteAtTheWiresPace) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::vector<uint8_t> sent(200);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = uint8_t(i);
  ASSERT_EQ(write(pair[1], sent.data(), sent.size()), ssize_t(sent.size()));
  Machine machine(RealTime());
  hosted::MachineScope scope(machine);
  machine.SetLine(std::make_unique<line::StreamLine>(pair[0]));
  pc::Cli();
  std::vector<uint8_t> got;
  uint64_t first = 0, last = 0;
  for (uint64_t end = machine.Now() + 2000 * kMs; got.size() < sent.size() && machine.Now() < end; pc::Idle()) {
    if (pc::In(0x64) & 0x01) {
      got.push_back(pc::In(0x60));
      (got.size() == 1 ? first : last) = machine.Now();
    }
  }
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_EQ(got, sent);
  // The first is seen at most one wake (the bytes read ahead) after its
  // time, the last no sooner than its own.
  EXPECT_GE(last - first, (sent.size() - 1 - line::StreamLine::kLookAhead) * kWire);
  close(pair[1]);
}

}  // namespace
