// A requested end ends the hosted console programs within a second, through
// their exit chain, with the terminal given back: while a host read waits on
// a stalled writer, at any moment of start-up, and from the terminal's own
// escape; the terminal's signal keys meanwhile are keys of the PC.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/front/host_wait.h"
#include "tests/support/child.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string TempDir() {
  char t[] = "/tmp/vrl_ends_XXXXXX";
  return mkdtemp(t);
}

// A child program through the tests' runner: standard input from inFd,
// standard output into a pipe the test reads, in dir; or on a pty of its own
// (its controlling terminal, standard error there too) when onPty.
class Program {
 public:
  // traced: the child stops at its start for SignalWhenRaw.
  Program(const char* path, const std::vector<std::string>& args, const std::string& dir, int inFd, bool onPty = false,
          bool traced = false)
      : child_(Options(path, args, dir, inFd, onPty, traced)) {}
  // Reads output until it holds text (after what Clear() let go), for at most ms.
  bool WaitFor(const std::string& text, int ms = 5000) {
    bool found = child_.WaitOutput(text, std::chrono::milliseconds(ms), from_);
    out = child_.Output().substr(from_);
    return found;
  }
  void Clear() {
    from_ = child_.Output().size();
    out.clear();
  }
  // The exit code (128 + signal when killed by one), -1 when it has not
  // ended within ms; then it is killed. readOutput false: the output pipe is
  // left as it is meanwhile.
  int EndsWithin(int ms, bool readOutput = true) {
    const std::chrono::milliseconds limit(ms);
    int code = readOutput ? child_.Wait(limit) : child_.WaitUnread(limit);
    out = child_.Output().substr(from_);
    return code;
  }
  void Signal(int sig) { child_.Signal(sig); }
  // A traced child is run system call by system call until the one that
  // turned its terminal raw has returned; the signal comes right then, as
  // if typed at that instant. False when the terminal never turned raw.
  bool SignalWhenRaw(int sig) {
    const pid_t pid = child_.Pid();
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;  // stopped at exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD));
    int pass = 0;
    for (;;) {
      if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(intptr_t(pass))) != 0) return false;
      if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;
      int stop = WSTOPSIG(status);
      pass = stop == (SIGTRAP | 0x80) ? 0 : stop;
      if (pass == 0 && TerminalRaw()) {
        ptrace(PTRACE_DETACH, pid, nullptr, reinterpret_cast<void*>(intptr_t(sig)));
        return true;
      }
    }
  }
  void Type(const std::string& bytes) { ASSERT_TRUE(child_.Type(bytes)); }
  bool TerminalAsBefore() const {
    termios now;
    const termios& before = child_.TerminalAtStart();
    return child_.TerminalNow(now) && now.c_lflag == before.c_lflag && now.c_iflag == before.c_iflag &&
           now.c_oflag == before.c_oflag && now.c_cc[VMIN] == before.c_cc[VMIN];
  }
  bool TerminalRaw() const {
    termios now;
    return child_.TerminalNow(now) && !(now.c_lflag & ICANON);
  }
  pid_t Pid() const { return child_.Pid(); }
  int OutputPipe() const { return child_.OutputDescriptor(); }

  std::string out;

 private:
  static testsupport::ChildOptions Options(const char* path, const std::vector<std::string>& args,
                                           const std::string& dir, int inFd, bool onPty, bool traced) {
    testsupport::ChildOptions o;
    o.program = path;
    o.args = args;
    o.dir = dir;
    o.env = {"VORREL_LINE"};
    if (onPty) {
      o.input = testsupport::ChildInput::Terminal;
      o.error = testsupport::ChildOutput::Terminal;
      o.session = true;
    } else {
      o.input = testsupport::ChildInput::Descriptor;
      o.inputFd = inFd;
    }
    o.traced = traced;
    return o;
  }
  testsupport::Child child_;
  size_t from_ = 0;
};

// Waits until nothing written into fd is left unread: the program took it.
bool Drained(int fd) {
  auto end = Clock::now() + std::chrono::seconds(5);
  int left = 1;
  while (Clock::now() < end && ioctl(fd, FIONREAD, &left) == 0 && left > 0) usleep(2000);
  return left == 0;
}

const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// VRLSCR reading its script from a writer that stalls after one line: the
// program has sent the first byte and waits in the read of the second line.
TEST(EndsWhileAHostReadWaits, ScriptFromAStalledWriterEndsAtEachSignal) {
  enum class From { Fifo, StdinPipe };
  struct Case {
    const char* name;
    From from;
    std::vector<std::string> args;
    bool silent;
  };
  const Case cases[] = {
      {"a FIFO as the script", From::Fifo, {"s.scr"}, false},
      {"a stalled pipe into /S", From::StdinPipe, {"/S"}, true},
      {"a stalled pipe, not silent", From::StdinPipe, {"--"}, false},
  };
  for (const Case& c : cases) {
    for (int sig : kEndSignals) {
      SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(sig));
      std::string dir = TempDir();
      int writer = -1, in = open("/dev/null", O_RDONLY);
      if (c.from == From::Fifo) {
        std::string fifo = dir + "/s.scr";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        writer = open(fifo.c_str(), O_RDWR);  // a writer that never closes
      } else {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        close(in);
        in = p[0];
        writer = p[1];
      }
      ASSERT_GE(writer, 0);
      ASSERT_EQ(write(writer, "> 41\r\n", 6), 6);
      Program program(VRLSCR_PATH, c.args, dir, in);
      close(in);
      ASSERT_TRUE(Drained(writer)) << "the script's first line was not read";
      // The byte went out (said unless silent), and the program waits in the
      // read of the next line.
      if (!c.silent) {
        ASSERT_TRUE(program.WaitFor("-> 0x41\r\n")) << program.out;
      }
      int script = c.from == From::Fifo ? hostwait::DescriptorOn(program.Pid(), dir + "/s.scr") : 0;
      ASSERT_GE(script, 0) << "the script is not open";
      ASSERT_TRUE(hostwait::UntilWaitsOn(program.Pid(), script, POLLIN))
          << "the program never came to wait in the read of the script's second line";
      auto sent = Clock::now();
      program.Signal(sig);
      int code = program.EndsWithin(3000);
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
      EXPECT_EQ(code, 128 + sig);
      EXPECT_LT(ms, 1000);
      EXPECT_EQ(program.out.find("Unable"), std::string::npos) << "the end was reported as a failed read";
      close(writer);
      system(("rm -rf '" + dir + "'").c_str());
    }
  }
}

// VRLSCR writing into a pipe nobody reads: once the pipe is full, its write
// waits, and a signal still ends it.
TEST(EndsWhileAHostWriteWaits, OutputIntoAFullPipeEndsAtEachSignal) {
  std::string dir = TempDir();
  std::string script;
  for (int i = 0; i < 3000; ++i) script += "> 41\r\n";
  FILE* f = fopen((dir + "/many.scr").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(script.data(), 1, script.size(), f);
  fclose(f);
  for (int sig : kEndSignals) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    int in = open("/dev/null", O_RDONLY);
    Program program(VRLSCR_PATH, {"many.scr"}, dir, in);
    close(in);
    ASSERT_GT(fcntl(program.OutputPipe(), F_SETPIPE_SZ, 8192), 0);
    // "-> 0x41" lines at the line's pace fill the pipe in about a second;
    // then nothing more comes: the program waits in its write.
    int waiting = 0, before = -1;
    auto stillSince = Clock::now(), until = stillSince + std::chrono::seconds(10);
    while (Clock::now() < until) {
      usleep(20000);
      ASSERT_EQ(ioctl(program.OutputPipe(), FIONREAD, &waiting), 0);
      if (waiting != before) stillSince = Clock::now();
      before = waiting;
      if (waiting > 0 && Clock::now() - stillSince > std::chrono::milliseconds(300)) break;
    }
    ASSERT_GT(waiting, 4096) << "the pipe did not fill";
    auto sent = Clock::now();
    program.Signal(sig);
    int code = program.EndsWithin(3000, false);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    EXPECT_EQ(code, 128 + sig);
    EXPECT_LT(ms, 1000);
  }
  system(("rm -rf '" + dir + "'").c_str());
}

// Start-up: an end asked for at any moment, before the terminal is taken,
// while it is taken, before the machine exists, leaves the terminal as it
// was. The sharpest moment is the instant the terminal turns raw.
TEST(EndsAtStartUp, AnEarlySignalAlwaysLeavesTheTerminalAsItWas) {
  struct Case {
    const char* name;
    int delayUs;  // after the start; -1: the moment the terminal turns raw
    int runs;
  };
  const Case cases[] = {
      {"when the terminal turns raw", -1, 8},
      {"at once", 0, 20},
      {"after 1 ms", 1000, 20},
      {"after 2 ms", 2000, 20},
      {"after 3 ms", 3000, 20},
      {"after 4 ms", 4000, 20},
  };
  std::string dir = TempDir();
  int failures = 0;
  for (const Case& c : cases) {
    for (int run = 0; run < c.runs; ++run) {
      int sig = kEndSignals[run % 4];
      Program program(VRLDBG_PATH, {}, dir, -1, true, c.delayUs < 0);
      if (c.delayUs < 0) {
        ASSERT_TRUE(program.SignalWhenRaw(sig)) << "the terminal never turned raw";
      } else {
        usleep(useconds_t(c.delayUs));
        program.Signal(sig);
      }
      int code = program.EndsWithin(3000);
      bool ok = code != -1 && program.TerminalAsBefore();
      if (!ok) ++failures;
      EXPECT_TRUE(ok) << c.name << ", run " << run << ": code " << code
                      << (program.TerminalAsBefore() ? "" : ", terminal left changed");
    }
  }
  printf("%d runs with the terminal left changed or no end\n", failures);
  rmdir(dir.c_str());
}

// While VRLDBG holds the keyboard, the terminal's signal keys are Left Ctrl
// with their key on the line, and the monitor goes on; Ctrl-] ends it
// through its exit chain.
TEST(TerminalKeys, SignalKeysReachThePcAndCtrlBracketEnds) {
  std::string dir = TempDir();
  Program program(VRLDBG_PATH, {}, dir, -1, true);
  ASSERT_TRUE(program.WaitFor("press Esc to Quit.")) << program.out;
  // Keys typed before the link holds the keyboard are not shown: type until one is.
  auto until = Clock::now() + std::chrono::seconds(5);
  do program.Type("a");
  while (!program.WaitFor("# Scan  0x9E", 200) && Clock::now() < until);
  ASSERT_TRUE(program.WaitFor("# Scan  0x9E", 0)) << program.out;
  const struct {
    const char* name;
    const char* typed;
    const char* make;
    const char* release;
  } keys[] = {
      {"Ctrl-C", "\x03", "# Scan  0x2E", "# Scan  0xAE"},
      {"Ctrl-Z", "\x1A", "# Scan  0x2C", "# Scan  0xAC"},
      {"Ctrl-\\", "\x1C", "# Scan  0x2B", "# Scan  0xAB"},
  };
  for (const auto& k : keys) {
    program.Clear();
    program.Type(k.typed);
    ASSERT_TRUE(program.WaitFor("# Scan  0x9D")) << k.name << ": " << program.out;
    const std::string& out = program.out;
    size_t ctrl = out.find("# Scan  0x1D"), make = out.find(k.make), release = out.find(k.release),
           ctrlBreak = out.find("# Scan  0x9D");
    EXPECT_TRUE(ctrl < make && make < release && release < ctrlBreak && ctrlBreak != std::string::npos)
        << k.name << ": " << out;
  }
  program.Clear();
  program.Type("b");
  EXPECT_TRUE(program.WaitFor("# Scan  0xB0")) << "the monitor goes on";
  program.Type("\x1d");
  EXPECT_EQ(program.EndsWithin(1000), 128 + SIGINT);
  EXPECT_TRUE(program.TerminalAsBefore());
  EXPECT_EQ(program.out.find("# Scan  0x1D"), std::string::npos) << "the escape reached the PC";
  rmdir(dir.c_str());
}

}  // namespace
