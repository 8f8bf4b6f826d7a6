// A hosted program run as a child process: standard input from /dev/null,
// standard output collected through a pipe, its environment extended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace monitortest {

class ProgramRun {
 public:
  ProgramRun(const std::string& path, const std::vector<std::string>& args,
             const std::vector<std::string>& environment);
  ~ProgramRun();   // kills the child if it still runs
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Reads standard output until it holds text at or after offset from, or the
  // time is up; true if it does.
  bool WaitOutput(const std::string& text, std::chrono::milliseconds timeout, size_t from = 0);
  // Reads until nothing more arrives for the quiet time (or the output ends).
  void WaitQuiet(std::chrono::milliseconds quiet);
  // Waits for the end; the exit code, or -1 when still running at the timeout,
  // or 128 + signal number when killed. Collects the rest of the output.
  int WaitExit(std::chrono::milliseconds timeout);
  bool Running();
  const std::string& Output() const { return output_; }

 private:
  bool ReadSome(int timeoutMs);   // false at the end of the output
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  bool ended_ = false;
  std::string output_;
};

}  // namespace monitortest
