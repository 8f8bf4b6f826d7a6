// What the pieces of the boot system share. The system runs in one real-mode
// segment (CS = DS = ES = SS, loaded by the boot sector at kSystemSegment)
// and gives the programs it loads the DOS services they call, over the BIOS.
#pragma once

#include <stdint.h>

namespace boot {

// Just above the BIOS's data (0400h-04FFh) and the 100h bytes after it that
// DOS keeps for itself, so the programs get the memory from the system's
// end to the top of conventional memory in one block.
constexpr uint16_t kSystemSegment = 0x0060;
constexpr uint16_t kSectorBytes = 512;

// ---- real-mode memory (memory.cpp) -----------------------------------------

uint16_t SystemSegment();
uint8_t Peek8(uint16_t segment, uint16_t offset);
uint16_t Peek16(uint16_t segment, uint16_t offset);
void Poke8(uint16_t segment, uint16_t offset, uint8_t value);
void Poke16(uint16_t segment, uint16_t offset, uint16_t value);
// Copies count bytes between any two places (count <= 0xFFFF).
void FarCopy(uint16_t toSegment, uint16_t toOffset, uint16_t fromSegment, uint16_t fromOffset, uint16_t count);
uint16_t Offset(const void* p);

// ---- the BIOS (bios.cpp) ----------------------------------------------------

struct Regs {
  uint16_t ax, bx, cx, dx;
};
Regs Int10(Regs in);
uint16_t ReadKey();                // int 16h function 0: scan code in AH, character in AL
bool KeyWaiting();                 // int 16h function 1
bool PeekKey(uint16_t& key);       // the same, with the waiting key left in the buffer
uint16_t ConventionalKilobytes();  // int 12h
// Sectors by their number from the disk's start, through int 13h function 2
// (read) or 3 (write), three tries: 0 when done, else the BIOS's status.
// count sectors from lba on at segment:offset in one call: the caller keeps
// them within one track (many BIOSes go no further) and off any 64 KB
// boundary of memory (the DMA controller's limit).
constexpr uint8_t kBiosRead = 2;
constexpr uint8_t kBiosWrite = 3;
uint8_t BiosDisk(uint8_t function, uint16_t lba, uint8_t count, uint16_t segment, uint16_t offset);
uint16_t SectorsToTrackEnd(uint16_t lba);  // the sectors from lba to its track's end, lba's own included
void SetBootDrive(uint8_t drive, uint16_t sectorsPerTrack, uint16_t heads);

// ---- console (console.cpp) ----------------------------------------------------

void PutChar(char c);  // the screen and, under an emulator, its debug port 0xE9
void Print(const char* text);
void PrintNumber(uint16_t n);
// To the debug port only (nothing without one): figures for tests and benchmarks.
void Note(const char* text);
void NoteNumber(uint16_t n);
// Handle 0's read: a line typed at the keyboard, echoed, ended by Enter;
// its length in n. False when a Ctrl-C or Ctrl-Break came instead.
bool ReadConsoleLine(uint16_t segment, uint16_t offset, uint16_t count, uint16_t& n);

// ---- the disk's FAT12 file system (fat12.cpp) ----------------------------------

constexpr uint16_t kNameBytes = 11;  // "NAME    EXT"
struct DirEntry {
  char name[kNameBytes];
  uint8_t attributes;
  uint8_t reserved[10];
  uint16_t time, date;
  uint16_t firstCluster;
  uint32_t size;
};
static_assert(sizeof(DirEntry) == 32, "a directory entry is 32 bytes");

bool Mount();
// A DOS name ("A:\NAME.EXT", "name.ext") in the directory's 11-character
// form. The disk is served by its root directory alone: a path through a
// directory, or on another drive, is no file of ours.
enum class NameIs : uint8_t { Plain, NotAName, InADirectory };
NameIs ToDirName(const char* path, char out[kNameBytes]);
int FindEntry(const char name[kNameBytes]);  // -1: none
DirEntry& Entry(int index);
uint16_t EntryCount();
// Directory changes go to the disk at once.
int NewEntry(const char name[kNameBytes]);  // -1: the directory is full
bool SaveEntry(int index);
bool SaveFat();
// A new size for the file: the chain cut to it, or grown by zero-filled
// clusters, with the FAT and the entry on the disk (false: the disk failed
// or is full).
bool SetSize(int index, uint32_t size);
// Deletes an entry and gives back its clusters.
bool DeleteEntry(int index);
// Empties a file (function 3Ch on an existing name).
bool EmptyEntry(int index);
// Reads or writes at a byte position of a file, the data in far memory.
// Writes grow the chain; the caller saves the size, the FAT and the entry.
uint16_t ReadAt(DirEntry& e, uint32_t position, uint16_t segment, uint16_t offset, uint16_t count);
// Whole sectors of a file, from its sector `first` on, to the linear address
// `to`, in as few BIOS calls as the disk allows (a program's load): the
// sectors read, fewer when the chain ends or the disk fails.
uint16_t ReadSectors(DirEntry& e, uint16_t first, uint16_t count, uint32_t to);
uint16_t WriteAt(DirEntry& e, uint32_t position, uint16_t segment, uint16_t offset, uint16_t count);
uint32_t FreeBytes();

// ---- the file system's sectors (disk.cpp) ------------------------------------

// Which part of the disk a sector belongs to, as DOS's critical-error call
// reports it (bits 1 and 2 of AH).
enum class DiskArea : uint8_t { System = 0, Fat = 1, Directory = 2, Data = 3 };
// A sector through the BIOS; when the BIOS cannot, the critical-error
// handler (int 24h) is asked as DOS asks it: "Retry" tries again, "Ignore"
// goes on as if it had worked, "Fail" makes the DOS call fail (error 53h),
// "Abort" ends the program.
bool DiskRead(uint16_t lba, void* buffer, DiskArea area);
// count sectors in one BIOS call (BiosDisk's limits hold); when it fails,
// sector by sector, each asking the handler as DiskRead does.
bool DiskReadFar(uint16_t lba, uint8_t count, uint16_t segment, uint16_t offset, DiskArea area);
bool DiskWrite(uint16_t lba, const void* buffer, DiskArea area);
// Whether a sector failed since the last question (and forget it).
bool DiskFailed();

// ---- DOS services (files.cpp, memory_blocks.cpp, vectors.cpp, services.cpp) --

// The registers of an int 21h call: read and written by the services.
struct Frame {
  uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
  uint16_t ds, es;
  uint16_t carry;
};
}  // namespace boot
extern "C" boot::Frame vrl_frame;
namespace boot {

inline uint8_t Ah() { return static_cast<uint8_t>(vrl_frame.eax >> 8); }
inline uint8_t Al() { return static_cast<uint8_t>(vrl_frame.eax); }
inline uint16_t Bx() { return static_cast<uint16_t>(vrl_frame.ebx); }
inline uint16_t Cx() { return static_cast<uint16_t>(vrl_frame.ecx); }
inline uint16_t Dx() { return static_cast<uint16_t>(vrl_frame.edx); }
inline uint16_t Di() { return static_cast<uint16_t>(vrl_frame.edi); }
inline uint16_t CallerDs() { return vrl_frame.ds; }
void SetAx(uint16_t v);
void SetBx(uint16_t v);
void SetDx(uint16_t v);
void SetEs(uint16_t v);
void Succeed(uint16_t ax);
void Fail(uint16_t error);

void FileService();      // 3Ch..42h, 44h, 56h, 5Bh
void CloseAllFiles();    // at a program's end
void MemoryService();    // 48h, 49h, 4Ah
void VectorService();    // 25h, 35h
void InstallServices();  // int 21h, 20h, the mouse driver
// A Ctrl-Break the BIOS reported (int 1Bh) since the last question (and forget it).
bool BreakNoted();
// The call in progress ends in DOS's Ctrl-C call: the caller's registers are
// left as it made the call, and its int 23h handler runs as the call returns.
void BreakInstead();

constexpr uint16_t kErrorFileNotFound = 2;
constexpr uint16_t kErrorPathNotFound = 3;
constexpr uint16_t kErrorTooManyOpen = 4;
constexpr uint16_t kErrorAccessDenied = 5;
constexpr uint16_t kErrorBadHandle = 6;
constexpr uint16_t kErrorNoMemory = 8;
constexpr uint16_t kErrorBadBlock = 9;
constexpr uint16_t kErrorBadFunction = 1;
constexpr uint16_t kErrorFileExists = 0x50;
constexpr uint16_t kErrorFailOnInt24 = 0x53;

// ---- memory blocks for programs (memory_blocks.cpp) ----------------------------

void ResetArena(uint16_t first, uint16_t end);                   // segments [first, end)
uint16_t AllocateBlock(uint16_t paragraphs, uint16_t& largest);  // 0: none
uint16_t LargestFree();
bool ResizeBlock(uint16_t segment, uint16_t paragraphs, uint16_t& largest);
bool FreeBlock(uint16_t segment);
// The most paragraphs the program's blocks held together since its first
// resize (its start-up shrink of the block it was given; 0 before it).
uint16_t PeakHeld();

// ---- running a program (loader.cpp) ---------------------------------------------

// Loads NAME.EXE from the disk and runs it with the command tail; its exit
// code, or -1 with the reason printed when it cannot start.
int RunProgram(const char* name, const char* tail);
[[noreturn]] void EndProgram(uint8_t code);  // function 4Ch
bool ProgramRunning();

// ---- the mouse driver (mouse.cpp) ------------------------------------------------

void InstallMouse();

}  // namespace boot
