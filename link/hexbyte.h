#pragma once

#include <stdint.h>
#include "runtime/str.h"

// A byte as two upper-case hexadecimal digits, high digit first.
Str HexByte(uint8_t value);
