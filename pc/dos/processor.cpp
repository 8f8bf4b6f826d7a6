// Ports, the interrupt flag and the idle hint on the real processor.
#include <stdint.h>

#include "pc/dos/dos.h"
#include "pc/pc.h"

namespace pc {

uint8_t In(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "d"(port));
  return value;
}

void Out(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "d"(port)); }

// One jump to the next instruction: it empties the prefetch queue, which on
// the old buses gave a slow chip the time it needs between two writes.
void BusPause() { asm volatile("jmp 1f\n1:"); }

void Cli() { asm volatile("cli" ::: "memory"); }
void Sti() { asm volatile("sti" ::: "memory"); }

uint16_t PushFlags() {
  uint16_t flags;
  asm volatile("pushfw\n\tpopw %0" : "=r"(flags) : : "memory");
  return flags;
}

void PopFlags(uint16_t flags) { asm volatile("pushw %0\n\tpopfw" : : "r"(flags) : "memory", "cc"); }

// Nothing to wait for on a real machine; the one thing done here is ending
// the program after a Ctrl-Break that the BIOS reported during an interrupt.
void Idle() {
  if (dos::BreakRequested) {
    dos::BreakRequested = false;
    dos::TextModeForEnd();
    ExitForced(dos::kBreakExit);
  }
}

// A time limit changes nothing here: the loop polls on.
void IdleUntil(TimerMoment) { Idle(); }

}  // namespace pc
