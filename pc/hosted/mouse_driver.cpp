// The mouse driver of the hosted PC: the Microsoft mouse driver interface on
// interrupt 0x33, functions 0 (reset and status), 1 (show pointer), 2 (hide
// pointer) and 3 (buttons and position).
//
// Models: a two-button mouse whose position the front end sets directly (the
// host pointer is absolute); the virtual screen of modes 0x03 and 0x13,
// 640 x 200 units, where mode 0x13 has two units per pixel column so its
// horizontal positions are even; the show counter, -1 (hidden) after reset,
// never above 0, lowered by every hide. The pointer is drawn by the front end
// over the picture, never into screen memory. Function 3 reports the buttons
// as they are, keeping no press for later (no counts of presses, functions 5
// and 6), so a click made and let go while the program was not looking is
// lost; only a tap that a looking program would otherwise miss is held (see
// kUnseenForNs).
// Leaves out: ranges, mickeys and speed, pointer shapes, event handlers, every
// function above 3.
// Not installed: the vector answers nothing, so every register comes back as
// it went in (function 0 leaves AX at 0).
// Facts: Microsoft Mouse Programmer's Reference; Ralf Brown's interrupt list,
// int 0x33; DOSBox's driver (AX=0xFFFF, BX=3 on reset, x 0..638 in mode 0x13).
#include "pc/hosted/mouse_driver.h"

#include "pc/hosted/vga.h"

namespace hosted {
namespace {

enum class Function : uint16_t {
  Reset = 0x0000,
  Show = 0x0001,
  Hide = 0x0002,
  Status = 0x0003,
};

constexpr uint16_t kInstalled = 0xFFFF;
constexpr uint16_t kButtonCount = 3;  // as DOSBox's driver answers
constexpr int kHidden = -1;
constexpr uint8_t kButtonBits = 0x03;  // bit 0 left, bit 1 right

constexpr int kMaxX = 639, kMaxY = 199;  // virtual screen of modes 0x03 and 0x13

int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

}  // namespace

pc::Regs MouseDriver::Int33(pc::Regs in, uint8_t videoMode, uint64_t now) {
  if (!installed) return in;
  pc::Regs out = in;
  switch (Function(in.ax)) {
    case Function::Reset:
      showCount = kHidden;
      x = (kMaxX + 1) / 2;
      y = (kMaxY + 1) / 2;
      out.ax = kInstalled;
      out.bx = kButtonCount;
      break;
    case Function::Show:
      if (showCount < 0) showCount++;
      break;
    case Function::Hide: showCount--; break;
    case Function::Status:
      for (int b = 0; b < 2; ++b) {
        const uint8_t bit = uint8_t(1 << b);
        if ((unseen_ & bit) && unseenReads_[b] == 0 && now > pressedAt_[b] + kUnseenForNs) unseen_ &= ~bit;
      }
      out.bx = (buttons | unseen_) & kButtonBits;
      for (int b = 0; b < 2; ++b) {
        if ((unseen_ & (1 << b)) && ++unseenReads_[b] >= kSeenReads) unseen_ &= uint8_t(~(1 << b));
      }
      out.cx = uint16_t(videoMode == Vga::kGraphics320x200 ? x & ~1 : x);
      out.dx = uint16_t(y);
      break;
  }
  return out;
}

void MouseDriver::MoveTo(int toX, int toY) {
  x = Clamp(toX, 0, kMaxX);
  y = Clamp(toY, 0, kMaxY);
}

void MouseDriver::SetButtons(uint8_t bits, uint64_t now) {
  bits &= kButtonBits;
  for (int b = 0; b < 2; ++b) {
    const uint8_t bit = uint8_t(1 << b);
    if ((bits & bit) && !(buttons & bit)) {  // pressed: not yet seen
      unseen_ |= bit;
      unseenReads_[b] = 0;
      pressedAt_[b] = now;
    }
  }
  buttons = bits;
}

}  // namespace hosted
