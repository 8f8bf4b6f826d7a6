// Runs the program linked into the test binary (its ProgramMain) on a hosted
// PC with virtual time, in a child process, and collects what it did.
//
//   hostedtest::RunOptions o;
//   o.args = {"/S", "SCRIPT.TXT"};
//   o.dir = tempDir;
//   hostedtest::RunResult r = hostedtest::RunHosted(o);
//   EXPECT_EQ(r.exitCode, 0);
//
// The child builds a Machine on virtual time with the simulated unit on its
// line (or what lineSetting / setup wire instead), changes to dir, takes its
// standard input as chosen, runs RuntimeInit() and ProgramMain(), and reports
// its exit code, its standard output and the machine time it ended at.
#pragma once

#include <stdint.h>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace hosted {
class Machine;
}

namespace hostedtest {

enum class Input : uint8_t {
  None,  // /dev/null
  Pipe,  // stdinBytes through a pipe, then its end
  File,  // stdinBytes in a temporary file
};

struct RunOptions {
  std::vector<std::string> args;  // joined into the command tail
  std::string dir;                // the child's current directory; empty: unchanged
  Input input = Input::None;
  std::string stdinBytes;
  std::string lineSetting;          // as VORREL_LINE: empty for the simulated unit
  uint32_t startTick = 0x000C0000;  // BIOS ticks at start (about noon): runs repeat exactly
  // In the child, after the line is wired and before the run time starts:
  // wire another line or front end, queue host keys, set probes.
  std::function<void(hosted::Machine&)> setup;
  std::chrono::milliseconds realTimeLimit{20000};  // the child is killed after this
};

struct RunResult {
  int exitCode = -1;      // -1 when it did not end by itself
  int signal = 0;         // the signal that ended it, 0 if none
  bool timedOut = false;  // killed at realTimeLimit
  std::string out;        // standard output, byte for byte
  double machineMs = -1;  // machine time at the end; -1 when not reported
  std::string lineError;  // the wiring's message when the line could not be opened
};

RunResult RunHosted(const RunOptions& options);

}  // namespace hostedtest
