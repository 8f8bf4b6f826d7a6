/*
 * Looks up each half of a byte, so 0x3C becomes "3C".
 */
#include "link/hexbyte.h"

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}

Str HexByte(uint8_t value) {
  Str s;
  s.length = 2;
  s.chars[0] = kHexDigits[value >> 4];
  s.chars[1] = kHexDigits[value & 0x0F];
  return s;
}
