#include "tests/support/host_io.h"

#include <stdio.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

// command as one word of sh -c: in single quotes, each of its own as '\''.
std::string SingleQuoted(const std::string& command) {
  std::string word = "'";
  for (char c : command) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

ShellResult Shell(const std::string& command, int seconds) {
  ShellResult r;
  const std::string line =
      seconds > 0 ? "timeout -k 5 " + std::to_string(seconds) + " sh -c " + SingleQuoted(command) : command;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

std::string ShellOutput(const std::string& command) { return Shell(command).out; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
