// The file system's sectors through the BIOS, and DOS's critical-error call
// (int 24h) when the BIOS cannot read or write one: the handler, the
// program's own while a program runs, chooses what happens next.
#include <stdint.h>

#include "pc/boot/system.h"

namespace {

enum class Answer : uint8_t { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };

// AH of the call: bit 0 a write, bits 1-2 the area, bits 3-5 the answers
// allowed (Fail, Retry, Ignore); bit 7 clear: a disk, not a character device.
constexpr uint8_t kWriting = 0x01;
constexpr uint8_t kAllAnswers = 0x38;
// DI of the call: DOS's error code for what the BIOS reported in AH.
constexpr uint8_t kBiosWriteProtected = 0x03;
constexpr uint8_t kBiosTimeOut = 0x80;
constexpr uint16_t kWriteProtected = 0x00;
constexpr uint16_t kNotReady = 0x02;
constexpr uint16_t kWriteFault = 0x0A;
constexpr uint16_t kReadFault = 0x0B;
constexpr uint8_t kDriveA = 0;

// BP:SI of the call points at the drive's device header: a block device's
// attribute word (0) is all a handler reads of it.
struct DeviceHeader {
  uint16_t next[2], attributes, strategy, interrupt;
  uint8_t units;
} header = {{0xFFFF, 0xFFFF}, 0, 0, 0, 1};

uint16_t ErrorCode(uint8_t status, bool write) {
  if (status == kBiosWriteProtected) return kWriteProtected;
  if (status == kBiosTimeOut) return kNotReady;
  return write ? kWriteFault : kReadFault;
}

Answer Ask(bool write, boot::DiskArea area, uint8_t status) {
  uint16_t ax =
      static_cast<uint16_t>((kAllAnswers | static_cast<uint8_t>(area) << 1 | (write ? kWriting : 0)) << 8 | kDriveA);
  uint16_t bp = boot::SystemSegment();
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "movw %%bx, %%bp\n\t"
      "int $0x24\n\t"
      "popw %%es\n\t"
      "popw %%ds\n\t"
      "popl %%ebp"
      : "+a"(ax), "+b"(bp)
      : "D"(ErrorCode(status, write)), "S"(boot::Offset(&header))
      : "memory", "cc", "ecx", "edx");
  return static_cast<Answer>(ax & 0xFF);
}

bool failed;

bool Transfer(uint8_t function, uint16_t lba, uint16_t segment, uint16_t offset, boot::DiskArea area) {
  for (;;) {
    uint8_t status = boot::BiosDisk(function, lba, 1, segment, offset);
    if (status == 0) return true;
    switch (Ask(function == boot::kBiosWrite, area, status)) {
      case Answer::Retry: continue;
      case Answer::Ignore: return true;
      case Answer::Abort:
        if (boot::ProgramRunning()) boot::EndProgram(0);
        break;
      case Answer::Fail: break;
    }
    failed = true;
    return false;
  }
}

}  // namespace

namespace boot {

bool DiskRead(uint16_t lba, void* buffer, DiskArea area) {
  return Transfer(kBiosRead, lba, SystemSegment(), Offset(buffer), area);
}

bool DiskReadFar(uint16_t lba, uint8_t count, uint16_t segment, uint16_t offset, DiskArea area) {
  if (BiosDisk(kBiosRead, lba, count, segment, offset) == 0) return true;
  // The sectors one by one, so the handler hears of the one that failed and
  // its answer holds for that sector alone.
  for (uint8_t i = 0; i < count; ++i)
    if (!Transfer(kBiosRead, static_cast<uint16_t>(lba + i), segment, static_cast<uint16_t>(offset + i * kSectorBytes),
                  area))
      return false;
  return true;
}

bool DiskWrite(uint16_t lba, const void* buffer, DiskArea area) {
  return Transfer(kBiosWrite, lba, SystemSegment(), Offset(buffer), area);
}

bool DiskFailed() {
  bool was = failed;
  failed = false;
  return was;
}

}  // namespace boot
