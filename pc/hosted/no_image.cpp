// The program image of a program that carries no raw blocks.
#include "pc/hosted/program_image.h"

namespace hosted {

const ImageBlock* ProgramImage(int& count) {
  count = 0;
  return nullptr;
}

}  // namespace hosted
