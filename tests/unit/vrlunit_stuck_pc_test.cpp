// vrlunit with a PC that sends and never reads: the unit never waits on it.
// It drops that PC once its bytes for it pass a bound, serves the next one,
// and ends at once on a signal.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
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

}  // namespace
}  // namespace unittest
