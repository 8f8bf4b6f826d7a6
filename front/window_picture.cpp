// The window's picture. The pointer is the driver's default arrow, drawn by
// the front end over the picture (never into screen memory), so captures and
// screen memory hold the program's own picture only.
#include "front/window_picture.h"

#include <string.h>

#include "sdl/window_fit.h"

namespace hosted {
namespace {

// The default arrow: 'X' outline (black), 'o' inside (white), ' ' clear.
constexpr const char* kArrow[] = {
    "X          ", "XX         ", "XoX        ", "XooX       ", "XoooX      ", "XooooX     ",
    "XoooooX    ", "XooooooX   ", "XoooooooX  ", "XooooooooX ", "XoooooXXXXX", "XooXooX    ",
    "XoX XooX   ", "XX  XooX   ", "X    XooX  ", "     XooX  ", "      XX   ",
};

int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

}  // namespace

void PictureCompose(const Vga& vga, const Memory& memory, uint8_t rgb[kPictureBytes]) {
  // Every byte of rgb is written on both paths, so the caller need not clear it first.
  if (vga.mode != Vga::kGraphics320x200) {
    memset(rgb, 0, kPictureBytes);
    return;
  }
  // The 256 DAC entries are widened once, so each of the 64000 pixels costs only a table lookup. A
  // component of 32 becomes 128 | 2 = 130.
  uint8_t colour[256][3];
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) colour[i][c] = PictureComponent(vga.dac[3 * i + c]);
  const uint8_t* screen = memory.bytes + Memory::kGraphicsFirst;
  for (int i = 0; i < kPictureWidth * kPictureHeight; i++) memcpy(rgb + 3 * i, colour[screen[i]], 3);
}

void PictureDrawPointer(uint8_t rgb[kPictureBytes], const MouseDriver& mouse) {
  // The driver counts two units for each picture column, so x = 639 falls on column 319. The
  // arrow's top left cell is its hot spot.
  int hotX = mouse.x / 2, hotY = mouse.y;
  for (int row = 0; row < int(sizeof kArrow / sizeof kArrow[0]); row++) {
    for (int col = 0; kArrow[row][col]; col++) {
      char c = kArrow[row][col];
      int x = hotX + col, y = hotY + row;
      // The arrow extends only right and down from the hot spot, so those two edges are the ones
      // to clip. This relies on a driver position that is not negative.
      if (c == ' ' || x >= kPictureWidth || y >= kPictureHeight) continue;
      memset(rgb + 3 * (y * kPictureWidth + x), c == 'X' ? 0x00 : 0xFF, 3);
    }
  }
}

PicturePlace PicturePlaceIn(int windowWidth, int windowHeight, bool aspect) {
  int lines = aspect ? kPictureAspectHeight : kPictureHeight;
  WindowFitPlace fit = WindowFitPlaceIn(windowWidth, windowHeight, kPictureWidth, lines);
  return PicturePlace{fit.x, fit.y, kPictureWidth * fit.scale, lines * fit.scale};
}

void PictureWindowSize(int scale, bool aspect, int screenWidth, int screenHeight, int& width, int& height) {
  int lines = aspect ? kPictureAspectHeight : kPictureHeight;
  scale = WindowFitScale(scale, kPictureWidth, lines, screenWidth, screenHeight);
  width = kPictureWidth * scale;
  height = lines * scale;
}

void PictureToDriver(const PicturePlace& place, int windowX, int windowY, int& x, int& y) {
  // Scaling by the placed size undoes both the scale and the aspect. In a place 720 high, 360
  // pixels down gives 360 * 200 / 720 = row 100.
  int column = (windowX - place.x) * kPictureWidth / place.width;
  int row = (windowY - place.y) * kPictureHeight / place.height;
  if (windowX < place.x) column = 0;
  if (windowY < place.y) row = 0;
  x = 2 * Clamp(column, 0, kPictureWidth - 1);
  y = Clamp(row, 0, kPictureHeight - 1);
}

PictureStamp PictureStampOf(const Vga& vga, const Memory& memory, const MouseDriver& mouse) {
  // The position counts even while the pointer is hidden, so a stamp can differ where ChangedFrom
  // then finds nothing new to show.
  return PictureStamp{memory.graphicsWrites, vga.dacWrites, vga.modeChanges, mouse.showCount, mouse.x, mouse.y};
}

bool PictureShown::ChangedFrom(const Vga& vga, const Memory& memory, const MouseDriver& mouse) const {
  // modeChanges also catches the same mode being set again, which the mode number alone would not
  // show.
  if (vga.mode != mode || vga.modeChanges != modeChanges) return true;
  if (vga.mode != Vga::kGraphics320x200) return false;  // text mode shows nothing that changes
  bool shownNow = mouse.showCount >= 0;
  if (shownNow != pointerShown) return true;
  // Moving a hidden pointer changes nothing on the screen. The cheap tests come first, and the
  // 64000 bytes of screen memory are compared last.
  if (shownNow && (mouse.x != pointerX || mouse.y != pointerY)) return true;
  if (memcmp(vga.dac, dac, sizeof dac) != 0) return true;
  return memcmp(memory.bytes + Memory::kGraphicsFirst, screen.data(), screen.size()) != 0;
}

void PictureShown::Take(const Vga& vga, const Memory& memory, const MouseDriver& mouse) {
  mode = vga.mode;
  modeChanges = vga.modeChanges;
  memcpy(dac, vga.dac, sizeof dac);
  memcpy(screen.data(), memory.bytes + Memory::kGraphicsFirst, screen.size());
  // Only the sign of showCount matters: going from -1 to 0 shows the pointer, while 0 to 1 would
  // change nothing.
  pointerShown = mouse.showCount >= 0;
  pointerX = mouse.x;
  pointerY = mouse.y;
}

}  // namespace hosted
