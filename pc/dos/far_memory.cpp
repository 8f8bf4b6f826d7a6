// Memory outside the program's segment. Every operation that loads ES or DS
// with another segment puts the program's own back before it returns, since
// g++'s code relies on DS = ES = SS.
#include <stdint.h>

#include "pc/pc.h"

namespace pc {

// The offset goes in BX because 16-bit addressing takes only BX, BP, SI or DI as a base.
uint8_t Peek8(Far at) {
  uint8_t value;
  asm volatile(
      "pushw %%es\n\t"
      "mov %1, %%es\n\t"
      "movb %%es:(%%bx), %0\n\t"
      "popw %%es"
      : "=q"(value)
      : "r"(at.segment), "b"(at.offset)
      : "memory");
  return value;
}

// A single 32-bit load, so no interrupt can change the value between its halves.
uint32_t Peek32(Far at) {
  uint32_t value;
  asm volatile(
      "pushw %%es\n\t"
      "mov %1, %%es\n\t"
      "movl %%es:(%%bx), %0\n\t"
      "popw %%es"
      : "=r"(value)
      : "r"(at.segment), "b"(at.offset)
      : "memory");
  return value;
}

void Poke8(Far at, uint8_t value) {
  asm volatile(
      "pushw %%es\n\t"
      "mov %0, %%es\n\t"
      "movb %1, %%es:(%%bx)\n\t"
      "popw %%es"
      :
      : "r"(at.segment), "q"(value), "b"(at.offset)
      : "memory");
}

// Copies upwards and relies on a clear direction flag; a target that overlaps the source from
// above would read bytes already overwritten. A count of 0 copies nothing. The pops work while DS
// is foreign because the stack goes through SS.
void FarCopy(Far to, Far from, uint16_t count) {
  uint16_t si = from.offset, di = to.offset;
  asm volatile(
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "mov %3, %%es\n\t"
      "mov %4, %%ds\n\t"
      "rep movsb\n\t"
      "popw %%es\n\t"
      "popw %%ds"
      : "+S"(si), "+D"(di), "+c"(count)
      : "a"(to.segment), "d"(from.segment)
      : "memory");
}

// DI wraps within the segment: 0x20 bytes from offset 0xFFF0 end at 0x000F.
void FarFill(Far to, uint8_t value, uint16_t count) {
  uint16_t di = to.offset;
  asm volatile(
      "pushw %%es\n\t"
      "mov %2, %%es\n\t"
      "rep stosb\n\t"
      "popw %%es"
      : "+D"(di), "+c"(count)
      : "d"(to.segment), "a"(value)
      : "memory");
}

// Only DS changes: to must lie in the program's segment, which ES already holds.
void FarRead(void* to, Far from, uint16_t count) {
  uint16_t si = from.offset;
  uint16_t di = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(to));
  asm volatile(
      "pushw %%ds\n\t"
      "mov %3, %%ds\n\t"
      "rep movsb\n\t"
      "popw %%ds"
      : "+S"(si), "+D"(di), "+c"(count)
      : "d"(from.segment)
      : "memory");
}

// The mirror of FarRead: the source is read through the program's own DS, so only ES changes.
void FarWrite(Far to, const void* from, uint16_t count) {
  uint16_t si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(from));
  uint16_t di = to.offset;
  asm volatile(
      "pushw %%es\n\t"
      "mov %3, %%es\n\t"
      "rep movsb\n\t"
      "popw %%es"
      : "+S"(si), "+D"(di), "+c"(count)
      : "d"(to.segment)
      : "memory");
}

}  // namespace pc
