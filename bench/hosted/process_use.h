// What a running process uses, read from /proc while it runs: its CPU time
// from the kernel's per-thread run-time counters (/proc/PID/task/*/schedstat,
// nanoseconds, summed over the threads) and its peak resident memory (VmHWM).
#pragma once

#include <dirent.h>
#include <stdio.h>
#include <sys/types.h>
#include <time.h>

#include <string>

namespace benchsupport {

inline double WallSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline void SleepSeconds(double s) {
  timespec ts{time_t(s), long((s - double(time_t(s))) * 1e9)};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// Seconds on a CPU of all threads of pid so far, or -1 when it is gone.
inline double ProcessCpuSeconds(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  double total = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    FILE* f = fopen((dir + "/" + e->d_name + "/schedstat").c_str(), "r");
    if (!f) continue;
    unsigned long long ns = 0;
    if (fscanf(f, "%llu", &ns) == 1) total += double(ns) * 1e-9;
    fclose(f);
  }
  closedir(d);
  return total;
}

// The share of one core (in %) pid uses over the next `seconds` of wall
// time, or -1 when it is gone.
inline double ProcessCoreShare(pid_t pid, double seconds) {
  double cpu0 = ProcessCpuSeconds(pid), wall0 = WallSeconds();
  SleepSeconds(seconds);
  double cpu1 = ProcessCpuSeconds(pid), wall1 = WallSeconds();
  if (cpu0 < 0 || cpu1 < 0) return -1;
  return 100.0 * (cpu1 - cpu0) / (wall1 - wall0);
}

// Peak resident memory of a running process in MB (VmHWM), -1 when gone.
inline double ProcessPeakMb(pid_t pid) {
  FILE* f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return -1;
  char line[256];
  double mb = -1;
  while (fgets(line, sizeof line, f)) {
    unsigned long kb = 0;
    if (sscanf(line, "VmHWM: %lu kB", &kb) == 1) mb = double(kb) / 1024.0;
  }
  fclose(f);
  return mb;
}

}  // namespace benchsupport
