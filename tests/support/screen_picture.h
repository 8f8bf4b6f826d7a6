// The configurator's 320 x 200 screen as a test sees it from outside: a
// capture file the program (or DOSBox) wrote, or what its window shows on
// the X server right now. Reading the window sends the program nothing, so
// it also serves while a prompt waits for the next key (in DOSBox the
// Control of the capture key Ctrl+F5 reaches DOS and would be that key).
#pragma once

#include <stdint.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/screen_layout.h"
#include "tests/support/xvfb.h"

struct _XDisplay;  // Xlib's Display

namespace testsupport {

struct ScreenPicture {
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, row by row; empty when none was read
  bool Valid() const;
  uint32_t At(int x, int y) const;  // 0xRRGGBB
};

// Pixels that differ between two pictures: the box around them.
struct PixelBox {
  int left = -1, top = -1, right = -1, bottom = -1;  // inclusive; -1 when none differ
  bool Empty() const { return right < 0; }
  bool Within(int size) const { return Empty() || (right - left < size && bottom - top < size); }
  std::string Text() const;
};
PixelBox Differences(const ScreenPicture& a, const ScreenPicture& b);

// The painted assets as the programs carry them: the palette (768 bytes of
// 6-bit components) and three 320 x 200 pictures of palette indexes.
struct ScreenAssets {
  ScreenAssets(const std::string& palette, const std::string& background, const std::string& atlas,
               const std::string& hotspots);
  std::vector<uint8_t> palette, background, atlas, hotspots;
  bool Valid() const;
  // A palette index as the VGA shows it: 6-bit components spread to 8 bits.
  uint32_t Colour(uint8_t index) const;
  uint32_t Background(int x, int y) const;
  uint32_t Atlas(int x, int y) const;
  bool Find(uint8_t code, int& x, int& y) const;  // the middle of a hot spot
};

// The assets the build paints into its assets folder, by their names there.
ScreenAssets AssetsIn(const std::string& folder);

// Where a pointer drawn into what the window shows is, so that a read of
// the window can leave it out: the hosted arrow is 11 x 17, DOSBox's 16 x 16.
struct PointerBox {
  static constexpr int kSize = 18;
  int x = -100, y = -100;  // its hot spot; none by default
  bool Covers(int px, int py) const { return px >= x - 1 && px < x + kSize && py >= y - 1 && py < y + kSize; }
};

// Pixels of the main screen's background, outside the numbers and the
// pointer, that the picture does not show as painted.
int BackgroundMismatches(const ScreenPicture& p, const ScreenAssets& a, PointerBox pointer = {});
// The main screen, whatever its numbers, with a pointer anywhere: every pixel
// of the background outside the numbers that is not as painted lies within
// one pointer box.
bool ShowsMainScreenBesidesPointer(const ScreenPicture& p, const ScreenAssets& a);
// The number drawn with its right edge at place.right, as the atlas's glyphs.
bool ShowsNumber(const ScreenPicture& p, const ScreenAssets& a, NumberPlace place, const std::string& digits,
                 PointerBox pointer = {});
// The upper part of the dialog panel, above its message, as the atlas holds it.
bool ShowsDialogPanel(const ScreenPicture& p, const ScreenAssets& a, PointerBox pointer = {});

std::vector<uint8_t> ReadFile(const std::string& path);

// A PNG decoded by ImageMagick; not Valid when the file is not (yet) a whole
// 320 x 200 picture.
ScreenPicture PictureFromPng(const std::string& path);

// The PNG files in dir, sorted.
std::vector<std::string> PngFiles(const std::string& dir);

// Waits at most limit for a PNG in dir that is not among known and decodes
// it; known takes its path.
ScreenPicture NewCapture(const std::string& dir, std::vector<std::string>& known,
                         std::chrono::milliseconds limit = std::chrono::seconds(10));

// What the window shows now, each picture pixel read at the middle of the
// window pixels that show it, so any whole scale and the 4:3 stretch read
// back as 320 x 200. Not Valid when the window cannot be read. What is drawn
// over the picture (a pointer) is read with it.
ScreenPicture GrabWindow(const Xvfb& display, unsigned long window);

// Reads the window until wanted holds, at most limit; the last picture read.
ScreenPicture GrabUntil(const Xvfb& display, unsigned long window,
                        const std::function<bool(const ScreenPicture&)>& wanted,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));

// What a window manager's close button sends to window: WM_DELETE_WINDOW,
// over the connection x (an Xlib Display), flushed.
void SendCloseRequest(_XDisplay* x, unsigned long window);

}  // namespace testsupport
