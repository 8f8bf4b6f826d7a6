// The whole scale the SDL windows fit their picture at: the configurator's
// 320x200 (320x240 at 4:3) and the unit panel's 640x360 picture, opened at
// the scale asked for on a display's usable area, then placed in a window of
// any size.
#include <gtest/gtest.h>

#include "sdl/window_fit.h"

namespace hosted {
namespace {

TEST(WindowFit, TheScaleAskedForIsLoweredUntilThePictureFitsTheArea) {
  struct Case {
    int asked, pictureW, pictureH, areaW, areaH, want;
  } const cases[] = {
      // The configurator, 3 by default.
      {3, 320, 200, 1024, 768, 3},
      {3, 320, 240, 1024, 768, 3},
      {4, 320, 240, 1024, 768, 3},   // 1280 wide is too wide
      {3, 320, 200, 960, 600, 3},    // exactly the area
      {3, 320, 200, 959, 600, 2},    // a column short
      {3, 320, 200, 960, 599, 2},    // a line short
      {5, 320, 240, 1920, 1080, 4},  // the height decides
      {100, 320, 200, 3840, 2160, 10},
      {2, 320, 200, 300, 150, 1},  // a display smaller than the picture: still 1
      {3, 320, 200, 0, 0, 1},
      {0, 320, 200, 1024, 768, 1},  // asked below 1 counts as 1
      {-3, 320, 200, 1024, 768, 1},
      // The unit panel, 2 by default.
      {2, 640, 360, 1024, 768, 1},
      {2, 640, 360, 1280, 719, 1},
      {2, 640, 360, 1280, 720, 2},
      {2, 640, 360, 1920, 1080, 2},
      // Asked for nothing: as large as fits.
      {kWindowFitAny, 640, 360, 1920, 1080, 3},
      {kWindowFitAny, 320, 200, 100, 100, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowFitScale(c.asked, c.pictureW, c.pictureH, c.areaW, c.areaH), c.want)
        << c.asked << " " << c.pictureW << "x" << c.pictureH << " on " << c.areaW << "x" << c.areaH;
  }
}

TEST(WindowFit, APictureIsCentredInTheWindowAtTheLargestScaleThatFits) {
  struct Case {
    int windowW, windowH, pictureW, pictureH;
    WindowFitPlace want;
  } const cases[] = {
      {960, 600, 320, 200, {0, 0, 3}},       // exactly the picture at 3
      {1000, 700, 320, 200, {20, 50, 3}},    // a border all round
      {1000, 1000, 320, 240, {20, 140, 3}},  // the width decides
      {1281, 800, 640, 360, {0, 40, 2}},     // an odd column left over goes right
      {300, 150, 320, 200, {-10, -25, 1}},   // larger than the window: cut on every side
      {301, 151, 320, 200, {-9, -24, 1}},    // the odd column and line off right and bottom
      {0, 0, 640, 360, {-320, -180, 1}},     // no window left at all
  };
  for (const Case& c : cases) {
    WindowFitPlace p = WindowFitPlaceIn(c.windowW, c.windowH, c.pictureW, c.pictureH);
    EXPECT_EQ(p.x, c.want.x) << c.windowW << "x" << c.windowH;
    EXPECT_EQ(p.y, c.want.y) << c.windowW << "x" << c.windowH;
    EXPECT_EQ(p.scale, c.want.scale) << c.windowW << "x" << c.windowH;
  }
}

}  // namespace
}  // namespace hosted
