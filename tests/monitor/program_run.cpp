/*
 * Spawns a program and gathers what it prints into one growing string, which the waits search or
 * measure. No thread reads in the background: output moves only while a waiting method calls
 * ReadSome, so a child that fills the pipe stalls until the next wait. Running reaps the child
 * once and keeps its status; from then on ended_ stops further waits or signals on that pid.
 */
#include "tests/monitor/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace monitortest {

using Clock = std::chrono::steady_clock;

ProgramRun::ProgramRun(const std::string& path, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);

  // The pointer arrays point into these stores, so each store is filled completely first; growing
  // it later could move the strings.
  std::vector<std::string> argStore{path};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) envStore.push_back(*e);
  envStore.insert(envStore.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, read would never report the end of the output.
  close(pipeFds[1]);
  out_ = pipeFds[0];
  // A throwing constructor gets no destructor call, so the read end is closed here.
  if (rc != 0) {
    close(out_);
    throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
  }
}

ProgramRun::~ProgramRun() {
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

bool ProgramRun::ReadSome(int timeoutMs) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  // A timeout also returns true, meaning only that the stream has not ended; callers check the
  // clock or the output's size.
  if (poll(&p, 1, timeoutMs) <= 0) return true;
  char buffer[4096];
  ssize_t n = read(out_, buffer, sizeof buffer);
  if (n <= 0) {
    close(out_);
    out_ = -1;
    return false;
  }
  output_.append(buffer, size_t(n));
  return true;
}

bool ProgramRun::WaitOutput(const std::string& text, std::chrono::milliseconds timeout, size_t from) {
  const auto end = Clock::now() + timeout;
  auto found = [&] { return output_.size() >= from && output_.find(text, from) != std::string::npos; };
  while (!found()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || !ReadSome(int(std::min<long long>(left, 50)))) break;
  }
  return found();
}

void ProgramRun::WaitQuiet(std::chrono::milliseconds quiet) {
  size_t seen = output_.size();
  for (;;) {
    if (!ReadSome(int(quiet.count()))) return;
    if (output_.size() == seen) return;
    seen = output_.size();
  }
}

bool ProgramRun::Running() {
  if (ended_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    ended_ = true;
    // A child killed by SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return !ended_;
}

int ProgramRun::WaitExit(std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Running() && Clock::now() < end) ReadSome(20);
  if (!ended_) return -1;
  // Bytes may still sit in the pipe after the exit, so reading goes on to its end.
  while (ReadSome(100)) {
  }
  return status_;
}

}  // namespace monitortest
