// The BIOS services the system stands on: video, keyboard, memory size and
// the disk (int 13h by cylinder, head and sector, as a floppy needs).
#include <stdint.h>

#include "pc/boot/system.h"

namespace {

uint8_t bootDrive;
uint16_t perTrack = 18;
uint16_t headCount = 2;
constexpr int kTries = 3;

}  // namespace

namespace boot {

// A reset of the controller (function 0) between tries, as a floppy's
// motor may still be starting: the BIOS's own advice for its disk calls.
uint8_t BiosDisk(uint8_t function, uint16_t lba, uint8_t count, uint16_t segment, uint16_t offset) {
  uint16_t track = lba / perTrack;
  uint8_t sector = static_cast<uint8_t>(lba % perTrack + 1);
  uint16_t cylinder = track / headCount;
  uint8_t head = static_cast<uint8_t>(track % headCount);
  uint16_t cx = static_cast<uint16_t>((cylinder & 0xFF) << 8 | (cylinder >> 2 & 0xC0) | sector);
  uint16_t dx = static_cast<uint16_t>(head << 8 | bootDrive);
  uint8_t status = 0;
  for (int i = 0; i < kTries; ++i) {
    uint16_t ax = static_cast<uint16_t>(function << 8 | count);
    uint16_t failed;
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%es\n\t"
        "movw %%di, %%es\n\t"
        "int $0x13\n\t"
        "sbb %%si, %%si\n\t"
        "popw %%es\n\t"
        "popl %%ebp"
        : "+a"(ax), "=S"(failed), "+D"(segment)
        : "b"(offset), "c"(cx), "d"(dx)
        : "memory", "cc");
    if (!failed) return 0;
    status = static_cast<uint8_t>(ax >> 8);
    if (status == 0) status = 0xFF;  // carry without a reason
    uint16_t reset = 0;
    asm volatile("int $0x13" : "+a"(reset) : "d"(dx) : "memory", "cc");
  }
  return status;
}

uint16_t SectorsToTrackEnd(uint16_t lba) { return static_cast<uint16_t>(perTrack - lba % perTrack); }

Regs Int10(Regs in) {
  asm volatile(
      "pushl %%ebp\n\t"
      "int $0x10\n\t"
      "popl %%ebp"
      : "+a"(in.ax), "+b"(in.bx), "+c"(in.cx), "+d"(in.dx)
      :
      : "memory", "cc", "esi", "edi");
  return in;
}

uint16_t ReadKey() {
  uint16_t ax = 0;
  asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
  return ax;
}

bool KeyWaiting() {
  uint16_t ax = 0x0100;
  uint16_t none;
  asm volatile("int $0x16\n\tsetz %b1\n\tmovzbw %b1, %1" : "+a"(ax), "=q"(none) : : "memory", "cc");
  return none == 0;
}

bool PeekKey(uint16_t& key) {
  uint16_t ax = 0x0100;
  uint16_t none;
  asm volatile("int $0x16\n\tsetz %b1\n\tmovzbw %b1, %1" : "+a"(ax), "=q"(none) : : "memory", "cc");
  key = ax;
  return none == 0;
}

uint16_t ConventionalKilobytes() {
  uint16_t ax;
  asm volatile("int $0x12" : "=a"(ax) : : "memory", "cc");
  return ax;
}

void SetBootDrive(uint8_t drive, uint16_t sectorsPerTrack, uint16_t heads) {
  bootDrive = drive;
  if (sectorsPerTrack != 0) perTrack = sectorsPerTrack;
  if (heads != 0) headCount = heads;
}

}  // namespace boot
