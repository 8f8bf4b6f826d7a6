// Host keys as set 1 make and break codes.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "front/window_keys.h"

namespace hosted {
namespace {

std::vector<uint8_t> Bytes(SDL_Scancode key, bool down) {
  uint8_t out[kWindowKeyBytesMax];
  int n = WindowKeyBytes(key, down, out);
  return std::vector<uint8_t>(out, out + n);
}

struct KeyCase {
  const char* name;
  SDL_Scancode key;
  std::vector<uint8_t> make, brk;
};

TEST(WindowKeys, MakeAndBreakCodes) {
  const KeyCase cases[] = {
      {"a", SDL_SCANCODE_A, {0x1E}, {0x9E}},
      {"Escape", SDL_SCANCODE_ESCAPE, {0x01}, {0x81}},
      {"F1", SDL_SCANCODE_F1, {0x3B}, {0xBB}},
      {"F12", SDL_SCANCODE_F12, {0x58}, {0xD8}},
      {"Enter", SDL_SCANCODE_RETURN, {0x1C}, {0x9C}},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
      {"Right", SDL_SCANCODE_RIGHT, {0xE0, 0x4D}, {0xE0, 0xCD}},
      {"keypad 6", SDL_SCANCODE_KP_6, {0x4D}, {0xCD}},
      {"Home", SDL_SCANCODE_HOME, {0xE0, 0x47}, {0xE0, 0xC7}},
      {"left Control", SDL_SCANCODE_LCTRL, {0x1D}, {0x9D}},
      {"right Control", SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
      {"right Alt", SDL_SCANCODE_RALT, {0xE0, 0x38}, {0xE0, 0xB8}},
      {"keypad /", SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}, {0xE0, 0xB5}},
      {"keypad *", SDL_SCANCODE_KP_MULTIPLY, {0x37}, {0xB7}},
      {"102nd key", SDL_SCANCODE_NONUSBACKSLASH, {0x56}, {0xD6}},
      {"Print Screen", SDL_SCANCODE_PRINTSCREEN, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
      {"Pause", SDL_SCANCODE_PAUSE, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
      {"F13, not on the keyboard", SDL_SCANCODE_F13, {}, {}},
      {"unknown", SDL_SCANCODE_UNKNOWN, {}, {}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(Bytes(c.key, true), c.make) << c.name;
    EXPECT_EQ(Bytes(c.key, false), c.brk) << c.name;
  }
}

// Over every host key: a break is its make with bit 7 set after the same
// prefix, and no two host keys give the same make code unless they are the
// same PC key (the two backslash positions of US and ISO layouts).
TEST(WindowKeys, EveryKeyBreaksWithBitSevenAndMakesAreDistinct) {
  std::map<std::vector<uint8_t>, int> seen;
  int keys = 0;
  for (int k = 0; k < SDL_NUM_SCANCODES; k++) {
    SDL_Scancode key = SDL_Scancode(k);
    if (key == SDL_SCANCODE_PRINTSCREEN || key == SDL_SCANCODE_PAUSE) continue;
    std::vector<uint8_t> make = Bytes(key, true), brk = Bytes(key, false);
    if (make.empty()) {
      EXPECT_TRUE(brk.empty()) << k;
      continue;
    }
    keys++;
    ASSERT_EQ(make.size(), brk.size()) << k;
    EXPECT_EQ(make.front() == 0xE0, make.size() == 2) << k;
    EXPECT_LT(make.back(), 0x80) << k;
    EXPECT_EQ(brk.back(), make.back() | 0x80) << k;
    if (make.size() == 2) {
      EXPECT_EQ(brk.front(), 0xE0) << k;
    }
    if (seen.count(make)) {
      EXPECT_TRUE(make == std::vector<uint8_t>{0x2B}) << "keys " << seen[make] << " and " << k;
    }
    seen[make] = k;
  }
  // The 101 keys less Print Screen and Pause (tested above), the three
  // Windows keys, the 102nd key, and the ISO layout's second backslash position.
  EXPECT_EQ(keys, 101 - 2 + 3 + 1 + 1);
}

}  // namespace
}  // namespace hosted
