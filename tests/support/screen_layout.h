// Where the configurator's main screen puts things, written down for the
// tests once, independently of the configurator's drawing code and the asset
// painter: the 64 cells and their key numbers, the key bounce, the dialog
// panel, and the middle of a region of the hot-spot map. Coordinates are
// picture pixels of the 320 x 200 screen.
#pragma once

#include <stdint.h>

namespace testsupport {

constexpr int kScreenWidth = 320, kScreenHeight = 200;
constexpr int kGlyphWidth = 5, kGlyphHeight = 6;

// Button n (1..64): eight cells a row, 35 pixels apart, rows 13 apart.
constexpr int kCellWidth = 32, kCellHeight = 10;
constexpr int CellLeft(int n) { return 21 + 35 * ((n - 1) % 8); }
constexpr int CellTop(int n) { return 30 + 13 * ((n - 1) / 8); }

// A number drawn right-aligned: the column after its last pixel and its top row.
struct NumberPlace {
  int right, top;
};
constexpr int kNumberWidth = 15;  // three digits
constexpr NumberPlace CellNumber(int n) { return {CellLeft(n) + 30, CellTop(n) + 2}; }
constexpr NumberPlace kBounceNumber{168, 145};

// Whether (x, y) lies in the space of a cell's number or the bounce's.
constexpr bool InNumber(NumberPlace place, int x, int y) {
  return x >= place.right - kNumberWidth && x < place.right && y >= place.top && y < place.top + kGlyphHeight;
}
constexpr bool InAnyNumber(int x, int y) {
  for (int n = 1; n <= 64; ++n) {
    if (InNumber(CellNumber(n), x, y)) return true;
  }
  return InNumber(kBounceNumber, x, y);
}

// Places to click, picture pixels inside each region.
struct ScreenPoint {
  int x, y;
};
constexpr ScreenPoint CellMiddle(int n) { return {CellLeft(n) + 16, CellTop(n) + 5}; }
constexpr ScreenPoint kBounceDown10{111, 148}, kBounceDown1{135, 148}, kBounceValue{159, 148}, kBounceUp1{183, 148},
    kBounceUp10{207, 148}, kProgramButton{200, 178}, kExitButton{270, 178}, kOffEveryButton{160, 195};

// A dialog: the panel's two halves are the atlas's rows 10..79 at (18, 18)
// and (18, 85), the message centred on row 75.
constexpr int kPanelLeft = 18, kPanelTop = 18, kPanelWidth = 282, kPanelHeight = 70, kPanelAtlasTop = 10;
constexpr int kPanelLowerTop = 85, kMessageTop = 75;

// The pixel of a region of the hot-spot map (320 x 200, one code a pixel)
// nearest to the middle of all the region's pixels; false when code has none.
inline bool HotSpotMiddle(const uint8_t* map, uint8_t code, int& x, int& y) {
  long sx = 0, sy = 0, n = 0;
  for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) {
    if (map[i] == code) sx += i % kScreenWidth, sy += i / kScreenWidth, ++n;
  }
  if (n == 0) return false;
  long best = -1;
  for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) {
    if (map[i] != code) continue;
    long dx = i % kScreenWidth - sx / n, dy = i / kScreenWidth - sy / n, d = dx * dx + dy * dy;
    if (best < 0 || d < best) best = d, x = i % kScreenWidth, y = i / kScreenWidth;
  }
  return true;
}

}  // namespace testsupport
