// Lettering on the pictures, built from the shapes of paint_font.
#pragma once

#include <stdint.h>

#include "paint/paint_canvas.h"

namespace paint {

// Capitals of the configurator's font set proportionally (one pixel between
// letters) so that the ink spans exactly xFirst..xLast; the spaces between
// words share what is left. Returns false if the text cannot fit that way.
bool PaintFittedText(Canvas& c, const char* text, int xFirst, int xLast, int y, uint8_t colour);

// The bold face of the large buttons, one pixel between letters.
int BoldTextWidth(const char* text);
void PaintBoldText(Canvas& c, const char* text, int x, int y, uint8_t colour);

// A line of the font at `scale`, centred on the screen's width; each glyph
// row r (0..5) is painted in rowColours[r].
void PaintCentredLine(Canvas& c, const char* text, int y, int scale, const uint8_t rowColours[6]);

}  // namespace paint
