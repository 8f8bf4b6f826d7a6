// The unit panel's picture: the simulated unit as a framebuffer of palette
// indexes, composed with the configurator's 5x6 font and palette, so any
// front end can show it (the SDL window, a canvas) and tests can read it.
//
//   top left    the status: key bounce, the line, the last programming run
//   below it    the 64 buttons, 8 x 8, button 1 at the top left; each shows
//               its number (top left), its key number (top right) and the
//               key's name (below, up to three lines; a dash for no key);
//               a pressed button is lit, a latched one has a white corner
//   right       the line's traffic, the latest entries at the bottom
#pragma once

#include <stdint.h>
#include <array>
#include <string>
#include <vector>

#include "unit/simulated_unit.h"

namespace unit {

constexpr int PanelWidth = 640;
constexpr int PanelHeight = 360;
constexpr int PanelPixels = PanelWidth * PanelHeight;

// Where things are, in framebuffer pixels.
constexpr int PanelGridX = 8, PanelGridY = 40;
constexpr int PanelCellWidth = 44, PanelCellHeight = 40;
constexpr int PanelButtonWidth = 42, PanelButtonHeight = 38;  // inside a cell, one pixel in
constexpr int PanelLogX = 372, PanelLogY = 4, PanelLogWidth = 264, PanelLogHeight = 352;
constexpr int PanelLineHeight = 8;
constexpr int PanelLogLines = (PanelLogHeight - 4 - 2 * PanelLineHeight) / PanelLineHeight;
constexpr int PanelLogColumns = (PanelLogWidth - 4) / 5;

// Colours (indexes of the configurator's palette).
enum PanelColour : uint8_t {
  PanelBackground = 81,  // navy
  PanelText = 0x0F,      // white
  PanelButtonFace = 38,  // grey
  PanelButtonLight = 44,
  PanelButtonShade = 26,
  PanelButtonInk = 17,
  PanelButtonDim = 28,
  PanelLitFace = 57,  // red
  PanelLitInk = 0x0F,
  PanelLatchMark = 0x0F,
  PanelFocusRing = 108,  // light blue
  PanelLogFace = 80,
  PanelFromPcInk = 110,  // pale blue
  PanelToPcInk = 44,     // light grey
};

struct PanelView {
  UnitSettings settings{};
  bool down[ButtonCount] = {};  // the contact is closed
  bool latched[ButtonCount] = {};
  int focus = 0;  // the button with the focus ring, 0 for none
  bool lineHeld = false;
  ExchangeReport exchange;
  std::string connection;        // a note on the PC's side ("NO PC CONNECTED"), may be empty
  std::vector<std::string> log;  // traffic lines, oldest first; the latest that fit are shown
};

// The view of a unit at machine time now (without latches and focus).
PanelView PanelViewOf(const SimulatedUnit& unit, uint64_t now);

void PanelCompose(const PanelView& view, uint8_t pixels[PanelPixels]);

// The palette as 8-bit red, green, blue.
std::array<uint8_t, 768> PanelPalette();

// The button (1..64) at a framebuffer pixel, 0 between and beside them.
int PanelButtonAt(int x, int y);
void PanelButtonOrigin(int button, int& x, int& y);  // the button's top left pixel

// The lines of a button's label: the key's name wrapped at 8 characters,
// at most three lines; empty for no key.
std::vector<std::string> PanelLabelLines(uint8_t key);
// The status lines shown above the buttons.
std::vector<std::string> PanelStatusLines(const PanelView& view);
std::string PanelExchangeText(const ExchangeReport& r);

}  // namespace unit
