/*
 * Builds the pictures the tests expect by copying rectangles out of the program image's blocks,
 * and compares pictures pixel by pixel. The blocks are copied once, on first use, and each screen
 * starts from its own copy of the background or from black, so drawing never alters the shared
 * assets. Text and panels are pasted over that in order, later pixels replacing earlier ones.
 */
#include "tests/configurator/composer.h"

#include <cstdio>
#include <cstdlib>
#include "pc/hosted/program_image.h"
#include "tests/support/screen_layout.h"

namespace expect {

namespace {

std::vector<uint8_t> BlockBytes(int index, size_t size) {
  int count = 0;
  const hosted::ImageBlock* blocks = hosted::ProgramImage(count);
  // Checked before the copy, which would otherwise read past a short block; a mismatch ends the
  // whole test run.
  if (index >= count || blocks[index].size != size) {
    std::fprintf(stderr, "program image: block %d missing or of the wrong size\n", index);
    std::abort();
  }
  return std::vector<uint8_t>(blocks[index].data, blocks[index].data + size);
}

}  // namespace

const Assets& ProgramAssets() {
  static const Assets assets = [] {
    Assets a;
    a.palette = BlockBytes(0, 768);
    a.background = BlockBytes(1, 64000);
    a.atlas = BlockBytes(2, 64000);
    a.hotspots = BlockBytes(3, 64000);
    return a;
  }();
  return assets;
}

// Follows the order of the atlas strip, with lower case folded to upper: 'b' gives 11, whose cell
// starts at x 55.
int Glyph(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return 10 + c - 'A';
  if (c == '=') return 36;
  if (c == '.') return 37;
  return -1;
}

// Nothing is clipped: a rectangle past column 319 would run into the next row, so callers must
// stay inside both pictures.
void PutRect(Picture& to, int dx, int dy, const Picture& from, int sx, int sy, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) to[(dy + y) * 320 + dx + x] = from[(sy + y) * 320 + sx + x];
}

void PutText(Picture& p, int x, int y, const std::string& text) {
  const Picture& atlas = ProgramAssets().atlas;
  for (size_t i = 0; i < text.size(); ++i) {
    int g = Glyph(text[i]);
    if (g >= 0) PutRect(p, x + 5 * static_cast<int>(i), y, atlas, 5 * g, 0, 5, 6);
  }
}

Picture MainScreen(const std::array<uint8_t, 65>& config) {
  Picture p = ProgramAssets().background;
  auto putNumber = [&](testsupport::NumberPlace place, uint8_t value) {
    std::string t = std::to_string(value);
    // The right edge is exclusive: three digits start 3 glyph widths before it.
    PutText(p, place.right - testsupport::kGlyphWidth * static_cast<int>(t.size()), place.top, t);
  };
  for (int n = 1; n <= 64; ++n) putNumber(testsupport::CellNumber(n), config[n]);
  putNumber(testsupport::kBounceNumber, config[0]);
  return p;
}

Picture Dialog(const std::string& message, bool okMark) {
  const Assets& a = ProgramAssets();
  Picture p = a.background;
  using namespace testsupport;
  PutRect(p, kPanelLeft, kPanelTop, a.atlas, 0, kPanelAtlasTop, kPanelWidth, kPanelHeight);
  PutRect(p, kPanelLeft, kPanelLowerTop, a.atlas, 0, kPanelAtlasTop, kPanelWidth, kPanelHeight);
  PutText(p, (kScreenWidth - kGlyphWidth * static_cast<int>(message.size())) / 2, kMessageTop, message);
  if (okMark) PutRect(p, 150, 90, a.atlas, 300, 0, 17, 10);
  return p;
}

Picture Credits() {
  Picture p(64000, 0);
  // Atlas rows 80 to 199 land on rows 40 to 159, leaving 40 black rows above and below.
  PutRect(p, 0, 40, ProgramAssets().atlas, 0, 80, 320, 120);
  return p;
}

std::string FirstDifference(const Picture& got, const Picture& want) {
  if (got.size() != want.size()) return "sizes differ";
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) {
      char text[80];
      std::snprintf(text, sizeof text, "%zu,%zu: got %u want %u", i % 320, i / 320, got[i], want[i]);
      return text;
    }
  return "";
}

Box Changed(const Picture& got, const Picture& base) {
  Box b;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (got[y * 320 + x] != base[y * 320 + x]) {
        if (b.left < 0 || x < b.left) b.left = x;
        if (x > b.right) b.right = x;
        // Rows are scanned downwards, so the first differing row is the top and the latest one the
        // bottom; columns need comparing.
        if (b.top < 0) b.top = y;
        b.bottom = y;
      }
  return b;
}

}  // namespace expect
