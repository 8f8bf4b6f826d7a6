// BIOS video services and the mouse driver: register calls. BP and ES are
// kept across the call, SI and DI are given up, as some drivers use them.
#include <stdint.h>

#include "pc/pc.h"

namespace {
constexpr uint8_t kMouseVector = 0x33;
constexpr uint16_t kGetVideoMode = 0x0F00;  // AH = 0Fh: AL = the current mode
constexpr uint16_t kSetText80x25 = 0x0003;  // AH = 00h, AL = 03h
constexpr uint8_t kModeBits = 0x7F;         // bit 7: the screen was not cleared
constexpr uint8_t kLastColourTextMode = 0x03;
constexpr uint8_t kMonochromeText = 0x07;
}  // namespace

namespace dos {

// A program ended from outside may leave the screen in graphics mode (the
// configurator's 0x13); DOS then shows its prompt in nothing readable. Only
// the forced ends ask: a program that ends by itself has put the screen
// right itself, and keeps doing so exactly as before.
void TextModeForEnd() {
  uint8_t mode = static_cast<uint8_t>(pc::Int10({kGetVideoMode, 0, 0, 0}).ax & kModeBits);
  if (mode <= kLastColourTextMode || mode == kMonochromeText) return;
  pc::Int10({kSetText80x25, 0, 0, 0});
}

}  // namespace dos

namespace pc {

Regs Int10(Regs in) {
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%es\n\t"
      "int $0x10\n\t"
      "popw %%es\n\t"
      "popl %%ebp"
      : "+a"(in.ax), "+b"(in.bx), "+c"(in.cx), "+d"(in.dx)
      :
      : "memory", "cc", "esi", "edi");
  return in;
}

// Without a mouse driver the vector may be 0000:0000 (nothing has set it);
// a call would run the vector table as code. Every register 0 is what an
// absent driver answers to the reset: AX = 0, not installed.
Regs Int33(Regs in) {
  Far driver = DosGetVector(kMouseVector);
  if (driver.segment == 0 && driver.offset == 0) return {0, 0, 0, 0};
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%es\n\t"
      "int $0x33\n\t"
      "popw %%es\n\t"
      "popl %%ebp"
      : "+a"(in.ax), "+b"(in.bx), "+c"(in.cx), "+d"(in.dx)
      :
      : "memory", "cc", "esi", "edi");
  return in;
}

}  // namespace pc
