// The serial side of the bridge board (firmware/bridge): a USB-serial port
// that carries the keyboard line's bytes, byte for byte, at this rate, 8N1.
// The firmware sets its UART to it, and the hosted line sets a tty to it.
#pragma once

#include <stdint.h>

namespace line {

// 38400 bit/s: a byte takes 260 us, under the 0.66 ms of the line's fastest
// frame, so the serial side never holds the line back.
constexpr uint32_t BridgeSerialRate = 38400;

}  // namespace line
