// What the asset tests share: the four blocks as the programs see them, and
// the configurator's font and OK mark written down once more by hand, so the
// painted pictures are checked against an independent copy.
#pragma once

#include <stdint.h>
#include <string>

#include <gtest/gtest.h>

#include "pc/hosted/program_image.h"
#include "tests/support/screen_layout.h"

namespace assets_test {

constexpr int kW = 320, kH = 200;
constexpr uint8_t kBlack = 0, kWhite = 15, kInk = 76, kBlue = 99, kPaper = 192, kButtonWhite = 245;

struct Assets {
  const uint8_t* palette = nullptr;
  const uint8_t* background = nullptr;
  const uint8_t* atlas = nullptr;
  const uint8_t* hotspots = nullptr;
};

inline Assets LoadAssets() {
  int count = 0;
  const hosted::ImageBlock* blocks = hosted::ProgramImage(count);
  Assets a;
  if (count < 4) return a;
  a.palette = blocks[0].data;
  a.background = blocks[1].data;
  a.atlas = blocks[2].data;
  a.hotspots = blocks[3].data;
  return a;
}

inline uint8_t At(const uint8_t* frame, int x, int y) { return frame[y * kW + x]; }

// Brightness of a palette entry (sum of the three 6-bit components).
inline int Brightness(const uint8_t* palette, uint8_t index) {
  return palette[3 * index] + palette[3 * index + 1] + palette[3 * index + 2];
}

struct GlyphRows {
  char c;
  const char* rows[6];
};

// The font, index order: "0".."9", "A".."Z", "=", ".".
// clang-format off
inline const GlyphRows kFont[38] = {
    {'0', {".XX.", "X..X", "X.XX", "XX.X", "X..X", ".XX."}},
    {'1', {"..X.", ".XX.", "..X.", "..X.", "..X.", "..X."}},
    {'2', {".XX.", "X..X", "...X", ".XX.", "X...", "XXXX"}},
    {'3', {"XXXX", "..X.", ".XX.", "...X", "X..X", ".XX."}},
    {'4', {"..X.", ".XX.", "X.X.", "XXXX", "..X.", "..X."}},
    {'5', {"XXXX", "X...", "XXX.", "...X", "...X", "XXX."}},
    {'6', {".XX.", "X...", "XXX.", "X..X", "X..X", ".XX."}},
    {'7', {"XXXX", "...X", "..X.", ".X..", ".X..", ".X.."}},
    {'8', {".XX.", "X..X", ".XX.", "X..X", "X..X", ".XX."}},
    {'9', {".XX.", "X..X", "X..X", ".XXX", "...X", ".XX."}},
    {'A', {".XX.", "X..X", "XXXX", "X..X", "X..X", "X..X"}},
    {'B', {"XXX.", "X..X", "XXX.", "X..X", "X..X", "XXX."}},
    {'C', {".XX.", "X..X", "X...", "X...", "X..X", ".XX."}},
    {'D', {"XXX.", "X..X", "X..X", "X..X", "X..X", "XXX."}},
    {'E', {"XXXX", "X...", "XXX.", "X...", "X...", "XXXX"}},
    {'F', {"XXXX", "X...", "XXX.", "X...", "X...", "X..."}},
    {'G', {".XXX", "X...", "X.XX", "X..X", "X..X", ".XX."}},
    {'H', {"X..X", "X..X", "XXXX", "X..X", "X..X", "X..X"}},
    {'I', {".XXX", "..X.", "..X.", "..X.", "..X.", ".XXX"}},
    {'J', {"...X", "...X", "...X", "X..X", "X..X", ".XX."}},
    {'K', {"X..X", "X.X.", "XX..", "XX..", "X.X.", "X..X"}},
    {'L', {"X...", "X...", "X...", "X...", "X...", "XXXX"}},
    {'M', {"X..X", "XXXX", "XXXX", "X..X", "X..X", "X..X"}},
    {'N', {"X..X", "X..X", "XX.X", "X.XX", "X..X", "X..X"}},
    {'O', {".XX.", "X..X", "X..X", "X..X", "X..X", ".XX."}},
    {'P', {"XXX.", "X..X", "XXX.", "X...", "X...", "X..."}},
    {'Q', {".XX.", "X..X", "X..X", "XX.X", "X.XX", ".XXX"}},
    {'R', {"XXX.", "X..X", "XXX.", "XX..", "X.X.", "X..X"}},
    {'S', {".XX.", "X...", ".XX.", "...X", "X..X", ".XX."}},
    {'T', {".XXX", "..X.", "..X.", "..X.", "..X.", "..X."}},
    {'U', {"X..X", "X..X", "X..X", "X..X", "X..X", ".XX."}},
    {'V', {"X..X", "X..X", "X..X", "X..X", ".XX.", ".XX."}},
    {'W', {"X..X", "X..X", "X..X", "XXXX", "XXXX", "X..X"}},
    {'X', {"X..X", "X..X", ".XX.", ".XX.", "X..X", "X..X"}},
    {'Y', {"X..X", "X..X", ".XX.", "..X.", "..X.", "..X."}},
    {'Z', {"XXXX", "...X", "..X.", ".X..", "X...", "XXXX"}},
    {'=', {"....", ".XXX", "....", ".XXX", "....", "...."}},
    {'.', {"....", "....", "....", "....", "....", "..X."}},
};

inline const char* const kOkMark[10] = {
    "..XXXXXXXXXXXXX..", ".XXXXXXXXXXXXXXX.", "XXXXX..XX.XX.XXXX", "XXXX.XX.X.X.XXXXX",
    "XXXX.XX.X..XXXXXX", "XXXX.XX.X..XXXXXX", "XXXX.XX.X.X.XXXXX", "XXXXX..XX.XX.XXXX",
    ".XXXXXXXXXXXXXXX.", "..XXXXXXXXXXXXX..",
};
// clang-format on

using testsupport::CellLeft;
using testsupport::CellTop;

class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = LoadAssets();
    ASSERT_NE(a.hotspots, nullptr) << "the program image holds fewer than four blocks";
  }
  Assets a;
};

}  // namespace assets_test
