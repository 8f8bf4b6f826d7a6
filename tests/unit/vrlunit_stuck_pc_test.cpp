// vrlunit with a PC that sends and never reads: the unit never waits on it.
// It drops that PC once its bytes for it pass a bound, serves the next one,
// and ends at once on a signal. A PC that floods the line, or a console that
// sends no newline, costs it no memory.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/child.h"
#include "tests/support/socket_pc.h"

namespace unittest {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using testsupport::Child;
using testsupport::ChildCommand;
using testsupport::SocketPc;

TEST(VrlunitStuckPc, APcThatNeverReadsIsDroppedTheNextIsServedAndSignalsEnd) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    testsupport::TempDir dir;
    std::string path = dir / "line";
    Child unit(ChildCommand({VRLUNIT_PATH, path}));
    ASSERT_TRUE(unit.WaitError("serving")) << unit.Error();
    SocketPc stuck(path);
    ASSERT_TRUE(stuck.Connected());
    ASSERT_TRUE(unit.WaitError("PC connected"));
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
      next = std::make_unique<SocketPc>(path);  // a PC that came while the first was on is turned away: try again
      if (!next->Connected()) continue;
      next->TrySend({0xEE});
      answer = next->Read(1, milliseconds(1000));
    }
    EXPECT_EQ(answer, SocketPc::Bytes{0xEE}) << "the next PC was not served";

    auto sent = Clock::now();
    unit.Signal(sig);
    EXPECT_EQ(unit.Wait(milliseconds(3000)), 0);
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - sent).count(), 1000);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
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
  testsupport::TempDir dir;
  std::string path = dir / "line";
  Child unit(ChildCommand({VRLUNIT_PATH, path}));
  ASSERT_TRUE(unit.WaitError("serving")) << unit.Error();
  SocketPc pc(path);
  ASSERT_TRUE(pc.Connected());
  ASSERT_TRUE(unit.WaitError("PC connected"));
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

TEST(VrlunitStuckPc, AConsoleCommandTooLongToKeepIsRefusedWhole) {
  testsupport::TempDir dir;
  std::string path = dir / "line";
  Child unit(ChildCommand({VRLUNIT_PATH, path}));
  ASSERT_TRUE(unit.WaitError("serving")) << unit.Error();
  // Its tail would read as a command of its own if it were cut off and kept.
  unit.Write(std::string(10000, ' ') + "quit\nshow\n");
  EXPECT_TRUE(unit.WaitOutput("error: command longer than 4096 characters", milliseconds(2000))) << unit.Output();
  EXPECT_TRUE(unit.WaitOutput("key bounce 10 ms", milliseconds(2000))) << unit.Output();
  unit.Signal(SIGTERM);
  EXPECT_EQ(unit.Wait(milliseconds(3000)), 0);
}

}  // namespace
}  // namespace unittest
