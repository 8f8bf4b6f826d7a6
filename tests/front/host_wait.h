// Whether a program waits on one of its descriptors, seen from outside: one
// of its threads sits in poll(2) or ppoll(2) on a set that holds the
// descriptor with the events asked for. The hosted PC makes every read or
// write of a pipe, a FIFO or a terminal such a wait, its front ends served
// meanwhile, so a test can tell the moment a program has come to the read
// of an input that stalls, instead of sleeping for it. Reads the thread's
// /proc/PID/task/TID/syscall and the set from /proc/PID/mem, which the
// program's parent (and root) may read.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace hostwait {

// The first line of a file under /proc, empty when it cannot be read.
inline std::string ProcLine(const std::string& path) {
  std::string line;
  if (FILE* f = fopen(path.c_str(), "re")) {
    char buffer[512];
    if (fgets(buffer, sizeof buffer, f) != nullptr) line = buffer;
    fclose(f);
  }
  return line;
}

inline bool IsPoll(long call) {
#ifdef SYS_poll
  if (call == SYS_poll) return true;
#endif
  return call == SYS_ppoll;
}

// The set one thread waits on in poll or ppoll; empty when it is in neither.
inline std::vector<pollfd> PolledSet(pid_t pid, const std::string& task) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string syscallFile = proc + "/task/" + task + "/syscall";
  const std::string line = ProcLine(syscallFile);
  long call = -1;
  unsigned long set = 0, count = 0;
  if (sscanf(line.c_str(), "%ld %lx %lx", &call, &set, &count) != 3 || !IsPoll(call) || count == 0 || count > 64)
    return {};
  std::vector<pollfd> fds(count);
  int mem = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return {};
  ssize_t n = pread(mem, fds.data(), count * sizeof(pollfd), off_t(set));
  close(mem);
  // Still in the same call: the set read is the one it waits on.
  if (n != ssize_t(count * sizeof(pollfd)) || ProcLine(syscallFile) != line) return {};
  return fds;
}

// Whether a thread of pid waits in a poll on fd for (at least) events.
inline bool WaitsOn(pid_t pid, int fd, short events) {
  DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (tasks == nullptr) return false;
  bool waits = false;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    for (const pollfd& p : PolledSet(pid, task->d_name))
      if (p.fd == fd && (p.events & events) == events) waits = true;
  }
  closedir(tasks);
  return waits;
}

// The number of pid's descriptor open on path, -1 when it has none.
inline int DescriptorOn(pid_t pid, const std::string& path) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return -1;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return -1;
  int found = -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    char target[PATH_MAX];
    ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, size_t(n)) == real) found = atoi(e->d_name);
  }
  closedir(dir);
  return found;
}

// Waits up to timeout until pid waits on fd for events; whether it came.
inline bool UntilWaitsOn(pid_t pid, int fd, short events, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (WaitsOn(pid, fd, events)) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace hostwait
