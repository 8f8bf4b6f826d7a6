// Real-mode memory outside the system's segment: the programs' images,
// their PSPs and buffers, the vector table.
#include <stdint.h>

#include "pc/boot/system.h"

namespace boot {

// Returns CS, which callers pair with Offset() to give the system's own buffers a far address;
// that works only while code and data share one segment.
uint16_t SystemSegment() {
  uint16_t cs;
  asm("mov %%cs, %0" : "=r"(cs));
  return cs;
}

uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// Goes through FS so that DS, which the compiled code relies on, stays untouched; FS is left
// holding the caller's segment.
uint8_t Peek8(uint16_t segment, uint16_t offset) {
  uint8_t v;
  asm volatile("movw %1, %%fs\n\tmovb %%fs:(%%bx), %0" : "=q"(v) : "r"(segment), "b"(offset) : "memory");
  return v;
}

uint16_t Peek16(uint16_t segment, uint16_t offset) {
  uint16_t v;
  asm volatile("movw %1, %%fs\n\tmovw %%fs:(%%bx), %0" : "=r"(v) : "r"(segment), "b"(offset) : "memory");
  return v;
}

void Poke8(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %0, %%fs\n\tmovb %2, %%fs:(%%bx)" : : "r"(segment), "b"(offset), "q"(value) : "memory");
}

void Poke16(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("movw %0, %%fs\n\tmovw %2, %%fs:(%%bx)" : : "r"(segment), "b"(offset), "r"(value) : "memory");
}

// Copies upwards byte by byte, and a count of 0 copies nothing. DS and ES are saved on the stack
// and popped in reverse order, since compiled code needs its own DS back.
void FarCopy(uint16_t toSegment, uint16_t toOffset, uint16_t fromSegment, uint16_t fromOffset, uint16_t count) {
  asm volatile(
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "movw %3, %%es\n\t"
      "movw %4, %%ds\n\t"
      "rep movsb\n\t"
      "popw %%es\n\t"
      "popw %%ds"
      : "+D"(toOffset), "+S"(fromOffset), "+c"(count)
      : "r"(toSegment), "r"(fromSegment)
      : "memory");
}

}  // namespace boot
