// The hosted PC's real-mode address space: 1 MB plus the 64 KB above it that
// a segment:offset pair can reach.
#pragma once

#include <stdint.h>
#include "pc/pc.h"

namespace hosted {

struct Memory {
  static constexpr uint32_t kSize = 0x110000;
  uint8_t bytes[kSize];

  static uint32_t Linear(pc::Far at) { return (uint32_t(at.segment) << 4) + at.offset; }
  uint8_t* At(pc::Far at) { return bytes + Linear(at); }
  const uint8_t* At(pc::Far at) const { return bytes + Linear(at); }
};

}  // namespace hosted
