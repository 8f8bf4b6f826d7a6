// The hot-spot map: the code of every clickable place, its corners, and the
// match between the map's regions and what the background draws.
#include <array>

#include "tests/configurator/assets/assets_fixture.h"

namespace assets_test {
namespace {

struct Point {
  int x, y;
  uint8_t code;
};

TEST_F(AssetsTest, HotspotPointsHoldTheirCodes) {
  const Point points[] = {
      {21, 30, 0xF5},   {22, 30, 0xE2},   {21, 31, 0xE2},   {22, 31, 0x01},  // button 1, top left
      {52, 30, 0xF5},   {51, 30, 0xE2},   {52, 31, 0xE2},   {51, 31, 0x01},  // top right
      {21, 39, 0xF5},   {22, 39, 0xE3},   {21, 38, 0xE3},   {22, 38, 0x01},  // bottom left
      {52, 39, 0xF5},   {51, 39, 0xE3},   {52, 38, 0xE3},                    // bottom right
      {21, 35, 0x01},   {0, 0, 0xF5},     {160, 100, 0xF5}, {319, 199, 0xF5}, {53, 35, 0xF5},   {56, 35, 0x02},
      {37, 40, 0xF5},   {37, 43, 0x09},  // gaps between cells
      {171, 171, 0xF5}, {234, 185, 0xF5}, {234, 171, 0xF5}, {171, 185, 0xF5}, {172, 171, 0x45}, {171, 172, 0x45},
      {233, 185, 0x45}, {200, 178, 0x45}, {241, 171, 0xF5}, {304, 185, 0xF5}, {242, 171, 0x46}, {270, 178, 0x46},
      {235, 178, 0xF5}, {240, 178, 0xF5}, {101, 143, 0xF5}, {102, 143, 0xE2}, {103, 143, 0x41}, {111, 148, 0x41},
      {121, 152, 0xF5}, {120, 152, 0xE3}, {121, 151, 0xE3}, {135, 148, 0x42}, {159, 148, 0x00}, {183, 148, 0x43},
      {207, 148, 0x44}, {122, 148, 0xF5}, {170, 148, 0xF5}, {148, 148, 0xF5},
  };
  for (const Point& p : points) EXPECT_EQ(At(a.hotspots, p.x, p.y), p.code) << p.x << "," << p.y;
}

TEST_F(AssetsTest, EveryCellHoldsItsButtonNumberAtItsMiddle) {
  for (int n = 1; n <= 64; ++n) EXPECT_EQ(At(a.hotspots, CellLeft(n) + 16, CellTop(n) + 5), n) << "button " << n;
}

struct Control {
  const char* name;
  int x, y, w, h;
  uint8_t code;
  bool cornerCodes;  // rounded: corner pixel 0xF5, its neighbours 0xE2/0xE3
};

std::array<Control, 71> AllControls() {
  std::array<Control, 71> all{};
  for (int n = 1; n <= 64; ++n) all[n - 1] = Control{"cell", CellLeft(n), CellTop(n), 32, 10, uint8_t(n), true};
  const int lefts[5] = {101, 125, 149, 173, 197};
  const uint8_t codes[5] = {0x41, 0x42, 0x00, 0x43, 0x44};
  for (int k = 0; k < 5; ++k) all[64 + k] = Control{"bounce", lefts[k], 143, 21, 10, codes[k], true};
  all[69] = Control{"Program", 171, 171, 64, 15, 0x45, false};
  all[70] = Control{"Exit", 241, 171, 64, 15, 0x46, false};
  return all;
}

uint8_t ExpectedInside(const Control& c, int dx, int dy) {
  bool leftEdge = dx == 0, rightEdge = dx == c.w - 1, top = dy == 0, bottom = dy == c.h - 1;
  if ((leftEdge || rightEdge) && (top || bottom)) return 0xF5;
  if (!c.cornerCodes) return c.code;
  bool nextToLeftOrRight = dx == 1 || dx == c.w - 2;
  bool nextToTopOrBottom = dy == 1 || dy == c.h - 2;
  if ((top || bottom) && nextToLeftOrRight) return top ? 0xE2 : 0xE3;
  if ((leftEdge || rightEdge) && nextToTopOrBottom) return dy == 1 ? 0xE2 : 0xE3;
  return c.code;
}

TEST_F(AssetsTest, EveryControlCarriesItsCodeWithCutCorners) {
  for (const Control& c : AllControls()) {
    int carrying = 0;
    for (int dy = 0; dy < c.h; ++dy)
      for (int dx = 0; dx < c.w; ++dx) {
        uint8_t got = At(a.hotspots, c.x + dx, c.y + dy);
        EXPECT_EQ(got, ExpectedInside(c, dx, dy)) << c.name << " " << int(c.code) << " at +" << dx << ",+" << dy;
        carrying += got == c.code;
      }
    int expected = c.cornerCodes ? c.w * c.h - 12 : c.w * c.h - 4;
    EXPECT_EQ(carrying, expected) << c.name << " " << int(c.code);
  }
}

// Counting over the whole map shows that no code stands outside its own
// control and that everything else is 0xF5: 308 of 320 pixels per cell, 198
// of 210 per bounce control, the large buttons less their four corners.
TEST_F(AssetsTest, CodesOccurNowhereElse) {
  std::array<int, 256> count{};
  for (int i = 0; i < kW * kH; ++i) ++count[a.hotspots[i]];
  for (int n = 1; n <= 64; ++n) EXPECT_EQ(count[n], 308) << "button " << n;
  for (uint8_t code : {0x41, 0x42, 0x00, 0x43, 0x44}) EXPECT_EQ(count[code], 198) << int(code);
  EXPECT_EQ(count[0x45], 64 * 15 - 4);
  EXPECT_EQ(count[0x46], 64 * 15 - 4);
  EXPECT_EQ(count[0xE2], 69 * 4);
  EXPECT_EQ(count[0xE3], 69 * 4);
  int controls = 64 * 320 + 5 * 210 + 2 * 64 * 15;
  EXPECT_EQ(count[0xF5], kW * kH - controls + 69 * 4 + 2 * 4);
}

TEST_F(AssetsTest, LogoAreaAnswersNothing) {
  for (int y = 170; y <= 189; ++y)
    for (int x = 14; x <= 142; ++x) ASSERT_EQ(At(a.hotspots, x, y), 0xF5) << x << "," << y;
}

// The map's rounded regions lie exactly over what the background draws:
// ink touches each side of the cell box and every corner pixel the map
// leaves out is paper in the picture.
TEST_F(AssetsTest, CellAndPillRegionsMatchTheirDrawing) {
  for (const Control& c : AllControls()) {
    if (!c.cornerCodes) continue;
    int inkLeft = kW, inkRight = -1, inkTop = kH, inkBottom = -1;
    for (int y = c.y - 1; y <= c.y + c.h; ++y)
      for (int x = c.x - 1; x <= c.x + c.w; ++x) {
        if (At(a.background, x, y) != kInk) continue;
        if (x < inkLeft) inkLeft = x;
        if (x > inkRight) inkRight = x;
        if (y < inkTop) inkTop = y;
        if (y > inkBottom) inkBottom = y;
      }
    EXPECT_EQ(inkLeft, c.x) << c.name << " " << int(c.code);
    EXPECT_EQ(inkRight, c.x + c.w - 1) << c.name << " " << int(c.code);
    EXPECT_EQ(inkTop, c.y) << c.name << " " << int(c.code);
    EXPECT_EQ(inkBottom, c.y + c.h - 1) << c.name << " " << int(c.code);
    for (int x : {c.x, c.x + c.w - 1})
      for (int y : {c.y, c.y + c.h - 1})
        EXPECT_EQ(At(a.background, x, y), kPaper) << c.name << " corner " << x << "," << y;
  }
}

}  // namespace
}  // namespace assets_test
