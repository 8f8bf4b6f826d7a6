// The host's commands and files as the tests read them: whole outputs and
// whole files as strings, empty where there is nothing to read. The one way
// the tests run a shell command line.
#pragma once

#include <string>

namespace testsupport {

struct ShellResult {
  int status = -1;  // the exit status; -1 when it did not end normally
  std::string out;  // standard output (the error output goes where the command line sends it)
};

// Runs command with /bin/sh; with seconds > 0 bounded by timeout(1), which
// ends it (status 124, or 137 after a kill) once they have passed. The
// commands are the tests' own, built from the build's paths.
ShellResult Shell(const std::string& command, int seconds = 0);

// Shell(command).out: its standard output, empty when it could not run.
std::string ShellOutput(const std::string& command);

// A path as one word of a command line.
inline std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The bytes of a file, empty when it cannot be read.
std::string ReadText(const std::string& path);

}  // namespace testsupport
