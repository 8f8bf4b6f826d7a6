// What the line's waits learn of the host's lateness, shared by the hosted
// PC and vrlunit. Both end a wait early by the lateness the host showed in
// waking them lately, and look for an answer without sleeping as long as
// answers came late lately; both give spinning up for a while on a host too
// busy for it to gain anything.
#pragma once

#include <stdint.h>

#include <algorithm>

namespace host {

// A lateness kept as it was seen: a later one is taken at once, an earlier
// one moves it by a sixteenth of the difference (it tracks the late end of
// what the host does). The span a wait ends early by, or a look lasts, is
// that lateness plus a margin, within bounds.
class Lateness {
 public:
  static constexpr uint64_t kMarginNs = 10000;
  static constexpr uint64_t kMinNs = 20000;
  static constexpr uint64_t kMaxNs = 300000;
  static constexpr uint64_t kStartNs = 50000;

  uint64_t Span() const { return std::clamp(late_ + kMarginNs, kMinNs, kMaxNs); }
  void Saw(uint64_t lateNs) { late_ = lateNs >= late_ ? lateNs : late_ - (late_ - lateNs) / 16; }
  // Nothing came within the span: the next one is as long as any, to see
  // how late it comes.
  void Missed() { late_ = kMaxNs; }

 private:
  uint64_t late_ = kStartNs;
};

// A spin gains only the host's lateness in waking a sleeper, and only while
// the spinner keeps its processor. On a host busy with other work (more
// runnable processes than processors) a spinner is taken off it for
// milliseconds and then wakes later than a sleeper would: a gap of kGapNs
// between two looks of a spin, or a wake from a wait that ended early this
// late, says so, and the waits then sleep all the way, without ending early
// or looking, for kHoldNs, after which a spin tries again.
class SpinGate {
 public:
  static constexpr uint64_t kGapNs = 500000;
  static constexpr uint64_t kHoldNs = 250000000;

  bool Allowed(uint64_t now) const { return now >= spinAgainAt_; }
  // True, and spinning held off, when the gap from last to now says the
  // host is busy.
  bool BusySeen(uint64_t last, uint64_t now) {
    if (now < last || now - last < kGapNs) return false;
    spinAgainAt_ = now + kHoldNs;
    return true;
  }

 private:
  uint64_t spinAgainAt_ = 0;
};

}  // namespace host
