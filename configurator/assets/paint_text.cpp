#include "configurator/assets/paint_text.h"

#include <cstring>

#include "paint/paint_font.h"

namespace paint {

namespace {

// First and last column holding ink, over all rows.
void InkColumns(const Bitmap& b, int& first, int& last) {
  int w = BitmapWidth(b);
  first = w;
  last = -1;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < b.height; ++y)
      if (BitmapSet(b, x, y)) {
        if (x < first) first = x;
        if (x > last) last = x;
      }
}

}  // namespace

bool PaintFittedText(Canvas& c, const char* text, int xFirst, int xLast, int y, uint8_t colour) {
  int n = int(std::strlen(text));
  int inkWidth = 0, letterGaps = 0, wordGaps = 0;
  bool previousLetter = false;
  for (int i = 0; i < n; ++i) {
    if (text[i] == ' ') {
      if (previousLetter) ++wordGaps;
      previousLetter = false;
      continue;
    }
    int index = FontIndex(text[i]);
    if (index < 0) return false;
    int first, last;
    InkColumns(FontGlyph(index), first, last);
    inkWidth += last - first + 1;
    if (previousLetter) ++letterGaps;
    previousLetter = true;
  }
  int spare = (xLast - xFirst + 1) - inkWidth - letterGaps;
  if (spare < 0 || (wordGaps == 0 && spare != 0) || (wordGaps > 0 && spare % wordGaps != 0)) return false;
  int wordGap = wordGaps > 0 ? spare / wordGaps : 0;

  int x = xFirst;
  previousLetter = false;
  bool spaceBefore = false;
  for (int i = 0; i < n; ++i) {
    if (text[i] == ' ') {
      spaceBefore = previousLetter;
      previousLetter = false;
      continue;
    }
    if (spaceBefore) x += wordGap;
    else if (previousLetter) x += 1;
    spaceBefore = false;
    Bitmap g = FontGlyph(FontIndex(text[i]));
    int first, last;
    InkColumns(g, first, last);
    Blit(c, g, x - first, y, 1, colour);
    x += last - first + 1;
    previousLetter = true;
  }
  return true;
}

int BoldTextWidth(const char* text) {
  int w = 0;
  for (const char* p = text; *p; ++p) {
    const Bitmap* g = BoldGlyph(*p);
    if (!g) continue;
    if (w > 0) w += 1;
    w += BitmapWidth(*g);
  }
  return w;
}

void PaintBoldText(Canvas& c, const char* text, int x, int y, uint8_t colour) {
  for (const char* p = text; *p; ++p) {
    const Bitmap* g = BoldGlyph(*p);
    if (!g) continue;
    Blit(c, *g, x, y, 1, colour);
    x += BitmapWidth(*g) + 1;
  }
}

void PaintCentredLine(Canvas& c, const char* text, int y, int scale, const uint8_t rowColours[6]) {
  // Centre the ink, not the cells: a line may begin or end with a narrow
  // letter such as T or I.
  int n = int(std::strlen(text));
  int first = 0, last = 3, unused;
  if (n > 0 && FontIndex(text[0]) >= 0) InkColumns(FontGlyph(FontIndex(text[0])), first, unused);
  if (n > 0 && FontIndex(text[n - 1]) >= 0) InkColumns(FontGlyph(FontIndex(text[n - 1])), unused, last);
  int inkWidth = ((n - 1) * kGlyphWidth + last - first + 1) * scale;
  int x = (kWidth - inkWidth) / 2 - first * scale;
  for (int i = 0; i < n; ++i, x += kGlyphWidth * scale) {
    int index = FontIndex(text[i]);
    if (index < 0) continue;
    Bitmap g = FontGlyph(index);
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int col = 0; col < 4; ++col)
        if (BitmapSet(g, col, row)) FillRect(c, x + col * scale, y + row * scale, scale, scale, rowColours[row]);
  }
}

}  // namespace paint
