// Expected pictures for the configurator's screens, composed here from the
// raw assets and the fixed places of the screen layout, independently of the
// configurator's own drawing code. Tests compare screen memory against them.
#pragma once

#include <stdint.h>
#include <array>
#include <string>
#include <vector>

namespace expect {

using Picture = std::vector<uint8_t>;  // 320 x 200, row by row

struct Assets {
  std::vector<uint8_t> palette;  // 768
  Picture background, atlas, hotspots;
};
const Assets& ProgramAssets();  // from the linked program image

// Glyph index of a character, -1 when it has none.
int Glyph(char c);

// Puts the 5 x 6 cell of each glyph of text at (x, y); characters without a
// glyph leave their cell alone.
void PutText(Picture& p, int x, int y, const std::string& text);
void PutRect(Picture& to, int dx, int dy, const Picture& from, int sx, int sy, int w, int h);

Picture MainScreen(const std::array<uint8_t, 65>& config);
Picture Dialog(const std::string& message, bool okMark);
Picture Credits();

// First pixel where two pictures differ, as "x,y: got g want w", or "".
std::string FirstDifference(const Picture& got, const Picture& want);

// The rectangle of pixels that differ from the background picture.
struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;  // inclusive; -1 when none
};
Box Changed(const Picture& got, const Picture& base);

}  // namespace expect
