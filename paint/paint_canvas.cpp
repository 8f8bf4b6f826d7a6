/*
 * Draws shapes and text bitmaps into a frame of palette indexes. Lines, rectangles, bevels, pills
 * and blits all write through PutPixel, which drops points outside the frame, so a shape may hang
 * over an edge. The blits take their width from BitmapWidth and ask BitmapSet about each cell, so
 * rows of unequal length are allowed.
 */
#include "paint/paint_canvas.h"

#include <cstring>

namespace paint {

int BitmapWidth(const Bitmap& b) {
  int w = 0;
  for (int y = 0; y < b.height; ++y) {
    int n = int(std::strlen(b.rows[y]));
    if (n > w) w = n;
  }
  return w;
}

// A row that ends early reads as clear from there on, so "" stands for a blank row. A row must
// never be null, because strlen reads it.
bool BitmapSet(const Bitmap& b, int x, int y) {
  if (y < 0 || y >= b.height || x < 0) return false;
  const char* row = b.rows[y];
  if (x >= int(std::strlen(row))) return false;
  return row[x] != '.' && row[x] != ' ';
}

void CanvasFill(Canvas& c, uint8_t colour) { c.pixels.fill(colour); }

void PutPixel(Canvas& c, int x, int y, uint8_t colour) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
  c.pixels[y * kWidth + x] = colour;
}

// Has no range check, unlike PutPixel: x must be 0..319 and y 0..199.
uint8_t GetPixel(const Canvas& c, int x, int y) { return c.pixels[y * kWidth + x]; }

void FillRect(Canvas& c, int x, int y, int w, int h, uint8_t colour) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) PutPixel(c, i, j, colour);
}

void HLine(Canvas& c, int x0, int x1, int y, uint8_t colour) {
  for (int x = x0; x <= x1; ++x) PutPixel(c, x, y, colour);
}

void VLine(Canvas& c, int x, int y0, int y1, uint8_t colour) {
  for (int y = y0; y <= y1; ++y) PutPixel(c, x, y, colour);
}

void Bevel(Canvas& c, int x, int y, int w, int h, int depth, const uint8_t* topLeft, const uint8_t* bottomRight) {
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      int fromLeft = i, fromTop = j, fromRight = w - 1 - i, fromBottom = h - 1 - j;
      int nearTopLeft = fromLeft < fromTop ? fromLeft : fromTop;
      int nearBottomRight = fromRight < fromBottom ? fromRight : fromBottom;
      // The ring is the distance to the nearest side. With w = 10 and h = 6, pixel (1, 3) is 1
      // from the left and 2 from the bottom, so it gets topLeft[1]. Both colour arrays need at
      // least depth entries.
      int ring = nearTopLeft < nearBottomRight ? nearTopLeft : nearBottomRight;
      if (ring >= depth) continue;
      // At the top-right and bottom-left corners the two sides meet on the
      // diagonal; the top-left side takes the pixel when it is strictly nearer.
      PutPixel(c, x + i, y + j, nearTopLeft < nearBottomRight ? topLeft[ring] : bottomRight[ring]);
    }
  }
}

bool PillCovers(int w, int h, int cut, int dx, int dy) {
  if (dx < 0 || dy < 0 || dx >= w || dy >= h) return false;
  // With h = 10 and cut = 3, row 1 lies 1 from the edge and loses 2 pixels at each end.
  int fromEdge = dy < h - 1 - dy ? dy : h - 1 - dy;
  int lose = fromEdge < cut ? cut - fromEdge : 0;
  return dx >= lose && dx < w - lose;
}

void FillPill(Canvas& c, int x, int y, int w, int h, int cut, uint8_t colour) {
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      if (PillCovers(w, h, cut, i, j)) PutPixel(c, x + i, y + j, colour);
}

void Blit(Canvas& c, const Bitmap& b, int x, int y, int scale, uint8_t colour) {
  int w = BitmapWidth(b);
  // Each target pixel is divided back to its source cell: at scale 2, columns 6 and 7 both read
  // cell 3.
  for (int j = 0; j < b.height * scale; ++j)
    for (int i = 0; i < w * scale; ++i)
      if (BitmapSet(b, i / scale, j / scale)) PutPixel(c, x + i, y + j, colour);
}

void BlitCell(Canvas& c, const Bitmap& b, int x, int y, uint8_t on, uint8_t off) {
  int w = BitmapWidth(b);
  for (int j = 0; j < b.height; ++j)
    for (int i = 0; i < w; ++i) PutPixel(c, x + i, y + j, BitmapSet(b, i, j) ? on : off);
}

}  // namespace paint
