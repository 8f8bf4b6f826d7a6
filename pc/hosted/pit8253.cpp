#include "pc/hosted/pit8253.h"

namespace hosted {

namespace {
constexpr uint64_t kNsPerSecond = 1000000000ull;
constexpr uint8_t Val(Pit8253::Control c) { return uint8_t(c); }
constexpr uint8_t kModeShift = 1;
constexpr uint8_t kModeAlias = 0x04;  // modes 6 and 7 are 2 and 3
// Below this many nanoseconds since the load (4.3 hours), elapsed time times
// the input clock fits 64 bits and needs no 128-bit division.
constexpr uint64_t kNarrowNs = UINT64_MAX / Pit8253::kInputHz;
}  // namespace

Pit8253::Pit8253(uint64_t now) : start_(now) { ScheduleNextTick(); }

// Clocks counted since the load, the loading clock included: a read just
// after the write shows N-1, never N (an ISA write takes longer than one
// input clock on a PC; host code can be faster than that).
uint64_t Pit8253::Clocks(uint64_t now) const {
  if (now <= start_) return kLoadClocks;
  if (now - start_ < kNarrowNs) return (now - start_) * kInputHz / kNsPerSecond + kLoadClocks;
  unsigned __int128 t = (unsigned __int128)(now - start_) * kInputHz;
  return uint64_t(t / kNsPerSecond) + kLoadClocks;
}

uint64_t Pit8253::TimeOfClock(uint64_t clocks) const {
  // The first machine time at which Clocks() reaches `clocks`.
  if (clocks <= kLoadClocks) return start_;
  unsigned __int128 t = (unsigned __int128)(clocks - kLoadClocks) * kNsPerSecond;
  return start_ + uint64_t((t + kInputHz - 1) / kInputHz);
}

uint16_t Pit8253::Count(uint64_t now) const {
  uint64_t into = Clocks(now) % reload;
  uint32_t value;
  if (mode == uint8_t(Mode::SquareWave)) {
    uint32_t half = reload / 2 ? reload / 2 : 1;
    value = reload - 2 * uint32_t(into % half);
  } else {
    value = reload - uint32_t(into);
  }
  return uint16_t(value);  // 65536 reads as 0
}

uint8_t Pit8253::In(uint16_t port, uint64_t now) {
  if (port != uint16_t(Port::Channel0)) return 0xFF;
  uint16_t value = latched_ ? latch_ : Count(now);
  uint8_t access = access_;
  uint8_t result;
  if (access == Val(Control::AccessLow)) {
    result = uint8_t(value);
    latched_ = false;
  } else if (access == Val(Control::AccessHigh)) {
    result = uint8_t(value >> 8);
    latched_ = false;
  } else {
    result = readHigh_ ? uint8_t(value >> 8) : uint8_t(value);
    if (readHigh_) latched_ = false;
    readHigh_ = !readHigh_;
  }
  return result;
}

void Pit8253::Out(uint16_t port, uint8_t value, uint64_t now) {
  if (port == uint16_t(Port::Control)) {
    if ((value & Val(Control::ChannelMask)) != 0) return;  // channels 1, 2: not modelled
    uint8_t access = value & Val(Control::AccessMask);
    if (access == Val(Control::AccessLatch)) {
      if (!latched_) {
        latched_ = true;
        latch_ = Count(now);
        readHigh_ = false;
      }
      return;
    }
    access_ = access;
    mode = uint8_t((value & Val(Control::ModeMask)) >> kModeShift);
    if (mode > uint8_t(Mode::SquareWave)) mode &= uint8_t(~kModeAlias);
    writeHigh_ = false;
    readHigh_ = false;
    latched_ = false;
    return;
  }
  if (port != uint16_t(Port::Channel0)) return;
  uint32_t count;
  if (access_ == Val(Control::AccessLowHigh)) {
    if (!writeHigh_) {
      lowWritten_ = value;
      writeHigh_ = true;
      return;
    }
    writeHigh_ = false;
    count = uint32_t(lowWritten_) | (uint32_t(value) << 8);
  } else if (access_ == Val(Control::AccessLow)) {
    count = value;
  } else {
    count = uint32_t(value) << 8;
  }
  // The new count starts now; the counter has made its loading clock.
  periodsTaken_ = 0;
  reload = count ? count : 65536;
  start_ = now;
  ScheduleNextTick();
}

// A period's tick comes as the counter leaves the reload value, one input
// clock after showing it, as a PC's interrupt comes only after the reload:
// a latch never sees the fresh count together with the old tick count
// changing under it.
uint32_t Pit8253::TakeTicks(uint64_t now) {
  if (now < nextTickAt_) return 0;
  uint64_t periods = (Clocks(now) - kLoadClocks) / reload;
  uint32_t ticks = uint32_t(periods - periodsTaken_);
  periodsTaken_ = periods;
  ScheduleNextTick();
  return ticks;
}

void Pit8253::ScheduleNextTick() { nextTickAt_ = TimeOfClock((periodsTaken_ + 1) * reload + kLoadClocks); }

}  // namespace hosted
