// Times of the keyboard line as the unit meets them.
//
// A PS/2 frame is 11 bits (start, 8 data bits, odd parity, stop) clocked by
// the device at 10-16.7 kHz; at 12.5 kHz one byte takes 880 us either way.
// The unit cannot act on a byte from the PC before its frame has ended, and
// its answer then takes a frame of its own.
#pragma once

#include <stdint.h>

namespace unit {

constexpr uint64_t Microsecond = 1000;  // machine time is in nanoseconds
constexpr uint64_t Millisecond = 1000 * Microsecond;

constexpr uint64_t LineClockHz = 12500;
constexpr uint64_t FrameBits = 11;
// One byte on the wire, in either direction.
constexpr uint64_t WireByteTime = FrameBits * 1000000000ull / LineClockHz;  // 880 us
static_assert(WireByteTime == 880 * Microsecond, "11 bits at 12.5 kHz");

// An exchange whose next byte does not come within this time is abandoned:
// the PC waits at most 2000 ms for an echo and gives up, so a byte after a
// long silence starts afresh instead of landing inside a dead exchange. The
// PC sends the next byte of an exchange within a couple of milliseconds of
// the echo, so 100 ms leaves a wide margin either way.
constexpr uint64_t ExchangeStall = 100 * Millisecond;

}  // namespace unit
