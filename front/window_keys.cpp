// SDL's scancodes are the USB HID keyboard usages, the key table's own key.
#include "front/window_keys.h"

namespace hosted {

static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_ESCAPE == 0x29 && SDL_SCANCODE_F1 == 0x3A &&
                  SDL_SCANCODE_PRINTSCREEN == 0x46 && SDL_SCANCODE_PAUSE == 0x48 && SDL_SCANCODE_KP_ENTER == 0x58 &&
                  SDL_SCANCODE_NONUSBACKSLASH == 0x64 && SDL_SCANCODE_APPLICATION == 0x65 &&
                  SDL_SCANCODE_LCTRL == 0xE0 && SDL_SCANCODE_RGUI == 0xE7,
              "SDL scancodes are USB HID usages");

int WindowKeyBytes(SDL_Scancode key, bool down, uint8_t out[kWindowKeyBytesMax]) {
  if (key < 0 || key > 0xFFFF) return 0;
  return KeySet1Bytes(KeySet1ByUsage(uint16_t(key)), down, out);
}

}  // namespace hosted
