// The board: an ATmega328P at 16 MHz (an Arduino Uno or Nano), its PS/2 pins
// and its serial rate.
//
//   PS/2 clock  PD2 (Arduino D2, INT0: its falling edges clock the bits)
//   PS/2 data   PD3 (Arduino D3)
//   serial      PD0/PD1, the board's USB-serial chip, 38400 bit/s 8N1
//
// Both PS/2 lines are open-collector: a pin is an input (released, pulled
// high by the device's or the board's pull-up) or an output low.
#pragma once

#include <stdint.h>
#include "line/bridge_serial.h"

namespace bridge {

constexpr uint32_t CpuHz = 16000000;
// The rate the hosted line sets its tty to: every USB-serial chip has 38400,
// and 16 MHz makes it within 0.2 % (U2X, UBRR 51).
constexpr uint32_t SerialRate = line::BridgeSerialRate;
constexpr uint16_t SerialDivisor = static_cast<uint16_t>(CpuHz / (8 * SerialRate) - 1);  // U2X
static_assert(SerialDivisor == 51, "38400 bit/s at 16 MHz");

constexpr uint8_t ClockBit = 2;  // PD2
constexpr uint8_t DataBit = 3;   // PD3

// Timer 1 runs free at CpuHz / 64: one tick is 4 us, and it wraps every 262 ms,
// far beyond the longest wait measured with it.
constexpr uint16_t TicksPerMs = 250;

}  // namespace bridge
