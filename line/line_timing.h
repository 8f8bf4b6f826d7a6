// Times of the keyboard line, as both of its ends meet them.
//
// A PS/2 frame is 11 bits (start, 8 data bits, odd parity, stop) clocked by
// the device at 10-16.7 kHz; at 12.5 kHz one byte takes 880 us either way.
// The far end cannot act on a byte from the PC before its frame has ended, and
// its answer then takes a frame of its own.
#pragma once

#include <stdint.h>

namespace line {

constexpr uint64_t Microsecond = 1000;  // machine time is in nanoseconds
constexpr uint64_t Millisecond = 1000 * Microsecond;

constexpr uint64_t LineClockHz = 12500;
constexpr uint64_t FrameBits = 11;
// One byte on the wire, in either direction.
constexpr uint64_t WireByteTime = FrameBits * 1000000000ull / LineClockHz;  // 880 us
static_assert(WireByteTime == 880 * Microsecond, "11 bits at 12.5 kHz");
// The soonest the far end's answer to a byte can have come in, from the
// moment the PC sent it: the byte's frame, then the answer's.
constexpr uint64_t AnswerTime = 2 * WireByteTime;

}  // namespace line
