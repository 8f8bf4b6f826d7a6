// A program started in a folder of its own, as a user starts it there, for
// tests and benchmarks that watch it from outside while it runs: standard
// input from /dev/null, standard output and error into a file in that
// folder. The child dies with the test process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

struct SpawnOptions {
  std::string program;             // the path executed
  std::vector<std::string> args;   // args[0] is the name the program is given;
                                   // empty: just the path
  std::string dir;                 // the child's current folder
  std::vector<std::string> env;    // "NAME=value" sets NAME, a bare "NAME" removes it
  std::string outputFile = "stdout.txt";   // in dir
};

// The child's pid, or -1 when it could not be forked.
pid_t Spawn(const SpawnOptions& options);

// Waits for a child to end, at most limit; kills it when it does not. True
// when it ended by itself.
bool Reap(pid_t pid, std::chrono::milliseconds limit);

}  // namespace testsupport
