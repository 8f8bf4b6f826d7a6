// A command line run through sh for the packaging tests, bounded by
// timeout(1): its exit status and standard output (stderr as the command
// line sends it). The commands are the tests' own, built from the build's
// paths.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace packagetest {

struct ShellResult {
  int status = -1;  // the exit status; -1 when it did not end normally
  std::string out;
};

inline ShellResult Shell(const std::string& command, int seconds = 60) {
  ShellResult r;
  std::string bounded = "timeout -k 5 " + std::to_string(seconds) + " sh -c '" + command + "'";
  FILE* pipe = popen(bounded.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

// A path as one word of a command line inside Shell's single quotes.
inline std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace packagetest
