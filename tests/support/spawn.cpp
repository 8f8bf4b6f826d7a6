/*
 * Starts a program with fork and execv and later collects it within a time limit. Spawn returns
 * without waiting for the program to start, so a failed chdir or execv shows only as the child's
 * exit code, 126 or 127. Each pid should go to Reap once.
 */
#include "tests/support/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/support/xvfb.h"

namespace testsupport {

pid_t Spawn(const SpawnOptions& o) {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  DieWithParent(parent);
  if (chdir(o.dir.c_str()) != 0) _exit(126);
  for (const std::string& e : o.env) {
    // putenv keeps the pointer itself, hence the copy.
    if (e.find('=') == std::string::npos) unsetenv(e.c_str());
    else putenv(strdup(e.c_str()));
  }
  // Opened after chdir, so a relative name lands in dir.
  int out = open(o.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int null = open("/dev/null", O_RDONLY);
  dup2(null, 0);
  dup2(out, 1);
  dup2(out, 2);
  std::vector<char*> argv;
  for (const std::string& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(o.program.c_str()));
  argv.push_back(nullptr);
  execv(o.program.c_str(), argv.data());
  _exit(127);
}

bool Reap(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  // Collects the killed child so no zombie stays.
  waitpid(pid, nullptr, 0);
  return false;
}

}  // namespace testsupport
