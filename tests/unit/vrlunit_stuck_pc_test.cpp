// vrlunit with a PC that sends and never reads: the unit never waits on it.
// It drops that PC once its bytes for it pass a bound, serves the next one,
// and ends at once on a signal. A PC that floods the line, or a console that
// sends no newline, costs it no memory.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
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

namespace unittest {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using testsupport::Child;
using testsupport::ChildCommand;

int Connect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The first byte that comes within ms, -1 if none.
int ReadByte(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  uint8_t b = 0;
  if (poll(&p, 1, ms) != 1 || read(fd, &b, 1) != 1) return -1;
  return b;
}

TEST(VrlunitStuckPc, APcThatNeverReadsIsDroppedTheNextIsServedAndSignalsEnd) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    testsupport::TempDir dir;
    std::string path = dir / "line";
    Child unit(ChildCommand({VRLUNIT_PATH, path}));
    ASSERT_TRUE(unit.WaitError("serving")) << unit.Error();
    int stuck = Connect(path);
    ASSERT_GE(stuck, 0);
    ASSERT_TRUE(unit.WaitError("PC connected"));
    // Each 0xEE is answered with 0xEE by the keyboard behind the unit.
    std::vector<uint8_t> echoes(4000, 0xEE);
    ASSERT_EQ(write(stuck, echoes.data(), echoes.size()), ssize_t(echoes.size()));
    ASSERT_TRUE(unit.WaitError("PC does not read the line; disconnected", milliseconds(15000))) << unit.Error();

    // The unit serves its console and the next PC.
    unit.Write("show\n");
    EXPECT_TRUE(unit.WaitOutput("key bounce 10 ms", milliseconds(2000))) << unit.Output();
    int next = -1, answer = -1;
    auto until = Clock::now() + std::chrono::seconds(5);
    while (answer != 0xEE && Clock::now() < until) {
      if (next >= 0) close(next);
      next = Connect(path);  // a PC that came while the first was on is turned away: try again
      if (next < 0) continue;
      const uint8_t echo = 0xEE;
      if (write(next, &echo, 1) == 1) answer = ReadByte(next, 1000);
    }
    EXPECT_EQ(answer, 0xEE) << "the next PC was not served";

    auto sent = Clock::now();
    unit.Signal(sig);
    EXPECT_EQ(unit.Wait(milliseconds(3000)), 0);
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - sent).count(), 1000);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    if (next >= 0) close(next);
    close(stuck);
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
  int flood = Connect(path);
  ASSERT_GE(flood, 0);
  ASSERT_TRUE(unit.WaitError("PC connected"));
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
  close(flood);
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
