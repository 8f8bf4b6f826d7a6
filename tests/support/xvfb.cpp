#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/fork_gate.h"
#include "tests/support/host_io.h"

namespace testsupport {

bool OnPath(const std::string& tool) { return system(("command -v '" + tool + "' >/dev/null 2>&1").c_str()) == 0; }

void DieWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(126);  // it ended before the line above
}

Xvfb::Xvfb() {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_t parent = getpid();
  pid_ = ForkGated();
  if (pid_ == 0) {
    DieWithParent(parent);
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
  else Stop();
}

Xvfb::~Xvfb() { Stop(); }

void Xvfb::Pause() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void Xvfb::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

void Xvfb::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT);  // a paused server takes its TERM only when it runs
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() >= end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  pid_ = -1;
  name_.clear();
}

// Xvfb resets a new connection now and then; an xdotool turned away before it
// did anything runs again (its other failures, such as a search that finds
// nothing, are answers).
std::string Xdotool(const Xvfb& display, const std::string& args) {
  std::string command = "e=$(mktemp) && for i in 1 2 3 4; do DISPLAY=" + display.Name() + " xdotool " + args +
                        " 2>\"$e\" && break; grep -q \"Can't open display\" \"$e\" || break; sleep 0.03; done; "
                        "rm -f \"$e\"";
  return ShellOutput(command);
}

}  // namespace testsupport
