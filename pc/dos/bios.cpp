// BIOS video services and the mouse driver: register calls. BP and ES are
// kept across the call, SI and DI are given up, as some drivers use them.
#include <stdint.h>

#include "pc/pc.h"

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

Regs Int33(Regs in) {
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
