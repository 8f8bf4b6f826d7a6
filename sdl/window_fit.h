// The whole scale a window shows its picture at, the same for every window
// of ours: the configurator's and the unit panel's open at the scale asked
// for, lowered until the window fits the display's usable area, and draw into
// a window of any size at the largest scale that fits it. Never below 1: a
// picture larger than the area still shows, whole, at scale 1.
//
// No SDL here (the configurator's picture, which the web page takes too,
// places itself with it).
#pragma once

#include <limits.h>

namespace hosted {

// Asked for no scale: as large as fits.
constexpr int kWindowFitAny = INT_MAX;

// The largest whole scale from 1 to asked (below 1 counts as 1) at which a
// picture of pictureWidth x pictureHeight (both above 0) is no wider than
// width and no taller than height; 1 when even that is not.
constexpr int WindowFitScale(int asked, int pictureWidth, int pictureHeight, int width, int height) {
  int scale = asked;
  if (width / pictureWidth < scale) scale = width / pictureWidth;
  if (height / pictureHeight < scale) scale = height / pictureHeight;
  return scale < 1 ? 1 : scale;
}

// Where a picture at the scale that fits goes in a window: centred, with x
// and y negative when the picture is larger than the window.
struct WindowFitPlace {
  int x, y, scale;
};

constexpr WindowFitPlace WindowFitPlaceIn(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight) {
  int scale = WindowFitScale(kWindowFitAny, pictureWidth, pictureHeight, windowWidth, windowHeight);
  return WindowFitPlace{(windowWidth - pictureWidth * scale) / 2, (windowHeight - pictureHeight * scale) / 2, scale};
}

}  // namespace hosted
