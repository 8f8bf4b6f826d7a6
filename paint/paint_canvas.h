// The painter's drawing surface and its few primitives. A canvas is one
// 320 x 200 frame of palette indexes; everything the three pictures show is
// built from filled rectangles, lines, bevels, pills and bitmap blits.
#pragma once

#include <stdint.h>
#include <array>

namespace paint {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Canvas {
  std::array<uint8_t, kWidth * kHeight> pixels;
};

// Colours with a fixed meaning on the pictures.
enum Colour : uint8_t {
  kBlack = 0x00,
  kWhite = 0x0F,        // letters of the credits panel
  kInk = 0x4C,          // 76
  kFrameBlue = 0x63,    // 99
  kPaper = 0xC0,        // 192
  kButtonWhite = 0xF5,  // 245: words on the two large buttons
};

// A bitmap given as rows of text, 'X' (or any non-'.' non-' ') set.
struct Bitmap {
  const char* const* rows;
  int height;
};

int BitmapWidth(const Bitmap& b);
bool BitmapSet(const Bitmap& b, int x, int y);  // false outside

void CanvasFill(Canvas& c, uint8_t colour);
void PutPixel(Canvas& c, int x, int y, uint8_t colour);  // clipped
uint8_t GetPixel(const Canvas& c, int x, int y);
void FillRect(Canvas& c, int x, int y, int w, int h, uint8_t colour);
void HLine(Canvas& c, int x0, int x1, int y, uint8_t colour);  // both ends included
void VLine(Canvas& c, int x, int y0, int y1, uint8_t colour);

// A raised or recessed border of `depth` rings around the rectangle, drawn
// inwards from its outer edge: ring i uses topLeft[i] on the top and left and
// bottomRight[i] on the bottom and right, meeting on the diagonal at the corners.
void Bevel(Canvas& c, int x, int y, int w, int h, int depth, const uint8_t* topLeft, const uint8_t* bottomRight);

// A w x h rectangle with corners cut by `cut` pixels in a staircase: row k
// (k < cut) from the top or bottom loses cut - k pixels at each end.
bool PillCovers(int w, int h, int cut, int dx, int dy);
void FillPill(Canvas& c, int x, int y, int w, int h, int cut, uint8_t colour);

// Sets colour where the bitmap is set, scaled by `scale`, leaving the rest.
void Blit(Canvas& c, const Bitmap& b, int x, int y, int scale, uint8_t colour);
// Writes the whole bitmap cell: set pixels `on`, clear pixels `off`.
void BlitCell(Canvas& c, const Bitmap& b, int x, int y, uint8_t on, uint8_t off);

}  // namespace paint
