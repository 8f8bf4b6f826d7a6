/*
 * Runs a program with pipes on its three standard streams, so a test can feed it, wait for text
 * from it and learn how it ended. The constructor forks and executes it, and the parent keeps one
 * end of each pipe, the two it reads from being non-blocking. Waiting for text and waiting for the
 * end both call Collect in short slices, which appends what has come on either stream to out_ and
 * err_. status_ stays -1 until Wait has reaped the child, and the destructor decides by it whether
 * there is still a process to kill.
 */
#include "tests/unit/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace unittest {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the executed program; the copies dup2 makes
  // on 0, 1 and 2 stay open. A stray copy of the input's writing end would keep the child from
  // seeing end of file after CloseInput.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe");
  }
  // Writing to a child that has ended then fails with an error, at which Write gives up, instead
  // of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] has to be a path to the program. If it cannot be run,
    // the child ends with 127.
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  outFd_ = out[0];
  errFd_ = err[0];
  // Collect reads until read returns no more; on a blocking pipe that last read would hang while
  // the child is alive but silent.
  fcntl(outFd_, F_SETFL, O_NONBLOCK);
  fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  // Once Wait has reaped the child its process number may belong to another process, so the kill
  // is limited to a child not yet reaped.
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) close(in_);
  close(outFd_);
  close(errFd_);
}

void ChildProcess::Write(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(in_, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void ChildProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void ChildProcess::Signal(int sig) { kill(pid_, sig); }

void ChildProcess::Collect(int timeoutMs) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) <= 0) return;
  char buffer[4096];
  ssize_t n;
  while ((n = read(outFd_, buffer, sizeof buffer)) > 0) out_.append(buffer, static_cast<size_t>(n));
  while ((n = read(errFd_, buffer, sizeof buffer)) > 0) err_.append(buffer, static_cast<size_t>(n));
}

bool ChildProcess::WaitFor(int, std::string& into, const std::string& text,
                           std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  // The search covers everything collected so far, so text that arrived during an earlier wait is
  // found at once. Collect reads both streams, which keeps the child from blocking on a full pipe
  // of the other one.
  while (into.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Collect(10);
  }
  return true;
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitFor(outFd_, out_, text, timeout);
}

bool ChildProcess::WaitForError(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitFor(errFd_, err_, text, timeout);
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (status_ >= 0) return status_;
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // The child's last output can still be in the pipes after it has ended, so it is fetched
      // before the status is returned.
      Collect(0);
      // A child killed by SIGKILL, signal 9, gives 128 + 9 = 137. The stored value answers later
      // calls, since a child can be reaped just once.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    Collect(5);
  }
}

}  // namespace unittest
