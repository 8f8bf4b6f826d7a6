// The mouse driver of the hosted PC: functions 0..3 of interrupt 0x33.
// (Interface agreed between the machine and the display side.)
#pragma once

#include <stdint.h>
#include "pc/pc.h"

namespace hosted {

class MouseDriver {
 public:
  bool installed = true;

  // now: machine time in nanoseconds, for a press not yet seen (below).
  pc::Regs Int33(pc::Regs in, uint8_t videoMode, uint64_t now);

  // Host input, in driver units (0..639 x 0..199 in mode 0x13).
  void MoveTo(int x, int y);
  void SetButtons(uint8_t bits, uint64_t now);  // bit 0 left, bit 1 right

  int x = 0, y = 0;
  uint8_t buttons = 0;
  int showCount = -1;  // pointer shown while >= 0

  // A press released before the program looked: the host can deliver a
  // click's press and release together (a touchpad tap), which a physical
  // button never does. For a program that looks within kUnseenForNs of the
  // press, the button still reads as down until kSeenReads status calls have
  // seen it. A program that looks later (it was busy with something else,
  // as the configurator is at its assign prompt) finds the buttons as they
  // are, as under a DOS driver: the click is lost.
  static constexpr int kSeenReads = 2;
  static constexpr uint64_t kUnseenForNs = 250'000'000;

 private:
  uint8_t unseen_ = 0;
  int unseenReads_[2] = {0, 0};
  uint64_t pressedAt_[2] = {0, 0};
};

}  // namespace hosted
