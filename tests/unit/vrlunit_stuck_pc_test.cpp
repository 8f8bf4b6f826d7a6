// vrlunit with a PC that sends and never reads: the unit never waits on it.
// It drops that PC once its bytes for it pass a bound, serves the next one,
// and ends at once on a signal. A PC that floods the line, or a console that
// sends no newline, costs it no memory; a PC that has said all it will still
// gets its answers.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/socket_pc.h"
#include "tests/unit/vrlunit_process.h"

namespace unittest {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using testsupport::SocketPc;

TEST(VrlunitStuckPc, APcThatNeverReadsIsDroppedTheNextIsServedAndSignalsEnd) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    VrlunitOnSocket unit;
    ASSERT_TRUE(unit.Serving());
    SocketPc stuck(unit.path);
    ASSERT_TRUE(unit.Connect(stuck));
    // Each 0xEE is answered with 0xEE by the keyboard behind the unit.
    ASSERT_NO_FATAL_FAILURE(stuck.Send(SocketPc::Bytes(4000, 0xEE)));
    ASSERT_TRUE(unit.WaitError("PC does not read the line; disconnected", milliseconds(15000))) << unit.Error();

    // The unit serves its console and the next PC.
    unit.Write("show\n");
    EXPECT_TRUE(unit.WaitOutput("key bounce 10 ms", milliseconds(2000))) << unit.Output();
    std::unique_ptr<SocketPc> next;
    SocketPc::Bytes answer;
    auto until = Clock::now() + std::chrono::seconds(5);
    while (answer != SocketPc::Bytes{0xEE} && Clock::now() < until) {
      next.reset();
      next = std::make_unique<SocketPc>(unit.path);  // a PC that came while the first was on is turned away: try again
      if (!next->Connected()) continue;
      next->TrySend({0xEE});
      answer = next->Read(1, milliseconds(1000));
    }
    EXPECT_EQ(answer, SocketPc::Bytes{0xEE}) << "the next PC was not served";

    auto sent = Clock::now();
    unit.Signal(sig);
    EXPECT_EQ(unit.Wait(milliseconds(3000)), 0);
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - sent).count(), 1000);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(unit.path)));
  }
}

// Peak memory of a process in kB, from /proc; 0 when it cannot be read.
long PeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word) {
    if (word == "VmHWM:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  }
  return 0;
}

TEST(VrlunitStuckPc, APcThatFloodsTheLineCostsNoMemoryAndTheConsoleStaysServed) {
  VrlunitOnSocket unit;
  ASSERT_TRUE(unit.Serving());
  SocketPc pc(unit.path);
  ASSERT_TRUE(unit.Connect(pc));
  const int flood = pc.Fd();
  fcntl(flood, F_SETFL, fcntl(flood, F_GETFL) | O_NONBLOCK);
  const long before = PeakKb(unit.Pid());  // a sanitized build starts higher
  // The keyboard behind the unit answers every byte (0xFA); the answers are
  // read here, so the PC stays connected while it floods.
  std::vector<uint8_t> bytes(65536, 0xF4);
  uint8_t sink[4096];
  size_t sent = 0;
  auto until = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < until) {
    ssize_t n = write(flood, bytes.data(), bytes.size());
    if (n > 0) sent += size_t(n);
    while (read(flood, sink, sizeof sink) > 0) {
    }
    pollfd p{flood, POLLOUT, 0};
    poll(&p, 1, 1);
  }
  unit.Write("show\n");
  EXPECT_TRUE(unit.WaitOutput("key bounce 10 ms", milliseconds(2000))) << unit.Output();
  long peak = PeakKb(unit.Pid());
  EXPECT_GT(before, 0);
  EXPECT_LT(peak - before, 16 * 1024) << "kB more after " << sent << " bytes offered";
  auto signalled = Clock::now();
  unit.Signal(SIGTERM);
  EXPECT_EQ(unit.Wait(milliseconds(3000)), 0);
  EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - signalled).count(), 1000);
}

// A PC that floods resets (0xFF), each answered with two bytes (0xFA, then
// 0xAA), asks for twice what the line carries: the unit holds the line while
// its 16 bytes toward the PC are full, so the rest wait in the socket, not in
// the unit. The PC reads, so it stays connected; what it gets are whole
// answers. When it goes, what was meant for it goes with it.
TEST(VrlunitStuckPc, APcThatFloodsResetsIsHeldOffAndTheNextGetsOnlyItsOwnAnswers) {
  // In a sanitized build freed memory is held back from reuse for a while,
  // and frames of returned calls are kept on fake stacks (the sanitized test
  // preset asks for that): either would read as growth here; the flags mean
  // nothing elsewhere.
  const char* asan = getenv("ASAN_OPTIONS");
  VrlunitOnSocket unit({"ASAN_OPTIONS=" + std::string(asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
                        "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:detect_stack_use_after_return=0"});
  ASSERT_TRUE(unit.Serving());
  auto pc = std::make_unique<SocketPc>(unit.path);
  ASSERT_TRUE(unit.Connect(*pc));
  const int flood = pc->Fd();
  fcntl(flood, F_SETFL, fcntl(flood, F_GETFL) | O_NONBLOCK);
  std::vector<uint8_t> resets(65536, 0xFF);
  std::vector<uint8_t> answers;
  long settled = 0;  // the peak once the flood is under way
  const auto start = Clock::now();
  while (Clock::now() < start + std::chrono::seconds(4)) {
    ssize_t ignored = write(flood, resets.data(), resets.size());
    (void)ignored;
    uint8_t sink[4096];
    ssize_t n;
    while ((n = read(flood, sink, sizeof sink)) > 0) answers.insert(answers.end(), sink, sink + n);
    if (settled == 0 && Clock::now() > start + std::chrono::seconds(1)) settled = PeakKb(unit.Pid());
    pollfd p{flood, POLLIN, 0};
    poll(&p, 1, 5);
  }
  const long peak = PeakKb(unit.Pid());
  EXPECT_GT(settled, 0);
  // The answers keep the line's pace (a byte in 880 us), and a queue that
  // grew with them would take some 100 kB a second.
  EXPECT_GT(answers.size(), 2000u);
  EXPECT_LT(peak - settled, 64) << "kB more over 3 s of flood, " << answers.size() << " bytes answered";
  for (size_t i = 0; i < answers.size(); ++i) {
    ASSERT_EQ(answers[i], i % 2 == 0 ? 0xFA : 0xAA) << "answer byte " << i;
  }

  pc.reset();
  ASSERT_TRUE(unit.WaitError("PC disconnected"));
  SocketPc next(unit.path);
  ASSERT_TRUE(next.Connected());
  next.Send({0xEE});
  EXPECT_EQ(next.Read(64, milliseconds(500)), SocketPc::Bytes{0xEE}) << "bytes meant for the PC before";
  unit.Signal(SIGTERM);
  EXPECT_EQ(unit.Wait(milliseconds(3000)), 0);
}

// A PC that sends its last byte and shuts its side of the line (as a script
// piped into a socket tool does) still reads the answers to it; the unit
// closes the line once they are out.
struct HalfCloseCase {
  const char* name;
  SocketPc::Bytes sent;
  SocketPc::Bytes answers;
};

class VrlunitHalfClosedPc : public ::testing::TestWithParam<HalfCloseCase> {};

TEST_P(VrlunitHalfClosedPc, GetsItsAnswersBeforeTheLineCloses) {
  VrlunitOnSocket unit;
  ASSERT_TRUE(unit.Serving());
  SocketPc pc(unit.path);
  ASSERT_TRUE(pc.Connected());
  pc.Send(GetParam().sent);
  ASSERT_EQ(shutdown(pc.Fd(), SHUT_WR), 0);
  EXPECT_EQ(pc.Read(GetParam().answers.size() + 1, milliseconds(2000)), GetParam().answers);
  EXPECT_TRUE(pc.Closed()) << "the line stays open after the answers";
  EXPECT_TRUE(unit.WaitError("PC disconnected")) << unit.Error();
  unit.Signal(SIGTERM);
  EXPECT_EQ(unit.Wait(milliseconds(3000)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, VrlunitHalfClosedPc,
    ::testing::Values(HalfCloseCase{"Echo", {0xEE}, {0xEE}}, HalfCloseCase{"Reset", {0xFF}, {0xFA, 0xAA}},
                      HalfCloseCase{"KeyBounceSentWhole", {0xC2, 25}, {0xC2, 0xC2}},
                      // more than the unit takes ahead of its answers
                      HalfCloseCase{"FortyEchoes", SocketPc::Bytes(40, 0xEE), SocketPc::Bytes(40, 0xEE)},
                      HalfCloseCase{"NothingSent", {}, {}}),
    [](const ::testing::TestParamInfo<HalfCloseCase>& i) { return std::string(i.param.name); });

TEST(VrlunitStuckPc, AConsoleCommandTooLongToKeepIsRefusedWhole) {
  VrlunitOnSocket unit;
  ASSERT_TRUE(unit.Serving());
  // Its tail would read as a command of its own if it were cut off and kept.
  unit.Write(std::string(10000, ' ') + "quit\nshow\n");
  EXPECT_TRUE(unit.WaitOutput("error: command longer than 4096 characters", milliseconds(2000))) << unit.Output();
  EXPECT_TRUE(unit.WaitOutput("key bounce 10 ms", milliseconds(2000))) << unit.Output();
  unit.Signal(SIGTERM);
  EXPECT_EQ(unit.Wait(milliseconds(3000)), 0);
}

}  // namespace
}  // namespace unittest
