// The console start-up as users run it (real time): VORREL_LINE wiring at
// the program level, forced ends by signals running the exit chain, and an
// idle program leaving the processor alone.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unix_listener.h"

namespace {

// The probe program as a child process, standard input from /dev/null.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& line) : child_(Options(args, line)) {}
  // Reads output until it holds text; false after ms milliseconds.
  bool WaitFor(const std::string& text, int ms = 5000) {
    bool found = child_.WaitOutput(text, std::chrono::milliseconds(ms));
    out = child_.Output();
    return found;
  }
  int Wait() {
    int code = child_.Finish(std::chrono::seconds(20));
    out = child_.Output();
    err = child_.Error();
    cpuSeconds = child_.CpuMs() / 1e3;
    return code;
  }
  void Signal(int sig) { child_.Signal(sig); }

  std::string out, err;
  double cpuSeconds = 0;

 private:
  static testsupport::ChildOptions Options(const std::vector<std::string>& args, const std::string& line) {
    testsupport::ChildOptions o;
    o.program = PROBE_PATH;
    o.args = args;
    o.env = {line.empty() ? "VORREL_LINE" : "VORREL_LINE=" + line};
    return o;
  }
  testsupport::Child child_;
};

TEST(ConsoleProgram, UnopenableLineEndsBeforeTheProgramStarts) {
  Child c({"exit", "0"}, "/nonexistent/serio_raw0");
  int code = c.Wait();
  EXPECT_NE(code, 0);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "VORREL_LINE: cannot open /nonexistent/serio_raw0: No such file or directory\n");
}

TEST(ConsoleProgram, CommandTailFromArgvJoinedWithSingleBlanks) {
  Child c({"exit", "5", "a  b", "/S"}, "");
  EXPECT_EQ(c.Wait(), 5);
  EXPECT_EQ(c.out.substr(0, c.out.find("\r\n")), "tail=[ exit 5 a  b /S]");
}

TEST(ConsoleProgram, SignalsEndThroughTheExitChain) {
  struct Case {
    int signal;
    int code;
  };
  const Case cases[] = {{SIGTERM, 128 + SIGTERM},
                        {SIGINT, 128 + SIGINT},
                        {SIGHUP, 128 + SIGHUP},
                        {SIGQUIT, 128 + SIGQUIT},
                        {SIGPIPE, 128 + SIGPIPE}};
  for (Case c : cases) {
    Child child({"wait"}, "");
    ASSERT_TRUE(child.WaitFor("waiting\r\n")) << child.out;
    child.Signal(c.signal);
    EXPECT_EQ(child.Wait(), c.code) << c.signal;
    EXPECT_EQ(child.out, "tail=[ wait]\r\nwaiting\r\nchain\r\n");
  }
}

TEST(ConsoleProgram, FaultRunsTheChainAndEndsWithTheSignal) {
  Child child({"crash"}, "");
  EXPECT_EQ(child.Wait(), 128 + SIGSEGV);
  EXPECT_EQ(child.out, "tail=[ crash]\r\ncrashing\r\nchain\r\n");
}

// The probe on a pty as its terminal: keys typed there reach the line as
// make and break codes, and the terminal's settings come back at the end.
class OnTerminal : public ::testing::Test {
 protected:
  // How the probe's output and process group are set up.
  enum class Setup {
    Plain,       // the terminal is standard input and output
    OutputPipe,  // standard output is a pipe the test reads
    JobControl,  // the probe in a process group of its own, as a shell starts it
    OnlyErrors,  // input from /dev/null, output a pipe: only standard error on the terminal
  };
  void Start(const std::vector<std::string>& args, Setup setup = Setup::Plain) {
    testsupport::ChildOptions o;
    o.program = PROBE_PATH;
    o.args = args;
    o.env = {"VORREL_LINE"};
    o.session = true;  // the terminal is the probe's controlling terminal
    o.input = setup == Setup::OnlyErrors ? testsupport::ChildInput::Null : testsupport::ChildInput::Terminal;
    o.output = setup == Setup::OutputPipe || setup == Setup::OnlyErrors ? testsupport::ChildOutput::Pipe
                                                                        : testsupport::ChildOutput::Terminal;
    o.error = testsupport::ChildOutput::Terminal;
    // Like a shell: the probe in the foreground group, its parent in
    // another group, so a stop from the terminal works.
    o.jobControl = setup == Setup::JobControl;
    child_ = std::make_unique<testsupport::Child>(o);
  }
  bool WaitFor(const std::string& text) {
    bool found = child_->WaitOutput(text);
    out = child_->Output();
    return found;
  }
  int Wait() {
    int code = child_->Finish(std::chrono::seconds(20));
    out = child_->Output();
    return code;
  }
  bool Raw() {
    termios now;
    return child_->TerminalNow(now) && !(now.c_lflag & ICANON) && !(now.c_lflag & ECHO);
  }
  bool AsBefore() {
    termios now;
    const termios& before = child_->TerminalAtStart();
    return child_->TerminalNow(now) && now.c_lflag == before.c_lflag && now.c_iflag == before.c_iflag &&
           now.c_cc[VMIN] == before.c_cc[VMIN];
  }
  void Type(const std::string& bytes) { ASSERT_TRUE(child_->Type(bytes)); }
  // Polls a condition on the terminal for up to two seconds.
  template <typename F>
  bool Becomes(F condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      usleep(10000);
    }
    return true;
  }

  std::unique_ptr<testsupport::Child> child_;
  std::string out;
};

TEST_F(OnTerminal, TypedKeysReachTheLineAsMakeAndBreak) {
  Start({"line"});
  ASSERT_TRUE(WaitFor("got EE\r\n")) << out;
  EXPECT_TRUE(Raw());
  Type("aZ\x1b[A");
  ASSERT_TRUE(WaitFor("got C8\r\n")) << out;
  size_t at = out.find("got 1E");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.substr(at),
            "got 1E\r\ngot 9E\r\ngot 2A\r\ngot 2C\r\ngot AC\r\ngot AA\r\n"
            "got E0\r\ngot 48\r\ngot E0\r\ngot C8\r\n");
  child_->Signal(SIGTERM);
  EXPECT_EQ(Wait(), 128 + SIGTERM);
  EXPECT_TRUE(AsBefore()) << "terminal given back at a forced end";
}

// The terminal's signal keys are keys on the line; the host's escape,
// Ctrl-], ends the program through its exit chain.
TEST_F(OnTerminal, CtrlCReachesTheLineAndTheHostEscapeEndsThroughTheExitChain) {
  Start({"line"});
  ASSERT_TRUE(WaitFor("got EE\r\n")) << out;
  Type("\x03");
  ASSERT_TRUE(WaitFor("got 9D\r\n")) << out;
  EXPECT_NE(out.find("got 1D\r\ngot 2E\r\ngot AE\r\ngot 9D\r\n"), std::string::npos) << out;
  Type("\x1d");
  EXPECT_EQ(Wait(), 128 + SIGINT);
  EXPECT_TRUE(WaitFor("chain\r\n")) << out;
  EXPECT_EQ(out.find("got 1D\r\ngot 1D"), std::string::npos) << "the escape reached the line";
  EXPECT_TRUE(AsBefore());
}

TEST_F(OnTerminal, NormalEndRestoresTheTerminal) {
  Start({"exit", "4"});
  EXPECT_EQ(Wait(), 4);
  EXPECT_TRUE(AsBefore());
}

TEST_F(OnTerminal, OutputClosedByItsReaderEndsThroughTheExitChainAndRestores) {
  Start({"line"}, Setup::OutputPipe);  // as in: VRLDBG | head
  ASSERT_TRUE(WaitFor("got EE\r\n")) << out;
  ASSERT_TRUE(Raw());
  child_->CloseOutput();
  Type("a");  // the next line printed meets the closed pipe
  EXPECT_EQ(Wait(), 128 + SIGPIPE);
  EXPECT_TRUE(AsBefore());
}

TEST_F(OnTerminal, KeysComeFromTheTerminalWhenOnlyTheErrorStreamGoesThere) {
  Start({"line"}, Setup::OnlyErrors);  // as in: VRLSCR /S <script | tee log
  ASSERT_TRUE(WaitFor("got EE\r\n")) << out;
  EXPECT_TRUE(Becomes([&] { return Raw(); }));
  Type("a");
  EXPECT_TRUE(WaitFor("got 9E\r\n")) << out;
  child_->Signal(SIGTERM);
  EXPECT_EQ(Wait(), 128 + SIGTERM);
  EXPECT_TRUE(AsBefore());
}

TEST_F(OnTerminal, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  Start({"line"}, Setup::JobControl);
  ASSERT_TRUE(WaitFor("got EE\r\n")) << out;
  ASSERT_TRUE(Raw());
  pid_t group = child_->TerminalForeground();
  ASSERT_GT(group, 0);
  kill(-group, SIGTSTP);  // a stop from outside (Ctrl-Z is a key of the PC's)
  EXPECT_TRUE(Becomes([&] { return AsBefore(); })) << "the shell gets a usable terminal";
  kill(-group, SIGCONT);  // fg
  EXPECT_TRUE(Becomes([&] { return Raw(); })) << "keys go to the program again";
  Type("a");
  EXPECT_TRUE(WaitFor("got 9E\r\n")) << out;
  Type("\x1d");
  EXPECT_EQ(Wait(), 128 + SIGINT);
  EXPECT_TRUE(AsBefore());
}

TEST(ConsoleProgram, UnixLinePeerPlaysTheUnit) {
  testsupport::TempDir dir("console_line_");
  testsupport::UnixListener listener(dir / "unit");
  ASSERT_TRUE(listener.Listening());
  Child child({"line"}, listener.Setting());
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  uint8_t b = 0;
  pollfd p{peer, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  ASSERT_EQ(read(peer, &b, 1), 1);
  EXPECT_EQ(b, 0xEE);
  const uint8_t answer[] = {0xEE, 0x12, 0xFF};
  ASSERT_EQ(write(peer, answer, 3), 3);
  EXPECT_EQ(child.Wait(), 7);
  EXPECT_EQ(child.out, "tail=[ line]\r\ngot EE\r\ngot 12\r\ngot FF\r\nchain\r\n");
  close(peer);
}

TEST(ConsoleProgram, IdleProgramLeavesTheProcessorAlone) {
  auto start = std::chrono::steady_clock::now();
  Child child({"idle", "18"}, "");  // about one second of BIOS ticks
  EXPECT_EQ(child.Wait(), 3);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("idle for %.3f s wall: %.3f s of processor time\n", wall, child.cpuSeconds);
  EXPECT_GT(wall, 0.9) << "real time: the ticks take their time";
  EXPECT_LT(child.cpuSeconds, 0.5 * wall) << "a busy wait would take about all of it";
}

}  // namespace
