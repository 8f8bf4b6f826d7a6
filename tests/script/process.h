// Runs the real VRLSCR executable as a child process in real time: its
// arguments, environment additions, standard input (none, bytes, or a
// pseudo-terminal as the interactive console), and what came back.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace scripttest {

enum class StdIn { Null, Bytes, Terminal };

// An argument that names the pseudo-terminal of StdIn::Terminal, as a path
// relative to the run's folder (a leading slash would make it a switch).
inline const std::string kTerminalArg = "{terminal}";

struct ProcessRun {
  std::vector<std::string> args;
  std::vector<std::string> env;   // "NAME=value", added to the test's own
  std::string dir;
  StdIn input = StdIn::Null;
  std::string stdinBytes;
  double killAfterMs = 20000;
};

struct ProcessResult {
  int exitCode = -1;      // -1 when it did not end by itself
  std::string out;
  double wallMs = 0;
  double cpuMs = 0;       // user + system time of the child
  double peakMb = 0;      // its peak resident memory
};

ProcessResult RunProcess(const std::string& program, const ProcessRun& run);

}  // namespace scripttest
