// Bytes in vrlcfg's messages and scripts, in the programs' own hexadecimal
// (HexByte): "3A" as VRLSCR reads it, "0x3A" as VRLSCR prints it.
#pragma once

#include <stdint.h>
#include <string>
#include "link/hexbyte.h"

namespace vrlcfg {

inline std::string HexPair(uint8_t byte) {
  const Str s = HexByte(byte);
  return {s.chars, s.length};
}

inline std::string HexNumber(uint8_t byte) { return "0x" + HexPair(byte); }

}  // namespace vrlcfg
