// The letter shapes the pictures are painted with: the configurator's own
// 38-glyph font (copied into the atlas and used for the panel lettering and
// the credits), the OK mark, the bold face of the two large buttons and the
// block letters of the logo.
#pragma once

#include "paint/paint_canvas.h"

namespace paint {

constexpr int kGlyphCount = 38;
constexpr int kGlyphWidth = 5;  // four columns of shape, the fifth always paper
constexpr int kGlyphHeight = 6;

// "0".."9" -> 0..9, "A".."Z" -> 10..35, "=" -> 36, "." -> 37, else -1.
int FontIndex(char c);
Bitmap FontGlyph(int index);  // four columns wide, six rows
Bitmap OkMark();              // 17 x 10

// Bold mixed-case face for the large buttons: nine rows, capitals on rows
// 0..6, descenders on 7..8. Null for a character it does not have.
const Bitmap* BoldGlyph(char c);

// Block letters of the logo, seven by nine cells (painted at twice the size).
const Bitmap* LogoGlyph(char c);

}  // namespace paint
