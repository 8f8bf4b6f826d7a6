// A program run as a child process for tests and benchmarks that watch it
// from outside: the one runner every test uses. Standard input is /dev/null,
// a pipe the test writes to, a descriptor of the test's (a FIFO, a pipe that
// stalls), or a pseudo-terminal (the interactive console); standard output and
// error come back through pipes, go into a file in the child's folder, or go
// to the terminal. The terminal may be the child's controlling terminal, in a
// session of its own, and its program may run under a stand-in shell with job
// control, as a user's shell starts it. Every wait is bounded, and a child
// still running when its Child ends is killed, as it is when the test process
// dies (a ctest time-out), so no program outlives its test. Every fork of the
// tests goes through the fork gate (fork_gate.h): ChildCall below is the one
// way to run a piece of the test itself in a child.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

enum class ChildInput { Null, Pipe, Terminal, Descriptor };
enum class ChildOutput { Pipe, Terminal };

// An argument that stands for the pseudo-terminal of ChildInput::Terminal,
// replaced by its path relative to the child's folder (a DOS program would
// take a leading slash for a switch).
inline const std::string kTerminalArg = "{terminal}";

struct ChildOptions {
  std::string program;            // the path executed; a name without '/' is looked up on PATH
  std::vector<std::string> args;  // the arguments after the program's name
  std::string argv0;              // the name the program is given; empty: program
  std::string dir;                // the child's current folder; empty: the test's
  std::vector<std::string> env;   // "NAME=value" sets NAME, a bare "NAME" removes it
  ChildInput input = ChildInput::Null;
  int inputFd = -1;  // with ChildInput::Descriptor: the test's descriptor the child reads
  // On the terminal, standard output is what Output() collects; standard
  // error there is what the terminal shows beside it (read only when the
  // output is there too).
  ChildOutput output = ChildOutput::Pipe;
  ChildOutput error = ChildOutput::Pipe;
  std::string outputFile;  // not empty: standard output and error are appended to
                           // this file (relative to dir) instead of coming back
  // The pseudo-terminal (there when input, output or error is on it) as the
  // controlling terminal of a session of the child's own.
  bool session = false;
  // With session: the program in a process group of its own, the terminal's
  // foreground group, under a stand-in shell (the child itself, the session
  // leader) that waits for it and ends with its exit code, so a stop from the
  // terminal stops the program alone.
  bool jobControl = false;
  bool traced = false;  // stopped at its exec for the test to trace (PTRACE_TRACEME)
  // >= 0: the child takes this group (and no others) and this user before
  // anything else, as a test running as root runs a program as a user.
  int group = -1, user = -1;
  unsigned short terminalColumns = 0;  // the terminal's width (24 lines high); 0: no size set
};

// A command line as given, argv[0] the path executed, standard input a pipe.
ChildOptions ChildCommand(const std::vector<std::string>& argv, ChildInput input = ChildInput::Pipe);

class Child {
 public:
  // Throws std::runtime_error when the process cannot be started; a program
  // that cannot be executed ends at once with exit code 127.
  explicit Child(const ChildOptions& options);
  ~Child();  // kills and reaps the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  const std::string& TerminalPath() const { return terminal_; }  // with a pseudo-terminal

  // To its standard input (the pipe or the terminal); false when not all of
  // it could be written within a few seconds.
  bool Write(const std::string& bytes);
  // Keys typed at the terminal, whatever standard input is.
  bool Type(const std::string& keys);
  void CloseInput();
  // Closes the test's end of the output pipe, as a reader that goes away does.
  void CloseOutput();
  // The output pipe's descriptor (-1 when there is none), for a test that
  // sizes the pipe or looks at what waits in it unread.
  int OutputDescriptor() const { return outFd_; }
  void Signal(int sig);

  // The terminal's settings as they were made, and as they are now (false
  // when there is no terminal); its foreground process group.
  const termios& TerminalAtStart() const { return terminalAtStart_; }
  bool TerminalNow(termios& now) const;
  pid_t TerminalForeground() const;

  // Reads until standard output holds text at or after offset from, or the
  // time is up, or the output ended; whether it does.
  bool WaitOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                  size_t from = 0);
  bool WaitError(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads until nothing more arrives for the quiet time (or the output ends).
  void WaitQuiet(std::chrono::milliseconds quiet);

  bool Running();
  // Waits for the end and collects the rest of the output: the exit code,
  // 128 + the signal when a signal ended it, or -1 when it still runs after
  // the timeout.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits at most limit, then kills it: the exit code, or -1 when it had to be killed.
  int Finish(std::chrono::milliseconds limit);
  // As Wait, but the output is left unread meanwhile (a program blocked in
  // its write stays blocked); what it wrote is collected after its end.
  int WaitUnread(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  const std::string& Output() const { return out_; }
  const std::string& Error() const { return err_; }
  double WallMs() const;                     // from the start to the end (or to now while it runs)
  double CpuMs() const;                      // user and system time, once it has ended
  double PeakMb() const { return peakMb_; }  // its peak resident memory, once it has ended

 private:
  bool Pump(int timeoutMs);  // reads what is there; false when nothing came
  bool Reaped(bool block);
  void Collect();  // after the end: the rest of the output
  bool WriteTo(int fd, const std::string& bytes);
  bool TerminalReadable() const { return terminalOutput_ && !terminalEnded_; }
  bool OutputReadable() const { return outFd_ >= 0 || TerminalReadable(); }
  bool OutputOpen() const { return OutputReadable() || errFd_ >= 0; }

  pid_t pid_ = -1;
  int inFd_ = -1, outFd_ = -1, errFd_ = -1;
  int terminalFd_ = -1;          // the pseudo-terminal's master
  bool terminalOutput_ = false;  // standard output is on the terminal, read from the master
  bool terminalEnded_ = false;   // every end of the terminal's slave has closed
  bool inputOnTerminal_ = false;
  termios terminalAtStart_{};
  std::string terminal_;
  std::string out_, err_;
  int status_ = -1;
  bool ended_ = false;
  double cpuMs_ = 0, peakMb_ = 0;
  std::chrono::steady_clock::time_point start_, end_;
};

// A whole run: the bytes given as standard input (the pipe is closed after
// them), the child killed once limit has passed.
struct ChildResult {
  int exitCode = -1;  // -1 when it did not end by itself within the limit
  std::string out, err;
  double wallMs = 0;
  double cpuMs = 0;   // user + system time of the child
  double peakMb = 0;  // its peak resident memory
};

ChildResult ChildRun(ChildOptions options, const std::string& stdinBytes = "",
                     std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs body in a copy of the test process (forked through the fork gate) and
// waits at most limit: the code body's process passes to _exit (0 when body
// returns), 128 + the signal that ended it, or -1 when it had to be killed.
// For what must not touch the test process: a limit set, a stop for real.
int ChildCall(const std::function<void()>& body, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace testsupport
