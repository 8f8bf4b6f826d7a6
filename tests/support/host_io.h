// The host's commands and files as the tests read them: whole outputs and
// whole files as strings, empty where there is nothing to read.
#pragma once

#include <string>

namespace testsupport {

// Runs command with /bin/sh; its standard output (its error output goes
// where the test's does, unless the command sends it elsewhere).
std::string ShellOutput(const std::string& command);

// The bytes of a file, empty when it cannot be read.
std::string ReadText(const std::string& path);

}  // namespace testsupport
