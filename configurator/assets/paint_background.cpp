// The main screen without the numbers the program writes on it: a bevelled
// blue frame around a recessed panel with the 8 x 8 grid of button cells,
// the key-bounce controls, and below the panel the logo and the Program and
// Exit buttons.
#include <cstdio>
#include <cstdlib>

#include "configurator/assets/paint_assets.h"
#include "paint/paint_font.h"
#include "configurator/assets/paint_layout.h"
#include "configurator/assets/paint_text.h"

namespace paint {

namespace {

void PaintFrame(Canvas& c) {
  CanvasFill(c, kFrameBlue);
  const uint8_t lit[3] = {Blue(9), Blue(7), Blue(5)};
  const uint8_t shaded[3] = {Blue(0), Blue(1), Blue(2)};
  Bevel(c, 0, 0, kWidth, kHeight, 3, lit, shaded);
}

// The panel sits in a well: its upper and left walls are in shadow, the
// lower and right walls catch the light, and a black line rims the face.
void PaintPanel(Canvas& c) {
  const uint8_t shadow[3] = {Blue(2), Blue(1), Blue(0)};
  const uint8_t light[3] = {Blue(9), Blue(7), Blue(5)};
  Bevel(c, 14, 14, 291, 146, 3, shadow, light);
  const uint8_t rim[1] = {kBlack};
  Bevel(c, 17, 17, 285, 140, 1, rim, rim);
  FillRect(c, 18, 18, 283, 138, kPaper);
}

void Fit(Canvas& c, const char* text, int xFirst, int xLast, int y) {
  if (!PaintFittedText(c, text, xFirst, xLast, y, kInk)) {
    std::fprintf(stderr, "vrlpaint: \"%s\" does not fit %d..%d\n", text, xFirst, xLast);
    std::exit(1);
  }
}

// A cell: a rounded ink outline, the ink label block on its left carrying
// the button's number in paper, and the paper area for the key number.
void PaintCell(Canvas& c, int n) {
  int x0 = CellLeft(n), y0 = CellTop(n);
  HLine(c, x0 + 2, x0 + 29, y0, kInk);
  HLine(c, x0 + 2, x0 + 29, y0 + 9, kInk);
  for (int row : {1, 8}) {
    HLine(c, x0 + 1, x0 + 11, y0 + row, kInk);
    PutPixel(c, x0 + 30, y0 + row, kInk);
  }
  for (int row = 2; row <= 7; ++row) {
    HLine(c, x0, x0 + 12, y0 + row, kInk);
    PutPixel(c, x0 + 31, y0 + row, kInk);
  }
  Blit(c, FontGlyph(n % 10), x0 + 7, y0 + 2, 1, kPaper);
  if (n >= 10) Blit(c, FontGlyph(n / 10), x0 + 2, y0 + 2, 1, kPaper);
}

// Arrowheads for the step controls, pointing left; mirrored for right.
const char* const kArrow[] = {"....XX", "..XXXX", "XXXXXX", "XXXXXX", "..XXXX", "....XX"};
const char* const kDoubleArrow[] = {"....XX..XX", "..XXXXXXXX", "XXXXXXXXXX", "XXXXXXXXXX", "..XXXXXXXX", "....XX..XX"};

void PaintArrow(Canvas& c, const char* const* rows, int width, int x, int y, bool right) {
  Bitmap b{rows, 6};
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < width; ++i)
      if (BitmapSet(b, right ? width - 1 - i : i, j)) PutPixel(c, x + i, y + j, kPaper);
}

void PaintPills(Canvas& c) {
  for (int k = 0; k < 5; ++k) {
    int x0 = kPills[k].left, y0 = kPillTop;
    FillPill(c, x0, y0, kPillWidth, kPillHeight, 2, kInk);
    bool right = k > kValueBox;
    switch (k) {
      case 0:
      case 4: PaintArrow(c, kDoubleArrow, 10, x0 + (right ? 6 : 5), y0 + 2, right); break;
      case 1:
      case 3: PaintArrow(c, kArrow, 6, x0 + (right ? 8 : 7), y0 + 2, right); break;
      default:  // the value box: an ink border round paper
        FillPill(c, x0 + 1, y0 + 1, kPillWidth - 2, kPillHeight - 2, 1, kPaper);
    }
  }
}

// "VORREL" in slanted block letters: red shading from a bright top to a deep
// foot, a light rim, and a dark shadow dropped onto the frame.
void PaintLogo(Canvas& c) {
  constexpr int kLeft = 14, kTop = 170, kW = 129, kH = 20;
  constexpr int kScale = 2, kLetterW = 7 * kScale, kLetterH = 9 * kScale, kGap = 4;
  constexpr int kSlant = 3;  // one column of lean every three rows
  const char* word = "VORREL";

  bool letter[kH][kW] = {};
  int shear = (kLetterH - 1) / kSlant;
  int width = 6 * kLetterW + 5 * kGap + shear;
  int left = (kW - width) / 2;
  for (int k = 0; k < 6; ++k) {
    const Bitmap& g = *LogoGlyph(word[k]);
    for (int j = 0; j < kLetterH; ++j)
      for (int i = 0; i < kLetterW; ++i)
        if (BitmapSet(g, i / kScale, j / kScale)) {
          int x = left + k * (kLetterW + kGap) + i + (kLetterH - 1 - j) / kSlant;
          letter[1 + j][x] = true;
        }
  }
  auto at = [&](int x, int y) { return x >= 0 && y >= 0 && x < kW && y < kH && letter[y][x]; };
  auto rim = [&](int x, int y) {
    if (at(x, y)) return false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (at(x + dx, y + dy)) return true;
    return false;
  };
  for (int y = 0; y < kH; ++y)  // shadow first, one pixel down and right of the rim
    for (int x = 0; x < kW; ++x)
      if ((rim(x - 1, y - 1) || at(x - 1, y - 1)) && !rim(x, y) && !at(x, y)) PutPixel(c, kLeft + x, kTop + y, Navy(2));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (rim(x, y)) PutPixel(c, kLeft + x, kTop + y, y < kH / 2 ? Grey(31) : Grey(25));
      if (at(x, y)) {
        int row = y - 1;  // 0 .. kLetterH - 1
        uint8_t shade = row < 2 ? Red(14) : row < 4 ? Red(12) : Red(11 - (row - 4) * 9 / 13);
        PutPixel(c, kLeft + x, kTop + y, shade);
      }
    }
}

// A black button face in a light two-pixel bevel, with its word in bold
// white; the corner pixels stay frame blue so the button looks rounded.
void PaintLargeButton(Canvas& c, const ButtonPlace& b) {
  const uint8_t lit[2] = {Grey(28), Grey(20)};
  const uint8_t shaded[2] = {Grey(16), Grey(9)};
  Bevel(c, b.left, b.top, b.width, b.height, 2, lit, shaded);
  FillRect(c, b.left + 2, b.top + 2, b.width - 4, b.height - 4, kBlack);
  int right = b.left + b.width - 1, bottom = b.top + b.height - 1;
  for (int x : {b.left, right})
    for (int y : {b.top, bottom}) PutPixel(c, x, y, kFrameBlue);
  int w = BoldTextWidth(b.word);
  PaintBoldText(c, b.word, b.left + (b.width - w) / 2, b.top + 3, kButtonWhite);
}

}  // namespace

void PaintBackground(Canvas& c) {
  PaintFrame(c);
  PaintPanel(c);
  Fit(c, "KEY ASSIGNMENT", 127, 191, 21);
  for (int n = 1; n <= kButtons; ++n) PaintCell(c, n);
  Fit(c, "KEY BOUNCE", 136, 181, 134);
  PaintPills(c);
  PaintLogo(c);
  for (const ButtonPlace& b : kLargeButtons) PaintLargeButton(c, b);
}

}  // namespace paint
