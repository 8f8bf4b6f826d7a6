// The raw blocks that a DOS executable carries after its code and data
// (pc::Block order). Every hosted executable links exactly one definition of
// ProgramImage: the configurator's assets, or none for the console tools.
#pragma once

#include <stdint.h>

namespace hosted {

struct ImageBlock {
  const uint8_t* data;
  uint32_t size;
};

const ImageBlock* ProgramImage(int& count);

}  // namespace hosted
