// The sprite atlas: the font strip and the OK mark on paper along the top,
// the plain paper dialog panel below them, and the credits panel filling the
// lower 120 rows.
#include "configurator/assets/paint_assets.h"
#include "paint/paint_font.h"
#include "configurator/assets/paint_text.h"

namespace paint {

namespace {

constexpr int kCreditsTop = 80;

struct CreditLine {
  const char* text;
  int row;  // within the panel
  int scale;
  bool heading;
};

const CreditLine kCredits[] = {
    {"VORREL CONFIGURATOR", 12, 3, true},   {"PROGRAM AND DEVICE LINK", 48, 1, false},
    {"THE VORREL TEAM", 58, 2, false},      {"PICTURES AND LETTERING", 82, 1, false},
    {"VORREL DESIGN STUDIO", 92, 2, false},
};

void PaintCredits(Canvas& c) {
  FillRect(c, 0, kCreditsTop, kWidth, 120, kBlack);
  const uint8_t heading[6] = {kWhite, kWhite, kWhite, Grey(27), Grey(24), Grey(21)};
  const uint8_t name[6] = {kWhite, kWhite, kWhite, kWhite, Grey(28), Grey(26)};
  const uint8_t role[6] = {Grey(20), Grey(20), Grey(20), Grey(20), Grey(20), Grey(20)};
  for (const CreditLine& line : kCredits) {
    const uint8_t* colours = line.heading ? heading : line.scale == 2 ? name : role;
    PaintCentredLine(c, line.text, kCreditsTop + line.row, line.scale, colours);
  }
  // A rule under the heading that fades out towards its ends.
  constexpr int kRuleRow = 37, kHalf = 141;
  for (int d = 0; d < kHalf; ++d) {
    uint8_t shade = Grey(18 - d * 8 / kHalf);
    PutPixel(c, 159 - d, kCreditsTop + kRuleRow, shade);
    PutPixel(c, 160 + d, kCreditsTop + kRuleRow, shade);
  }
}

}  // namespace

void PaintAtlas(Canvas& c) {
  CanvasFill(c, kPaper);
  for (int k = 0; k < kGlyphCount; ++k) BlitCell(c, FontGlyph(k), kGlyphWidth * k, 0, kInk, kPaper);
  BlitCell(c, OkMark(), 300, 0, kInk, kPaper);
  PaintCredits(c);
}

}  // namespace paint
