// Where the elements of the main screen stand. The background and the
// hot-spot map are painted from these same places, so a click region always
// matches what is drawn under it.
#pragma once

#include <stdint.h>

namespace paint {

constexpr int kButtons = 64;
constexpr int kCellWidth = 32, kCellHeight = 10;
constexpr int CellLeft(int n) { return 21 + 35 * ((n - 1) % 8); }
constexpr int CellTop(int n) { return 30 + 13 * ((n - 1) / 8); }

// The five key-bounce pills, left to right, and the code each answers to.
constexpr int kPillWidth = 21, kPillHeight = 10, kPillTop = 143;
struct PillPlace {
  int left;
  uint8_t code;
};
constexpr PillPlace kPills[5] = {
    {101, 0x41},  // down by 10
    {125, 0x42},  // down by 1
    {149, 0x00},  // the value box
    {173, 0x43},  // up by 1
    {197, 0x44},  // up by 10
};
constexpr int kValueBox = 2;

// The two large buttons on the frame.
struct ButtonPlace {
  int left, top, width, height;
  uint8_t code;
  const char* word;
};
constexpr ButtonPlace kLargeButtons[2] = {
    {171, 171, 64, 15, 0x45, "Program"},
    {241, 171, 64, 15, 0x46, "Exit"},
};

// Regions of the hot-spot map that are not buttons.
constexpr uint8_t kNoCode = 0xF5;
constexpr uint8_t kTopCorner = 0xE2;
constexpr uint8_t kBottomCorner = 0xE3;

}  // namespace paint
