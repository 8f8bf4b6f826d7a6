// Host keys as a PC keyboard sends them: scan code set 1 make and break
// codes, with the 0xE0 prefix for the keys of the extended keyboard.
#pragma once

#include <SDL2/SDL_scancode.h>
#include <stdint.h>

#include "front/key_set1.h"

namespace hosted {

constexpr int kWindowKeyBytesMax = kKeySet1BytesMax;

// The bytes for key going down (also for each typematic repeat) or up, in
// out; the result is their count, 0 for a key the PC keyboard does not have.
int WindowKeyBytes(SDL_Scancode key, bool down, uint8_t out[kWindowKeyBytesMax]);

}  // namespace hosted
