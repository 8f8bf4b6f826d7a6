// Drives a SimulatedUnit as the 8042 and the PC's programs would, in exact
// machine time, and collects what the unit puts on the line.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "unit/simulated_unit.h"

namespace unittest {

using line::Millisecond;
using line::WireByteTime;
constexpr uint64_t W = WireByteTime;

struct Arrival {
  uint8_t byte;
  uint64_t at;
  bool operator==(const Arrival& o) const { return byte == o.byte && at == o.at; }
};

inline std::vector<uint8_t> BytesOf(const std::vector<Arrival>& a) {
  std::vector<uint8_t> out;
  for (const Arrival& x : a) out.push_back(x.byte);
  return out;
}

// Takes every byte that is due up to until, each at the moment it is due,
// as an 8042 that is always ready would.
inline std::vector<Arrival> Drain(unit::SimulatedUnit& u, uint64_t until) {
  std::vector<Arrival> out;
  for (int guard = 0; guard < 100000; ++guard) {
    uint64_t due = u.NextDue();
    if (due == UINT64_MAX || due > until) return out;
    uint8_t b;
    if (u.Receive(due, b)) {
      out.push_back({b, due});
    } else if (u.NextDue() <= due) {
      ADD_FAILURE() << "NextDue " << due << " names no byte";
      return out;
    }
  }
  ADD_FAILURE() << "the unit never falls silent";
  return out;
}

// Sends bytes as the configurator does: each one only after the answer to the
// one before has come (or after 2000 ms without one). Starts at now, leaves now
// at the time of the last answer; gives every answer.
inline std::vector<Arrival> Converse(unit::SimulatedUnit& u, uint64_t& now, const std::vector<uint8_t>& bytes) {
  std::vector<Arrival> all;
  for (uint8_t b : bytes) {
    u.Send(b, now);
    std::vector<Arrival> got;
    uint64_t limit = now + 2000 * Millisecond;
    while (got.empty()) {
      uint64_t due = u.NextDue();
      if (due > limit) break;
      uint8_t r;
      if (u.Receive(due, r)) got.push_back({r, due});
      now = due;
    }
    if (got.empty()) now = limit;
    all.insert(all.end(), got.begin(), got.end());
  }
  return all;
}

inline std::vector<uint8_t> KeyTableBytes(const std::vector<uint8_t>& keys) {
  std::vector<uint8_t> out = {0xC1, static_cast<uint8_t>(keys.size())};
  out.insert(out.end(), keys.begin(), keys.end());
  return out;
}

}  // namespace unittest
