// The screen palette: twenty fixed system colours at both ends, the colours
// with a fixed role, and ramps of shades for the artwork in between.
#include "paint/paint_palette.h"
#include "paint/paint_canvas.h"

namespace paint {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// A run of entries shading evenly from one colour to another.
struct Ramp {
  int first, last;
  Rgb from, to;
};

constexpr int kGreyFirst = 16, kRedFirst = 48, kNavyFirst = 80, kBlueFirst = 96, kPaperFirst = 176;

const Ramp kRamps[] = {
    {10, 14, {8, 8, 8}, {24, 24, 24}},
    {kGreyFirst, kGreyFirst + 31, {0, 0, 0}, {63, 63, 63}},
    {kRedFirst, kRedFirst + 11, {14, 0, 1}, {63, 10, 8}},          // deep to bright red
    {kRedFirst + 12, kRedFirst + 15, {63, 30, 26}, {63, 58, 54}},  // pinks to white
    {64, 76, {2, 3, 2}, {18, 22, 20}},                             // up to the ink
    {77, 79, {24, 29, 26}, {30, 36, 33}},
    {kNavyFirst, kNavyFirst + 15, {0, 1, 4}, {0, 7, 18}},
    {kBlueFirst, kBlueFirst + 2, {0, 8, 20}, {0, 18, 40}},
    {kBlueFirst + 3, kBlueFirst + 3, {0, 24, 51}, {0, 24, 51}},  // the frame
    {kBlueFirst + 4, kBlueFirst + 15, {6, 30, 55}, {54, 59, 63}},
    {112, 175, {10, 10, 14}, {50, 50, 54}},
    {kPaperFirst, kPaperFirst + 15, {12, 16, 14}, {33, 42, 38}},
    {kPaperFirst + 16, kPaperFirst + 16, {35, 45, 41}, {35, 45, 41}},  // paper
    {kPaperFirst + 17, kPaperFirst + 31, {37, 47, 43}, {58, 62, 60}},
    {208, 244, {20, 20, 20}, {60, 60, 60}},
};

// Entries 0..9 and 246..255: the static colours of the common 256-colour
// system palette, each 8-bit component divided by four.
const Rgb kSystemLow[10] = {
    {0, 0, 0},   {32, 0, 0},  {0, 32, 0},   {32, 32, 0},  {0, 0, 32},
    {32, 0, 32}, {0, 32, 32}, {48, 48, 48}, {48, 55, 48}, {41, 50, 60},
};
const Rgb kSystemHigh[10] = {
    {63, 62, 60}, {40, 40, 41}, {32, 32, 32}, {63, 0, 0},  {0, 63, 0},
    {63, 63, 0},  {0, 0, 63},   {63, 0, 63},  {0, 63, 63}, {63, 63, 63},
};

struct Fixed {
  int index;
  Rgb rgb;
};
const Fixed kRoles[] = {
    {kBlack, {0, 0, 0}},       {kWhite, {63, 63, 63}}, {kInk, {18, 22, 20}},
    {kFrameBlue, {0, 24, 51}}, {kPaper, {35, 45, 41}}, {kButtonWhite, {63, 63, 63}},
};

uint8_t Mix(uint8_t a, uint8_t b, int step, int steps) {
  if (steps == 0) return a;
  return uint8_t((a * (steps - step) + b * step + steps / 2) / steps);
}

void Set(Palette& p, int index, Rgb c) {
  p.rgb[3 * index] = c.r;
  p.rgb[3 * index + 1] = c.g;
  p.rgb[3 * index + 2] = c.b;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

uint8_t Grey(int level) { return uint8_t(kGreyFirst + Clamp(level, 0, 31)); }
uint8_t Red(int level) { return uint8_t(kRedFirst + Clamp(level, 0, 15)); }
uint8_t Blue(int level) { return uint8_t(kBlueFirst + Clamp(level, 0, 15)); }
uint8_t Navy(int level) { return uint8_t(kNavyFirst + Clamp(level, 0, 15)); }
uint8_t PaperShade(int level) { return uint8_t(kPaper + Clamp(level, -16, 15)); }

Palette PaintPalette() {
  Palette p{};
  for (const Ramp& r : kRamps) {
    int steps = r.last - r.first;
    for (int i = r.first; i <= r.last; ++i) {
      int step = i - r.first;
      Set(p, i,
          Rgb{Mix(r.from.r, r.to.r, step, steps), Mix(r.from.g, r.to.g, step, steps),
              Mix(r.from.b, r.to.b, step, steps)});
    }
  }
  for (int i = 0; i < 10; ++i) {
    Set(p, i, kSystemLow[i]);
    Set(p, 246 + i, kSystemHigh[i]);
  }
  for (const Fixed& f : kRoles) Set(p, f.index, f.rgb);
  return p;
}

}  // namespace paint
