// What travels on the line from a keyboard: scan code set 1's framing. A key
// of the extended keyboard sends 0xE0 before its code; a break code is the
// make code with bit 7 set, after the same prefix.
#pragma once

#include <stdint.h>

namespace line {

constexpr uint8_t ExtendedPrefix = 0xE0;
constexpr uint8_t BreakBit = 0x80;

}  // namespace line
