// The host's monotonic clock in nanoseconds: what every wait and every
// machine's real time is measured on.
#pragma once

#include <stdint.h>
#include <time.h>

namespace host {

inline uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

}  // namespace host
