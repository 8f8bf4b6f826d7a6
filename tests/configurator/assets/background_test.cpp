// The background picture: frame, panel well, lettering, cells, bounce
// controls, logo and the two large buttons.
#include <cstdlib>
#include <string>

#include "tests/configurator/assets/assets_fixture.h"

namespace assets_test {
namespace {

// ---- cells ----------------------------------------------------------------

// The 32 x 10 picture of the cell of button n, from the cell's drawing rules:
// 'X' ink, '.' paper.
std::string ExpectedCell(int n) {
  std::string cell(32 * 10, '.');
  auto ink = [&](int x0, int x1, int row) {
    for (int x = x0; x <= x1; ++x) cell[row * 32 + x] = 'X';
  };
  for (int row : {0, 9}) ink(2, 29, row);
  for (int row : {1, 8}) {
    ink(1, 11, row);
    ink(30, 30, row);
  }
  for (int row = 2; row <= 7; ++row) {
    ink(0, 12, row);
    ink(31, 31, row);
  }
  // The number in paper inside the label block: units at 7, tens at 2.
  auto digit = [&](int d, int left) {
    for (int row = 0; row < 6; ++row)
      for (int col = 0; col < 4; ++col)
        if (kFont[d].rows[row][col] == 'X') cell[(2 + row) * 32 + left + col] = '.';
  };
  digit(n % 10, 7);
  if (n >= 10) digit(n / 10, 2);
  return cell;
}

TEST_F(AssetsTest, EveryCellIsDrawnToItsPatternWithItsNumber) {
  for (int n = 1; n <= 64; ++n) {
    std::string want = ExpectedCell(n), got(32 * 10, '?');
    for (int row = 0; row < 10; ++row)
      for (int col = 0; col < 32; ++col) {
        uint8_t c = At(a.background, CellLeft(n) + col, CellTop(n) + row);
        got[row * 32 + col] = c == kInk ? 'X' : c == kPaper ? '.' : '?';
      }
    for (int row = 0; row < 10; ++row)
      EXPECT_EQ(got.substr(row * 32, 32), want.substr(row * 32, 32)) << "button " << n << " row " << row;
  }
}

TEST_F(AssetsTest, KeyNumberAreasArePaper) {
  for (int n = 1; n <= 64; ++n)
    for (int y = CellTop(n) + 2; y <= CellTop(n) + 7; ++y)
      for (int x = CellLeft(n) + 13; x <= CellLeft(n) + 30; ++x)
        ASSERT_EQ(At(a.background, x, y), kPaper) << "button " << n << " at " << x << "," << y;
}

// ---- bounce controls --------------------------------------------------------

bool PillShape(int dx, int dy) {
  if (dy < 0 || dy > 9) return false;
  if (dy == 0 || dy == 9) return dx >= 2 && dx <= 18;
  if (dy == 1 || dy == 8) return dx >= 1 && dx <= 19;
  return dx >= 0 && dx <= 20;
}

struct Pill {
  int left;
  int arrowheads;  // 0 for the value box
  bool pointsLeft;
};

const Pill kPills[] = {{101, 2, true}, {125, 1, true}, {149, 0, false}, {173, 1, false}, {197, 2, false}};

TEST_F(AssetsTest, BouncePillsHaveTheirShapeOnPaper) {
  for (const Pill& p : kPills) {
    for (int dy = -1; dy <= 10; ++dy)
      for (int dx = -1; dx <= 21; ++dx) {
        uint8_t c = At(a.background, p.left + dx, 143 + dy);
        if (!PillShape(dx, dy)) {
          EXPECT_EQ(c, kPaper) << "around pill " << p.left << " at " << dx << "," << dy;
        } else if (p.arrowheads == 0) {
          bool border =
              !PillShape(dx - 1, dy) || !PillShape(dx + 1, dy) || !PillShape(dx, dy - 1) || !PillShape(dx, dy + 1);
          EXPECT_EQ(c, border ? kInk : kPaper) << "value box at " << dx << "," << dy;
        } else {
          EXPECT_TRUE(c == kInk || c == kPaper) << "pill " << p.left << " at " << dx << "," << dy;
        }
      }
  }
}

TEST_F(AssetsTest, ValueBoxInsideIsPaper) {
  for (int y = 145; y <= 150; ++y)
    for (int x = 150; x <= 168; ++x) EXPECT_EQ(At(a.background, x, y), kPaper) << x << "," << y;
  for (int y : {144, 151})
    for (int x = 151; x <= 167; ++x) EXPECT_EQ(At(a.background, x, y), kPaper) << x << "," << y;
}

// Arrowheads are paper inside filled pills: count the separate heads along a
// row near the top, and tell the direction by where the head is widest.
TEST_F(AssetsTest, StepControlsCarryArrowheadsPointingTheirWay) {
  for (const Pill& p : kPills) {
    if (p.arrowheads == 0) continue;
    int paperFirst = 21, paperLast = -1, runs = 0;
    for (int dy = 1; dy <= 8; ++dy) {
      bool inRun = false;
      int rowRuns = 0;
      for (int dx = 0; dx <= 20; ++dx) {
        bool paper = PillShape(dx, dy) && At(a.background, p.left + dx, 143 + dy) == kPaper;
        if (paper && !inRun) ++rowRuns;
        inRun = paper;
        if (paper) {
          if (dx < paperFirst) paperFirst = dx;
          if (dx > paperLast) paperLast = dx;
        }
      }
      if (rowRuns > runs) runs = rowRuns;
    }
    EXPECT_EQ(runs, p.arrowheads) << "pill " << p.left;
    ASSERT_GE(paperLast, paperFirst) << "pill " << p.left << " shows no arrow";
    // The heads sit in the middle of the pill, one pixel either way.
    EXPECT_LE(std::abs(paperFirst - (20 - paperLast)), 1) << "pill " << p.left;
    // Count the paper pixels of the first and the last arrow column: the
    // tip is the thin end.
    int firstColumn = 0, lastColumn = 0;
    for (int dy = 0; dy < 10; ++dy) {
      firstColumn += At(a.background, p.left + paperFirst, 143 + dy) == kPaper;
      lastColumn += At(a.background, p.left + paperLast, 143 + dy) == kPaper;
    }
    if (p.pointsLeft) EXPECT_LT(firstColumn, lastColumn) << "pill " << p.left;
    else EXPECT_GT(firstColumn, lastColumn) << "pill " << p.left;
  }
}

// ---- lettering --------------------------------------------------------------

// Reads ink lettering of the font between x0 and x1 on rows y..y+5: letters
// are runs of columns holding ink, a wider gap is a space.
std::string ReadLettering(const uint8_t* frame, int x0, int x1, int y) {
  std::string text;
  int x = x0, gap = 0;
  while (x <= x1) {
    auto inkColumn = [&](int cx) {
      for (int r = 0; r < 6; ++r)
        if (At(frame, cx, y + r) == kInk) return true;
      return false;
    };
    if (!inkColumn(x)) {
      ++gap;
      ++x;
      continue;
    }
    int start = x;
    while (x <= x1 && inkColumn(x)) ++x;
    if (!text.empty() && gap >= 2) text += ' ';
    gap = 0;
    char found = '?';
    for (const GlyphRows& g : kFont) {
      int first = 4, last = -1;
      for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 4; ++c)
          if (g.rows[r][c] == 'X') {
            if (c < first) first = c;
            if (c > last) last = c;
          }
      if (last - first + 1 != x - start) continue;
      bool same = true;
      for (int r = 0; r < 6 && same; ++r)
        for (int c = first; c <= last && same; ++c)
          same = (g.rows[r][c] == 'X') == (At(frame, start + c - first, y + r) == kInk);
      if (same) {
        found = g.c;
        break;
      }
    }
    text += found;
  }
  return text;
}

struct Lettering {
  const char* text;
  int x0, x1, y;
};

TEST_F(AssetsTest, TitleAndLabelAreLetteredInTheFontStyleAtTheirPlaces) {
  const Lettering letterings[] = {{"KEY ASSIGNMENT", 127, 191, 21}, {"KEY BOUNCE", 136, 181, 134}};
  for (const Lettering& l : letterings) {
    EXPECT_EQ(ReadLettering(a.background, l.x0, l.x1, l.y), l.text);
    // Ink reaches both ends of the place, nothing beyond it on those rows,
    // and the rows above and below are clear.
    bool left = false, right = false;
    for (int r = 0; r < 6; ++r) {
      left |= At(a.background, l.x0, l.y + r) == kInk;
      right |= At(a.background, l.x1, l.y + r) == kInk;
      EXPECT_EQ(At(a.background, l.x0 - 1, l.y + r), kPaper) << l.text;
      EXPECT_EQ(At(a.background, l.x1 + 1, l.y + r), kPaper) << l.text;
    }
    EXPECT_TRUE(left && right) << l.text;
    for (int x = l.x0; x <= l.x1; ++x) {
      EXPECT_EQ(At(a.background, x, l.y - 1), kPaper) << l.text;
      EXPECT_EQ(At(a.background, x, l.y + 6), kPaper) << l.text;
    }
  }
}

// ---- frame and panel ----------------------------------------------------------

TEST_F(AssetsTest, PanelFaceHoldsOnlyPaperAndInk) {
  for (int y = 18; y <= 155; ++y)
    for (int x = 18; x <= 300; ++x) {
      uint8_t c = At(a.background, x, y);
      ASSERT_TRUE(c == kPaper || c == kInk) << x << "," << y << " holds " << int(c);
    }
}

TEST_F(AssetsTest, PanelWellHasABlackRimAndARecessedBorder) {
  for (int x = 17; x <= 301; ++x) {
    EXPECT_EQ(At(a.background, x, 17), kBlack) << x;
    EXPECT_EQ(At(a.background, x, 156), kBlack) << x;
  }
  for (int y = 17; y <= 156; ++y) {
    EXPECT_EQ(At(a.background, 17, y), kBlack) << y;
    EXPECT_EQ(At(a.background, 301, y), kBlack) << y;
  }
  // Dark walls on the top and left, light on the bottom and right.
  for (int d = 0; d < 3; ++d) {
    EXPECT_LT(Brightness(a.palette, At(a.background, 14 + d, 80)), Brightness(a.palette, At(a.background, 304 - d, 80)))
        << d;
    EXPECT_LT(Brightness(a.palette, At(a.background, 150, 14 + d)),
              Brightness(a.palette, At(a.background, 150, 159 - d)))
        << d;
    EXPECT_LT(Brightness(a.palette, At(a.background, 14 + d, 80)), Brightness(a.palette, kBlue));
    EXPECT_GT(Brightness(a.palette, At(a.background, 304 - d, 80)), Brightness(a.palette, kBlue));
  }
}

TEST_F(AssetsTest, FrameIsBlueWithALightTopLeftAndDarkBottomRightBevel) {
  const int blue = Brightness(a.palette, kBlue);
  for (int d = 0; d < 3; ++d) {
    EXPECT_GT(Brightness(a.palette, At(a.background, d, 100)), blue) << d;
    EXPECT_GT(Brightness(a.palette, At(a.background, 160, d)), blue) << d;
    EXPECT_LT(Brightness(a.palette, At(a.background, 319 - d, 100)), blue) << d;
    EXPECT_LT(Brightness(a.palette, At(a.background, 160, 199 - d)), blue) << d;
  }
  // Plain blue inside the bevel, between the elements.
  const int places[][2] = {{3, 3}, {8, 100}, {160, 8}, {310, 100}, {160, 165}, {150, 194}, {237, 178}, {316, 196}};
  for (const auto& p : places) EXPECT_EQ(At(a.background, p[0], p[1]), kBlue) << p[0] << "," << p[1];
}

// ---- logo and large buttons --------------------------------------------------

TEST_F(AssetsTest, LogoIsRedAndLightOnTheFrameWithinItsPlace) {
  int reds = 0, lights = 0;
  for (int y = 160; y < 197; ++y)
    for (int x = 3; x < 168; ++x) {
      uint8_t c = At(a.background, x, y);
      const uint8_t* rgb = a.palette + 3 * c;
      bool inLogo = x >= 14 && x <= 142 && y >= 170 && y <= 189;
      if (!inLogo) {
        EXPECT_EQ(c, kBlue) << "logo leaks to " << x << "," << y;
        continue;
      }
      reds += rgb[0] >= 30 && rgb[1] < rgb[0] / 2 && rgb[2] < rgb[0] / 2;
      lights += rgb[0] >= 50 && rgb[1] >= 50 && rgb[2] >= 50;
    }
  EXPECT_GT(reds, 200);
  EXPECT_GT(lights, 50);
}

struct LargeButton {
  const char* word;
  int x0, x1;
};

TEST_F(AssetsTest, LargeButtonsAreBlackWithTheirWordInWhiteCentred) {
  const LargeButton buttons[] = {{"Program", 171, 234}, {"Exit", 241, 304}};
  for (const LargeButton& b : buttons) {
    int left = kW, right = -1, top = kH, bottom = -1, blacks = 0;
    for (int y = 171; y <= 185; ++y)
      for (int x = b.x0; x <= b.x1; ++x) {
        uint8_t c = At(a.background, x, y);
        blacks += c == kBlack;
        if (c != kButtonWhite) continue;
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        if (y > bottom) bottom = y;
      }
    ASSERT_GE(right, 0) << b.word << " has no white lettering";
    EXPECT_LE(std::abs((left - b.x0) - (b.x1 - right)), 1) << b.word;
    // Inside the face, clear of the bevel.
    EXPECT_GE(top, 173) << b.word;
    EXPECT_LE(bottom, 183) << b.word;
    EXPECT_GT(blacks, 64 * 15 / 2) << b.word;
    // A light edge: the top rows are brighter than the face.
    EXPECT_GT(Brightness(a.palette, At(a.background, (b.x0 + b.x1) / 2, 171)), 90) << b.word;
  }
}

}  // namespace
}  // namespace assets_test
