// Bytes as hexadecimal text and back, as the programs write and read them.
#pragma once

#include <stdint.h>
#include "runtime/str.h"

// A byte as two upper-case hexadecimal digits, high digit first.
Str HexByte(uint8_t value);

// The value of a hexadecimal digit of either case, -1 for any other character.
inline int8_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return int8_t(c - '0');
  if (c >= 'A' && c <= 'F') return int8_t(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return int8_t(c - 'a' + 10);
  return -1;
}
