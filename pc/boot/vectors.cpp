// DOS's vector functions 25h and 35h: the interrupt table at 0000:0000.
#include <stdint.h>

#include "pc/boot/system.h"

namespace {
enum class Function : uint8_t { Set = 0x25, Get = 0x35 };
}

namespace boot {

void VectorService() {
  uint16_t at = static_cast<uint16_t>(Al() * 4);
  if (static_cast<Function>(Ah()) == Function::Set) {
    // Both words at once with interrupts off: an interrupt between them
    // would jump to half of each.
    asm volatile("pushf\n\tcli");
    Poke16(0, at, Dx());
    Poke16(0, static_cast<uint16_t>(at + 2), vrl_frame.ds);
    asm volatile("popf");
    return;
  }
  SetBx(Peek16(0, at));
  SetEs(Peek16(0, static_cast<uint16_t>(at + 2)));
}

}  // namespace boot
