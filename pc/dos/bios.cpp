// BIOS video services and the mouse driver: register calls. BP and ES are
// kept across the call, SI and DI are given up, as some drivers use them.
#include <stdint.h>

#include "pc/pc.h"

namespace {
constexpr uint8_t kMouseVector = 0x33;
}  // namespace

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
