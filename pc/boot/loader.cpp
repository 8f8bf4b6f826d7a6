// Loading and running a program: an MZ executable from the disk, loaded
// above its PSP with its relocations applied, given all free memory as
// under DOS, entered with DS = ES = the PSP. Its end (function 4Ch) comes
// back here with the exit code; the vector table, the memory and the files
// are then as before it started.
#include <stdint.h>

#include "pc/boot/system.h"

extern "C" {
uint8_t vrl_run(const uint16_t* entry);
[[noreturn]] void vrl_end();
extern uint8_t vrl_exit_code;
}

namespace {

struct MzHeader {
  uint16_t magic, lastPageBytes, pages, relocations, headerParagraphs, minAlloc, maxAlloc;
  uint16_t ss, sp, checksum, ip, cs, relocationTable, overlay;
};
static_assert(sizeof(MzHeader) == 28, "the MZ header is 28 bytes");

constexpr uint16_t kMzMagic = 0x5A4D;
constexpr uint16_t kPspParagraphs = 0x10;
constexpr uint16_t kPspBytes = 256;
constexpr uint16_t kTailLength = 0x80;
constexpr uint16_t kTailText = 0x81;
constexpr uint16_t kTailMax = 126;
constexpr uint16_t kVectorTableBytes = 1024;

uint8_t savedVectors[kVectorTableBytes];
bool running;

void BuildPsp(uint16_t psp, uint16_t top, const char* tail) {
  for (uint16_t i = 0; i < kPspBytes; ++i) boot::Poke8(psp, i, 0);
  boot::Poke16(psp, 0x00, 0x20CD);  // int 20h, the old way out
  boot::Poke16(psp, 0x02, top);     // the first segment past the program's memory
  uint16_t n = 0;
  while (tail[n] != '\0' && n < kTailMax) {
    boot::Poke8(psp, static_cast<uint16_t>(kTailText + n), static_cast<uint8_t>(tail[n]));
    ++n;
  }
  boot::Poke8(psp, kTailLength, static_cast<uint8_t>(n));
  boot::Poke8(psp, static_cast<uint16_t>(kTailText + n), '\r');
}

// Bytes of the file to a linear address, through the sector buffer (fewer
// than a sector's here).
bool ReadBytes(boot::DirEntry& e, uint32_t position, uint32_t to, uint16_t count) {
  return boot::ReadAt(e, position, static_cast<uint16_t>(to >> 4), static_cast<uint16_t>(to & 0xF), count) == count;
}

// The image, from the file's byte headerBytes on, to the load segment: the
// file's whole sectors straight from the disk to their place, in as few BIOS
// calls as the disk allows, the bytes before and after them through the
// sector buffer. The image seldom starts at a sector's start (our programs'
// headers are 32 bytes): the sector that holds its first byte goes whole to
// just below the load segment when what lands there is the PSP's, which is
// built afterwards; else that sector's part of the image is a head of its own.
bool LoadImage(boot::DirEntry& e, uint32_t headerBytes, uint32_t imageBytes, uint16_t load) {
  uint32_t image = static_cast<uint32_t>(load) * 16;
  uint16_t first = static_cast<uint16_t>(headerBytes / boot::kSectorBytes);
  uint32_t into = headerBytes % boot::kSectorBytes;  // the image's start within that sector
  uint32_t head = 0;
  if (into > kPspBytes) {
    head = boot::kSectorBytes - into;
    if (head > imageBytes) head = imageBytes;
    ++first;
    into = 0;
  }
  if (!ReadBytes(e, headerBytes, image, static_cast<uint16_t>(head))) return false;
  uint16_t whole = static_cast<uint16_t>((imageBytes - head + into) / boot::kSectorBytes);
  if (boot::ReadSectors(e, first, whole, image + head - into) != whole) return false;
  uint32_t loaded = whole > 0 ? head + whole * static_cast<uint32_t>(boot::kSectorBytes) - into : head;
  return ReadBytes(e, headerBytes + loaded, image + loaded, static_cast<uint16_t>(imageBytes - loaded));
}

int Refuse(const char* why) {
  boot::Print(why);
  boot::Print("\n");
  return -1;
}

}  // namespace

namespace boot {

int RunProgram(const char* name, const char* tail) {
  char dirName[kNameBytes];
  int index = ToDirName(name, dirName) == NameIs::Plain ? FindEntry(dirName) : -1;
  if (index < 0) return Refuse("The program is not on this disk.");
  DirEntry& e = Entry(index);
  MzHeader h{};  // filled through its far address, which the compiler cannot follow
  if (ReadAt(e, 0, SystemSegment(), Offset(&h), sizeof h) != sizeof h || h.magic != kMzMagic)
    return Refuse("The program is not an MZ executable.");
  uint32_t fileBytes = static_cast<uint32_t>(h.pages) * 512;
  if (h.lastPageBytes != 0) fileBytes -= 512 - h.lastPageBytes;
  uint32_t headerBytes = static_cast<uint32_t>(h.headerParagraphs) * 16;
  uint32_t imageBytes = fileBytes - headerBytes;
  uint32_t needed = kPspParagraphs + (imageBytes + 15) / 16 + h.minAlloc;

  uint16_t largest = LargestFree();
  if (needed > largest) return Refuse("Not enough memory for the program.");
  uint16_t psp = AllocateBlock(largest, largest);
  uint16_t load = static_cast<uint16_t>(psp + kPspParagraphs);
  if (!LoadImage(e, headerBytes, imageBytes, load)) {
    FreeBlock(psp);
    return Refuse("The program cannot be read from the disk.");
  }
  for (uint16_t i = 0; i < h.relocations; ++i) {
    uint16_t place[2];  // offset, segment
    ReadAt(e, h.relocationTable + i * 4u, SystemSegment(), Offset(place), sizeof place);
    uint16_t s = static_cast<uint16_t>(load + place[1]);
    Poke16(s, place[0], static_cast<uint16_t>(Peek16(s, place[0]) + load));
  }
  BuildPsp(psp, static_cast<uint16_t>(psp + largest), tail);

  FarCopy(SystemSegment(), Offset(savedVectors), 0, 0, kVectorTableBytes);
  Note("[loaded] ");  // for the benchmark: the load's end
  Note(name);
  Note("\r\n");
  uint16_t entry[5] = {static_cast<uint16_t>(load + h.cs), h.ip, static_cast<uint16_t>(load + h.ss), h.sp, psp};
  running = true;
  uint8_t code = vrl_run(entry);
  running = false;
  asm volatile("cli");
  FarCopy(0, 0, SystemSegment(), Offset(savedVectors), kVectorTableBytes);
  asm volatile("sti");
  CloseAllFiles();
  FreeBlock(psp);
  return code;
}

bool ProgramRunning() { return running; }

void EndProgram(uint8_t code) {
  vrl_exit_code = code;
  vrl_end();
}

}  // namespace boot
