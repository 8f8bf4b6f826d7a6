// The PS/2 host side of the board: it takes the device's frames into one
// queue and clocks bytes from the other out to the device.
//
// Rules, as the PC's own keyboard port keeps them:
// - a frame from the device with a bad start, parity or stop bit, or one that
//   stops half way for more than FrameStallMs, is dropped: no byte is made up;
// - a byte to the device that it does not start clocking in within
//   SendWaitMs, or does not acknowledge, is dropped;
// - while the queue toward the serial side is full, the clock is held low so
//   the device keeps its bytes (it waits, as behind a busy PC).
#pragma once

#include <stdint.h>
#include "firmware/bridge/ring.h"

namespace bridge {

constexpr uint16_t SendWaitMs = 15;   // the device starts clocking a host's byte within 15 ms
constexpr uint16_t FrameStallMs = 2;  // a started frame ends within 2 ms (11 bits at 10 kHz: 1.1 ms)
// The clock is held this long before a request to send (at least 100 us).
constexpr uint16_t InhibitUs = 120;

using Queue = Ring<64>;

struct Counts {
  uint16_t fromDevice;     // frames taken
  uint16_t badFrames;      // frames dropped for a bad start, parity or stop bit
  uint16_t stalledFrames;  // frames that stopped half way
  uint16_t toDevice;       // bytes the device acknowledged
  uint16_t notClocked;     // bytes dropped: the device never clocked them in
  uint16_t notAcked;       // bytes dropped: clocked in, not acknowledged
};

void Ps2Start(Queue& toSerial);
// Called again and again from the main loop: starts and ends sends, times out
// stalled frames, lets the clock go when the queue toward the serial side has
// room again. Takes the next byte from toDevice when the line is free.
void Ps2Poll(Queue& toDevice);
const volatile Counts& Ps2Counts();

}  // namespace bridge
