// A program run as a child process with its standard input, output and
// error on pipes, for tests that talk to it while it runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace unittest {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();                       // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Write(const std::string& text);   // to its standard input
  void CloseInput();
  void Signal(int sig);
  pid_t Pid() const { return pid_; }
  // Waits for the child to end; its exit code, 128 + the signal when a signal
  // ended it, or -1 when it still runs after the timeout.
  int Wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

  // Reads what the child wrote until text appears or the time is up; true if it appeared.
  bool WaitForOutput(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  bool WaitForError(const std::string& text,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  const std::string& Output() const { return out_; }
  const std::string& Error() const { return err_; }

 private:
  bool WaitFor(int fd, std::string& into, const std::string& text,
               std::chrono::milliseconds timeout);
  void Collect(int timeoutMs);

  pid_t pid_ = -1;
  int in_ = -1, outFd_ = -1, errFd_ = -1;
  std::string out_, err_;
  int status_ = -1;
};

}  // namespace unittest
