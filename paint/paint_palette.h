// The screen palette, shared by the configurator's painted assets and the
// unit panel's picture, with the ramps of shades the artwork picks from.
#pragma once

#include <stdint.h>
#include <array>

namespace paint {

struct Palette {
  std::array<uint8_t, 768> rgb;  // red, green, blue per entry, 0..63 each
};

// Palette entries the artwork uses besides the fixed ones.
uint8_t Grey(int level);        // 0 (black) .. 31 (white)
uint8_t Red(int level);         // 0 (deep) .. 15 (almost white)
uint8_t Blue(int level);        // 0 (darkest) .. 15 (lightest); 3 is the frame blue
uint8_t Navy(int level);        // 0 .. 15, very dark blues
uint8_t PaperShade(int level);  // -16 (darker) .. 15 (lighter); 0 is paper

Palette PaintPalette();

}  // namespace paint
