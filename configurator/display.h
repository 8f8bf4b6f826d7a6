// Display and mouse services: the configurator's whole contact with the VGA
// adapter and the mouse driver.
//
// A frame is 320 x 200 palette indexes, row by row, 64000 bytes. Frames live
// in far memory (DOS memory blocks, the program image's pictures, screen
// memory at 0xA000), so they are passed as far addresses and reached only
// through the platform's far operations.
#pragma once

#include <stdint.h>
#include "pc/pc.h"

constexpr uint16_t kFrameWidth = 320;
constexpr uint16_t kFrameHeight = 200;
constexpr uint16_t kFrameBytes = 64000;
constexpr uint16_t kFrameParagraphs = 4000;
constexpr uint16_t kPaletteBytes = 768;

using Frame = pc::Far;

// A frame taken from DOS: the segment of its memory block, 0 for none.
using FrameHandle = uint16_t;
constexpr FrameHandle kNoFrame = 0;

constexpr Frame kScreenMemory = {0xA000, 0x0000};

Frame FrameOf(FrameHandle handle);

// ---- video ---------------------------------------------------------------

bool VgaPresent();
void SetGraphicsMode();
void SetTextMode();
void WaitRetrace();
void LoadPalette(pc::Far palette, uint8_t first, uint8_t last);

FrameHandle FrameAlloc(uint8_t fill);
void FrameFree(FrameHandle& handle);
void FrameCopy(Frame source, Frame destination);
void FrameFill(Frame frame, uint8_t value);
void FramePresent(Frame frame);
void RectCopy(Frame source, Frame destination, uint16_t srcX, uint16_t srcY, uint16_t dstX, uint16_t dstY,
              uint16_t width, uint16_t height);
uint8_t FramePixel(Frame frame, int16_t x, int16_t y);

// ---- mouse ---------------------------------------------------------------

constexpr uint8_t kMouseLeft = 0;
constexpr uint8_t kMouseRight = 1;

bool MouseReset();
void MouseShow();
void MouseHide();
bool MouseButton(uint8_t which);  // 0 left, any other value right
void MousePosition(int16_t& x, int16_t& y);
