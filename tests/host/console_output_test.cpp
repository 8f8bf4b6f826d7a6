// Console output that never blocks: on a pipe, a socket and a terminal that
// nobody reads, what is given is kept up to the bound, the rest is dropped
// and said once in its place when the reader comes back, and the descriptor
// the program shares with its starter keeps its flags.
#include "host/console_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace hosttest {
namespace {

struct Ends {
  int writer = -1, reader = -1;
};

enum class Kind { Pipe, Socket, Terminal };

Ends Make(Kind kind) {
  int fds[2] = {-1, -1};
  Ends e;
  switch (kind) {
    case Kind::Pipe:
      if (pipe2(fds, O_CLOEXEC) == 0) e = {fds[1], fds[0]};
      break;
    case Kind::Socket:
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) e = {fds[0], fds[1]};
      break;
    case Kind::Terminal: {
      int master = -1, slave = -1;
      if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) break;
      termios raw;
      tcgetattr(slave, &raw);
      cfmakeraw(&raw);  // the bytes as written, no CR added
      tcsetattr(slave, TCSANOW, &raw);
      e = {slave, master};
      break;
    }
  }
  if (e.reader >= 0) fcntl(e.reader, F_SETFL, fcntl(e.reader, F_GETFL) | O_NONBLOCK);
  return e;
}

std::string ReadAll(int fd) {
  std::string got;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) return got;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.append(buffer, static_cast<size_t>(n));
  }
}

std::string Note(uint64_t dropped) { return "[" + std::to_string(dropped) + " dropped]\n"; }

class ConsoleOutputOn : public ::testing::TestWithParam<Kind> {};

TEST_P(ConsoleOutputOn, AnUnreadDescriptorNeverBlocksAndWhatIsLostIsSaidWhereItWasLost) {
  Ends e = Make(GetParam());
  ASSERT_GE(e.writer, 0);
  const int flags = fcntl(e.writer, F_GETFL);
  alarm(20);  // a write that blocks ends the test here
  std::string expected;
  {
    host::ConsoleOutput out(e.writer, 4096, Note);
    int kept = 0;
    for (; kept < 1000000; ++kept) {
      const std::string line = "line " + std::to_string(kept) + "\n";
      if (!out.Add(line)) break;
      expected += line;
    }
    ASSERT_LT(kept, 1000000) << "nothing was ever dropped";
    EXPECT_LE(out.Pending(), 4096u);
    // Once something is dropped, what follows goes too until the reader
    // comes back, so the note stands where the gap is.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(out.Add("x\n"));
    expected += Note(6);
    EXPECT_EQ(fcntl(e.writer, F_GETFL), flags) << "the shared descriptor's flags changed";

    std::string got;
    for (int round = 0; round < 10000 && (out.Pending() > 0 || got.size() < expected.size()); ++round) {
      got += ReadAll(e.reader);
      out.Flush();
    }
    EXPECT_TRUE(out.Add("after\n"));
    got += ReadAll(e.reader);
    expected += "after\n";
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the text differs";
    EXPECT_EQ(out.PollDescriptor(), -1);
  }
  alarm(0);
  close(e.writer);
  close(e.reader);
}

TEST_P(ConsoleOutputOn, AReaderThatHasGoneTakesNothingMore) {
  signal(SIGPIPE, SIG_IGN);
  Ends e = Make(GetParam());
  ASSERT_GE(e.writer, 0);
  host::ConsoleOutput out(e.writer, 4096, Note);
  close(e.reader);
  out.Add("to nobody\n");  // EPIPE; EIO from a terminal hung up
  EXPECT_TRUE(out.Broken());
  EXPECT_FALSE(out.Add("more\n"));
  EXPECT_EQ(out.Pending(), 0u);
  close(e.writer);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ConsoleOutputOn, ::testing::Values(Kind::Pipe, Kind::Socket, Kind::Terminal),
                         [](const ::testing::TestParamInfo<Kind>& i) {
                           return i.param == Kind::Pipe ? "Pipe" : i.param == Kind::Socket ? "Socket" : "Terminal";
                         });

TEST(ConsoleOutput, APlainFileTakesEverything) {
  char name[] = "/tmp/vrl_console_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  unlink(name);
  std::string expected;
  {
    host::ConsoleOutput out(fd, 64, Note);
    for (int i = 0; i < 1000; ++i) {
      const std::string line = "line " + std::to_string(i) + "\n";
      EXPECT_TRUE(out.Add(line));
      expected += line;
    }
    EXPECT_EQ(out.Pending(), 0u);
  }
  std::string got(expected.size() + 1, '\0');
  EXPECT_EQ(pread(fd, got.data(), got.size(), 0), static_cast<ssize_t>(expected.size()));
  got.resize(expected.size());
  EXPECT_EQ(got, expected);
  close(fd);
}

}  // namespace
}  // namespace hosttest
