// The window's picture: colours through the DAC, the pointer over it, its
// place in the window, window pixels as driver units.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string.h>
#include <stdlib.h>
#include <unistd.h>

#include "front/window_picture.h"

namespace hosted {
namespace {

// Checks the 320 by 200 picture on its way to the window and a mouse position on its way back,
// calling the picture functions directly on plain buffers, so no window or display is needed.
// Composing turns screen memory and DAC entries into RGB bytes, and the pointer is then drawn over
// those same bytes. Placing and sizing work on numbers alone, and the place that comes out is what
// later turns a window pixel into driver units. Each test builds its own state, so their order
// does not matter.
TEST(WindowPicture, SixBitComponentsSpreadOverEightBits) {
  // Expected values follow v * 4 + v / 16: the top two bits refill the low end, so 32 gives 128 +
  // 2 = 130 and 63 reaches full 255, where a plain shift would stop at 252.
  const uint8_t cases[][2] = {{0, 0}, {1, 4}, {16, 65}, {32, 130}, {62, 251}, {63, 255}};
  for (const auto& c : cases) EXPECT_EQ(PictureComponent(c[0]), c[1]) << int(c[0]);
}

struct Screen {
  Vga vga;
  std::unique_ptr<Memory> memory = std::make_unique<Memory>();
  std::vector<uint8_t> rgb = std::vector<uint8_t>(kPictureBytes);
  // Three bytes a pixel, rows top down without padding; x and y are not checked, so they must lie
  // inside the picture.
  uint8_t* Pixel(int x, int y) { return rgb.data() + 3 * (320 * y + x); }
};

TEST(WindowPicture, Mode13ShowsScreenMemoryThroughTheDac) {
  Screen s;
  s.vga.mode = 0x13;
  // A colour's DAC entry starts at three times its number, in the order red, green, blue.
  s.vga.dac[3 * 7 + 0] = 63;
  s.vga.dac[3 * 7 + 1] = 0;
  s.vga.dac[3 * 7 + 2] = 32;
  s.vga.dac[3 * 200 + 1] = 1;
  s.memory->bytes[0xA0000 + 63999] = 7;  // (319, 199)
  s.memory->bytes[0xA0000 + 320 * 1 + 2] = 200;
  s.memory->bytes[0xA0000 + 64000] = 7;  // past the picture: not shown
  PictureCompose(s.vga, *s.memory, s.rgb.data());
  EXPECT_EQ(s.Pixel(319, 199)[0], 255);
  EXPECT_EQ(s.Pixel(319, 199)[1], 0);
  EXPECT_EQ(s.Pixel(319, 199)[2], 130);
  EXPECT_EQ(s.Pixel(2, 1)[1], 4);
  // Three lit bytes in all: 255 and 130 from colour 7, 4 from colour 200. The count also relies on
  // colour 0 being black, since the rest of the screen memory holds 0.
  int lit = 0;
  for (int i = 0; i < kPictureBytes; i++) lit += s.rgb[i] != 0;
  EXPECT_EQ(lit, 3);
}

TEST(WindowPicture, TextModeIsBlack) {
  Screen s;
  s.vga.mode = 0x03;
  memset(s.vga.dac, 63, sizeof s.vga.dac);
  memset(s.memory->bytes + 0xA0000, 1, 64000);
  // Filled with a non-zero value first, so the test passes only if composing writes black over
  // every byte and does not just leave the buffer alone.
  memset(s.rgb.data(), 0x77, kPictureBytes);
  PictureCompose(s.vga, *s.memory, s.rgb.data());
  for (int i = 0; i < kPictureBytes; i++) ASSERT_EQ(s.rgb[i], 0) << i;
}

int ChangedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int n = 0;
  // Counts a pixel once however many of its components differ; both buffers must hold
  // kPictureBytes.
  for (int i = 0; i < kPictureBytes; i += 3) n += memcmp(&a[i], &b[i], 3) != 0;
  return n;
}

TEST(WindowPicture, PointerHotSpotIsAtTheDriverPositionAndClipsAtTheEdges) {
  Screen s;
  // Mid grey differs from both the black outline and the white inside, so every pixel drawn counts
  // as changed.
  memset(s.rgb.data(), 0x80, kPictureBytes);
  std::vector<uint8_t> before = s.rgb;
  MouseDriver m;
  m.MoveTo(86, 35);  // pixel column 43
  PictureDrawPointer(s.rgb.data(), m);
  EXPECT_EQ(s.Pixel(43, 35)[0], 0x00);  // outline at the hot spot
  EXPECT_EQ(s.Pixel(44, 37)[0], 0xFF);  // inside of the arrow
  EXPECT_EQ(s.Pixel(42, 35)[0], 0x80);  // left of the hot spot: untouched
  EXPECT_EQ(s.Pixel(43, 34)[0], 0x80);  // above it: untouched
  EXPECT_GT(ChangedPixels(before, s.rgb), 50);

  // Back to the grey picture, or the first pointer would be counted too. At driver x 639, column
  // 319, only the hot spot itself is still inside.
  s.rgb = before;
  m.MoveTo(639, 199);
  PictureDrawPointer(s.rgb.data(), m);
  EXPECT_EQ(ChangedPixels(before, s.rgb), 1);
  EXPECT_EQ(s.Pixel(319, 199)[0], 0x00);
}

struct PlaceCase {
  int w, h;
  bool aspect;
  PicturePlace want;
};

TEST(WindowPicture, PlaceIsTheLargestWholeScaleCentred) {
  // The scale is the smaller of width / 320 and height / 200 (240 with aspect), rounded down:
  // 1280x500 gives 4 and 2, so 640x400, with margins (1280 - 640) / 2 = 320 and (500 - 400) / 2 =
  // 50.
  const PlaceCase cases[] = {
      {960, 600, false, {0, 0, 960, 600}},      {960, 720, true, {0, 0, 960, 720}},
      {1000, 700, false, {20, 50, 960, 600}},   {960, 720, false, {0, 60, 960, 600}},
      {1280, 600, false, {160, 0, 960, 600}},   {1280, 500, false, {320, 50, 640, 400}},
      {100, 100, false, {-110, -50, 320, 200}},  // smaller than scale 1: still scale 1
  };
  for (const PlaceCase& c : cases) {
    PicturePlace p = PicturePlaceIn(c.w, c.h, c.aspect);
    EXPECT_EQ(p.x, c.want.x) << c.w << "x" << c.h;
    EXPECT_EQ(p.y, c.want.y) << c.w << "x" << c.h;
    EXPECT_EQ(p.width, c.want.width) << c.w << "x" << c.h;
    EXPECT_EQ(p.height, c.want.height) << c.w << "x" << c.h;
  }
}

TEST(WindowPicture, WindowSizeLowersTheScaleUntilItFitsTheScreen) {
  struct Case {
    int scale;
    bool aspect;
    int screenW, screenH, wantW, wantH;
  } const cases[] = {
      {3, false, 1024, 768, 960, 600},  {3, true, 1024, 768, 960, 720}, {5, false, 1024, 768, 960, 600},
      {4, true, 1920, 1080, 1280, 960}, {2, false, 300, 150, 320, 200},  // never below scale 1
      {0, false, 1024, 768, 320, 200},
  };
  // A scale of 5 would need 1600x1000, so on 1024x768 it drops to 3; a request of 0 is raised to
  // 1.
  for (const Case& c : cases) {
    int w = 0, h = 0;
    PictureWindowSize(c.scale, c.aspect, c.screenW, c.screenH, w, h);
    EXPECT_EQ(w, c.wantW) << c.scale << " " << c.screenW;
    EXPECT_EQ(h, c.wantH) << c.scale << " " << c.screenW;
  }
}

TEST(WindowPicture, WindowPixelsBecomeDriverUnits) {
  struct Case {
    PicturePlace place;
    int wx, wy, wantX, wantY;
  } const cases[] = {
      {{0, 0, 960, 600}, 0, 0, 0, 0},           {{0, 0, 960, 600}, 959, 599, 638, 199},
      {{0, 0, 960, 600}, 131, 107, 86, 35},                                        // inside the cell of button 1
      {{0, 0, 960, 720}, 959, 719, 638, 199},                                      // 4:3
      {{0, 0, 960, 720}, 0, 42, 0, 11},         {{20, 50, 960, 600}, 5, 5, 0, 0},  // on the border: held to the picture
      {{20, 50, 960, 600}, 999, 699, 638, 199},
  };
  for (const Case& c : cases) {
    // Starts at -1, which no case expects, so a result left unwritten cannot pass for 0.
    int x = -1, y = -1;
    PictureToDriver(c.place, c.wx, c.wy, x, y);
    EXPECT_EQ(x, c.wantX) << c.wx << "," << c.wy;
    EXPECT_EQ(y, c.wantY) << c.wx << "," << c.wy;
  }
}

}  // namespace
}  // namespace hosted
