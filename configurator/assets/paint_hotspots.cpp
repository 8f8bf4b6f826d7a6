// The hot-spot map: the code of every place of the main screen that answers
// a click, laid over the same places the background draws.
#include "configurator/assets/paint_assets.h"
#include "configurator/assets/paint_layout.h"

namespace paint {

namespace {

// A rounded control: its code everywhere but at the corners, where the
// corner pixel itself answers nothing and its two neighbours along the
// edges carry the corner codes.
void RoundedRegion(Canvas& c, int x, int y, int w, int h, uint8_t code) {
  FillRect(c, x, y, w, h, code);
  int right = x + w - 1, bottom = y + h - 1;
  for (int cx : {x, right}) {
    int inward = cx == x ? 1 : -1;
    PutPixel(c, cx, y, kNoCode);
    PutPixel(c, cx + inward, y, kTopCorner);
    PutPixel(c, cx, y + 1, kTopCorner);
    PutPixel(c, cx, bottom, kNoCode);
    PutPixel(c, cx + inward, bottom, kBottomCorner);
    PutPixel(c, cx, bottom - 1, kBottomCorner);
  }
}

}  // namespace

void PaintHotspots(Canvas& c) {
  CanvasFill(c, kNoCode);
  for (int n = 1; n <= kButtons; ++n) RoundedRegion(c, CellLeft(n), CellTop(n), kCellWidth, kCellHeight, uint8_t(n));
  for (const PillPlace& p : kPills) RoundedRegion(c, p.left, kPillTop, kPillWidth, kPillHeight, p.code);
  for (const ButtonPlace& b : kLargeButtons) {
    FillRect(c, b.left, b.top, b.width, b.height, b.code);
    int right = b.left + b.width - 1, bottom = b.top + b.height - 1;
    for (int x : {b.left, right})
      for (int y : {b.top, bottom}) PutPixel(c, x, y, kNoCode);
  }
}

}  // namespace paint
