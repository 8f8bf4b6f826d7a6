// What the window shows: the VGA picture turned into RGB, the mouse pointer
// drawn over it, where the picture sits in the window, and the way back from
// a window pixel to mouse driver units.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "pc/hosted/memory.h"
#include "pc/hosted/mouse_driver.h"
#include "pc/hosted/vga.h"

namespace hosted {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;
constexpr int kPictureAspectHeight = 240;  // 200 lines shown on a 4:3 screen
constexpr int kPictureBytes = kPictureWidth * kPictureHeight * 3;

// A 6-bit DAC component as 8 bits, spread over the whole range (63 -> 255).
constexpr uint8_t PictureComponent(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

// The picture the VGA shows now, three bytes (R, G, B) a pixel: screen memory
// through the DAC in mode 0x13, black in text mode. The pointer is not in it.
void PictureCompose(const Vga& vga, const Memory& memory, uint8_t rgb[kPictureBytes]);

// Draws the mouse pointer, its hot spot at the driver's position, over rgb.
void PictureDrawPointer(uint8_t rgb[kPictureBytes], const MouseDriver& mouse);

// Where the picture goes in a window of the given size: the largest whole
// scale that fits (at least 1), centred; 4:3 shows 200 lines as 240.
struct PicturePlace {
  int x, y, width, height;
};
PicturePlace PicturePlaceIn(int windowWidth, int windowHeight, bool aspect);

// The window size for a wanted scale, lowered until it fits the screen
// (at least scale 1).
void PictureWindowSize(int scale, bool aspect, int screenWidth, int screenHeight, int& width, int& height);

// A window pixel as driver units (x 0..639 in steps of two, y 0..199),
// clamped to the picture when the pointer is on the border around it.
void PictureToDriver(const PicturePlace& place, int windowX, int windowY, int& x, int& y);

// What a front end put on the screen last, to see when the picture changed
// since: in text mode only a mode change counts, in mode 0x13 screen memory,
// the DAC and the pointer too.
struct PictureShown {
  uint8_t mode = 0xFF;
  uint32_t modeChanges = 0;
  uint8_t dac[768] = {};
  std::vector<uint8_t> screen = std::vector<uint8_t>(kPictureWidth * kPictureHeight);
  int pointerX = -1, pointerY = -1;
  bool pointerShown = false;

  bool ChangedFrom(const Vga& vga, const Memory& memory, const MouseDriver& mouse) const;
  void Take(const Vga& vga, const Memory& memory, const MouseDriver& mouse);
};

// Counters and values that move whenever the picture may have changed: a
// program write reaching the graphics memory, a DAC write, a mode set, the
// pointer shown, hidden or moved. While its stamp stands still a front end
// has nothing new to show, and need not wake for a frame.
struct PictureStamp {
  uint32_t graphicsWrites, dacWrites, modeChanges;
  int showCount, pointerX, pointerY;
  bool operator==(const PictureStamp& o) const {
    return graphicsWrites == o.graphicsWrites && dacWrites == o.dacWrites && modeChanges == o.modeChanges &&
           showCount == o.showCount && pointerX == o.pointerX && pointerY == o.pointerY;
  }
  bool operator!=(const PictureStamp& o) const { return !(*this == o); }
};
PictureStamp PictureStampOf(const Vga& vga, const Memory& memory, const MouseDriver& mouse);

}  // namespace hosted
