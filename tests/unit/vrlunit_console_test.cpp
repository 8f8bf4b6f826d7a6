// vrlunit with its standard output or standard error unread: the console
// waits, the line does not. Answers to commands are held back (and the
// commands behind them wait) until they are read, none is lost; status lines
// that do not fit are dropped and counted; a PC is served and a signal ends
// the unit all the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/socket_pc.h"
#include "tests/unit/vrlunit_process.h"

namespace unittest {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using testsupport::SocketPc;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// More `show`s than the output pipe holds answers to, three times over (an
// answer is some 460 bytes).
size_t ShowsToFill(int pipe) {
  const int size = fcntl(pipe, F_GETPIPE_SZ);
  return 3 * static_cast<size_t>(size > 0 ? size : 65536) / 460 + 1;
}

std::string Repeated(const std::string& line, size_t n) {
  std::string all;
  for (size_t i = 0; i < n; ++i) all += line;
  return all;
}

// The unit answers a PC's echo request within a few seconds: the line is
// served. A PC that comes while the unit has yet to see the one before go is
// turned away, and tries again.
bool LineServed(const std::string& path) {
  const auto until = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < until) {
    SocketPc pc(path);
    if (!pc.Connected()) return false;
    pc.TrySend({0xEE});
    if (pc.Read(1, milliseconds(1000)) == SocketPc::Bytes{0xEE}) return true;
  }
  return false;
}

TEST(VrlunitStalledConsole, UnreadAnswersHoldTheCommandsBackButNotTheLineAndNoneIsLost) {
  VrlunitOnSocket unit;
  ASSERT_TRUE(unit.Serving());
  const size_t shows = ShowsToFill(unit.OutputDescriptor());
  // Not read from here on until the PC has been served.
  ASSERT_TRUE(unit.Write(Repeated("show\n", shows) + "quit\n"));
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_TRUE(LineServed(unit.path)) << "the line waits on the console's output";
  EXPECT_EQ(unit.Wait(milliseconds(10000)), 0);
  EXPECT_EQ(Count(unit.Output(), "key bounce 10 ms\n"), shows);
}

TEST(VrlunitStalledConsole, ASignalEndsTheUnitWhileItsOutputIsUnread) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    VrlunitOnSocket unit;
    ASSERT_TRUE(unit.Serving());
    ASSERT_TRUE(unit.Write(Repeated("show\n", 4 * ShowsToFill(unit.OutputDescriptor()))));
    std::this_thread::sleep_for(milliseconds(300));  // the pipe is full by now
    const auto sent = Clock::now();
    unit.Signal(sig);
    EXPECT_EQ(unit.WaitUnread(milliseconds(3000)), 0);
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - sent).count(), 1000);
  }
}

// A connection that the unit takes and the test closes at once, each one a
// status line or two; false when none could be made within the time.
bool ConnectAndLeave(const std::string& path, Clock::time_point until) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  while (Clock::now() < until) {
    // Non-blocking: a unit that takes no connections fills its backlog, and
    // a blocking connect would wait for it for ever.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool made = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (made) return true;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return false;
}

TEST(VrlunitStalledConsole, StatusLinesNotReadAreDroppedAndCountedAndTheNextPcIsServed) {
  VrlunitOnSocket unit;
  ASSERT_TRUE(unit.Serving());
  // Two status lines a connection, some 47 bytes: well over what the
  // unread standard error holds.
  const auto until = Clock::now() + std::chrono::seconds(20);
  int made = 0;
  for (; made < 4000; ++made) {
    if (!ConnectAndLeave(unit.path, until)) break;
  }
  ASSERT_EQ(made, 4000) << "the unit stopped taking connections";
  EXPECT_TRUE(LineServed(unit.path));
  unit.Write("show\n");
  EXPECT_TRUE(unit.WaitOutput("key bounce 10 ms", milliseconds(2000))) << "the console stopped";
  // Read now: what was dropped is said once, and the unit goes on reporting.
  EXPECT_TRUE(unit.WaitError("lines not written: standard error was not read", milliseconds(3000)));
  EXPECT_EQ(Count(unit.Error(), "not written"), 1u);
  EXPECT_TRUE(LineServed(unit.path));
  EXPECT_TRUE(unit.WaitError("PC disconnected\nvrlunit: PC connected\nvrlunit: PC disconnected\n")) << unit.Error();
  unit.Signal(SIGTERM);
  EXPECT_EQ(unit.Wait(milliseconds(3000)), 0);
}

}  // namespace
}  // namespace unittest
