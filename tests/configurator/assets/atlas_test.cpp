// The sprite atlas: font strip, OK mark, dialog panel, credits panel.
#include <cstdlib>

#include "tests/configurator/assets/assets_fixture.h"

namespace assets_test {
namespace {

TEST_F(AssetsTest, EveryGlyphMatchesTheFontTableWithItsFifthColumnPaper) {
  for (int k = 0; k < 38; ++k) {
    for (int row = 0; row < 6; ++row) {
      for (int col = 0; col < 5; ++col) {
        uint8_t want = col < 4 && kFont[k].rows[row][col] == 'X' ? kInk : kPaper;
        EXPECT_EQ(At(a.atlas, 5 * k + col, row), want)
            << "glyph '" << kFont[k].c << "' row " << row << " column " << col;
      }
    }
  }
}

struct StripPlace {
  char c;
  int firstX;
};

TEST_F(AssetsTest, LastGlyphsSitAtTheEndOfTheStrip) {
  // "=" covers x 180..184 and "." 185..189: look for their ink at those places.
  const StripPlace places[] = {{'=', 180}, {'.', 185}};
  for (const StripPlace& p : places) {
    int ink = 0;
    for (int y = 0; y < 6; ++y)
      for (int x = p.firstX; x < p.firstX + 5; ++x) ink += At(a.atlas, x, y) == kInk;
    EXPECT_EQ(ink, p.c == '=' ? 6 : 1) << p.c;
  }
  EXPECT_EQ(At(a.atlas, 181, 1), kInk);  // "=" bars start one column in
  EXPECT_EQ(At(a.atlas, 187, 5), kInk);  // "." dot in its third column
  for (int y = 0; y < 6; ++y) EXPECT_EQ(At(a.atlas, 189, y), kPaper) << "row " << y;
}

TEST_F(AssetsTest, OkMarkMatchesItsPattern) {
  for (int row = 0; row < 10; ++row)
    for (int col = 0; col < 17; ++col)
      EXPECT_EQ(At(a.atlas, 300 + col, row), kOkMark[row][col] == 'X' ? kInk : kPaper)
          << "row " << row << " column " << col;
}

struct Region {
  const char* name;
  int x0, y0, x1, y1;  // both ends included
};

TEST_F(AssetsTest, PaperRegionsOfTheAtlasAreAllPaper) {
  const Region regions[] = {
      {"dialog panel", 0, 10, 281, 79},
      {"between font and OK mark", 190, 0, 299, 9},
      {"right of the OK mark", 317, 0, 319, 9},
      {"below the font strip", 0, 6, 189, 9},
  };
  for (const Region& r : regions)
    for (int y = r.y0; y <= r.y1; ++y)
      for (int x = r.x0; x <= r.x1; ++x) ASSERT_EQ(At(a.atlas, x, y), kPaper) << r.name << " at " << x << "," << y;
}

// Credits: black with light grey or white letters, lines centred.
TEST_F(AssetsTest, CreditsPanelIsBlackWithLightCentredLines) {
  int whites = 0;
  int bandTop = -1, left = kW, right = -1, lines = 0;
  for (int y = 80; y <= 200; ++y) {
    int rowLeft = kW, rowRight = -1;
    if (y < 200) {
      for (int x = 0; x < kW; ++x) {
        uint8_t c = At(a.atlas, x, y);
        if (c == kBlack) continue;
        const uint8_t* rgb = a.palette + 3 * c;
        ASSERT_TRUE(rgb[0] == rgb[1] && rgb[1] == rgb[2]) << "not grey at " << x << "," << y;
        ASSERT_GE(rgb[0], 20) << "too dark to read at " << x << "," << y;
        whites += c == kWhite;
        if (x < rowLeft) rowLeft = x;
        rowRight = x;
      }
    }
    if (rowRight >= 0) {
      if (bandTop < 0) bandTop = y;
      if (rowLeft < left) left = rowLeft;
      if (rowRight > right) right = rowRight;
    } else if (bandTop >= 0) {  // a band of rows with light pixels has ended
      ++lines;
      EXPECT_LE(std::abs(left - (kW - 1 - right)), 1)
          << "line at rows " << bandTop << ".." << y - 1 << " spans " << left << ".." << right;
      bandTop = -1;
      left = kW;
      right = -1;
    }
  }
  EXPECT_GT(whites, 0);
  // A heading, a rule under it, and two entries of two lines.
  EXPECT_EQ(lines, 6);
}

}  // namespace
}  // namespace assets_test
