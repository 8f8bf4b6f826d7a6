// The mouse driver of the hosted PC: functions 0..3 of interrupt 0x33.
// (Interface agreed between the machine and the display side.)
#pragma once

#include <stdint.h>
#include "pc/pc.h"

namespace hosted {

class MouseDriver {
 public:
  bool installed = true;

  pc::Regs Int33(pc::Regs in, uint8_t videoMode);

  // Host input, in driver units (0..639 x 0..199 in mode 0x13).
  void MoveTo(int x, int y);
  void SetButtons(uint8_t bits);  // bit 0 left, bit 1 right

  int x = 0, y = 0;
  uint8_t buttons = 0;
  int showCount = -1;  // pointer shown while >= 0

 private:
  // A press released before the program looked: the host can deliver a
  // click's press and release together (a touchpad tap), which a physical
  // button never does. Each such button still reads as down until it has
  // been seen by kSeenReads status calls.
  static constexpr int kSeenReads = 2;
  uint8_t unseen_ = 0;
  int unseenReads_[2] = {0, 0};
};

}  // namespace hosted
