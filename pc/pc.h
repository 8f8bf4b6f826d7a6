// The platform interface: the only road from the system's code to the PC.
//
// The system sees a real-mode PC. Ports are reached by number, BIOS and mouse
// services by function number in AX, memory by segment:offset. Two backends
// define these functions: pc/dos (the real machine) and pc/hosted (an emulated
// PC on Linux). The backend is chosen at link time.
#pragma once

#include <stdint.h>

namespace pc {

// ---- processor -----------------------------------------------------------

uint8_t In(uint16_t port);
void Out(uint16_t port, uint8_t value);
void BusPause();                // the short pause between port writes
void Cli();                     // disable interrupts
void Sti();                     // enable interrupts (pending IRQs come in at once)
uint16_t PushFlags();           // the flags register, interrupt flag in bit 9
void PopFlags(uint16_t flags);  // restores the interrupt flag as saved
void Idle();                    // a poll loop found nothing to do; empty on DOS

// A moment in the timer's own terms: the BIOS tick count and the input
// clocks of timer channel 0 counted inside that tick (0..65535, channel 0 in
// mode 2 with the full count, as the millisecond clock keeps it).
struct TimerMoment {
  uint32_t ticks;
  uint16_t clocks;
};
// A poll loop found nothing to do, and nothing it waits for but input
// (bytes, keys, the mouse) comes before `until`: a time limit's end.
// On DOS the same as Idle; the hosted PC sleeps until then or the input.
void IdleUntil(TimerMoment until);

constexpr uint16_t kInterruptFlag = 0x0200;

// ---- real-mode memory ----------------------------------------------------

struct Far {
  uint16_t segment;
  uint16_t offset;
};

uint8_t Peek8(Far at);
uint32_t Peek32(Far at);
void Poke8(Far at, uint8_t value);
void FarCopy(Far to, Far from, uint16_t count);
void FarFill(Far to, uint8_t value, uint16_t count);
void FarRead(void* to, Far from, uint16_t count);         // into the program's data
void FarWrite(Far to, const void* from, uint16_t count);  // from the program's data

// Raw data blocks carried in the program image after code and data
// (the configurator's palette and pictures), each paragraph-aligned.
enum class Block : uint8_t {
  Palette = 0,     // 768 bytes
  Background = 1,  // 64000 bytes
  Atlas = 2,       // 64000 bytes
  Hotspots = 3,    // 64000 bytes
};
Far ProgramBlock(Block block);

// ---- BIOS and mouse driver: register calls -------------------------------

struct Regs {
  uint16_t ax, bx, cx, dx;
};
Regs Int10(Regs in);  // BIOS video services
Regs Int33(Regs in);  // mouse driver

// ---- DOS -----------------------------------------------------------------

using Handler = void (*)();

Far DosGetVector(uint8_t vector);           // int 0x21, function 0x35
void DosSetVector(uint8_t vector, Far to);  // int 0x21, function 0x25
Far HandlerAddress(Handler handler);        // our own interrupt handler as a vector

// Memory in paragraphs (16 bytes). Result 0: not enough memory.
uint16_t DosAllocate(uint16_t paragraphs);  // function 0x48
void DosFree(uint16_t segment);             // function 0x49

// Files. Names are ASCIIZ. Results are DOS error codes, 0 for success.
constexpr uint16_t kStdIn = 0;
constexpr uint16_t kStdOut = 1;
enum class OpenMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
uint16_t DosOpen(const char* name, OpenMode mode, uint16_t& handle);  // 0x3D
uint16_t DosCreate(const char* name, uint16_t& handle);               // 0x3C
// Creates a file that must not exist yet: error 0x50 when the name is taken
// by anything, a link included (nothing is followed or truncated).
uint16_t DosCreateNew(const char* name, uint16_t& handle);                               // 0x5B
uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);         // 0x3F
uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done);  // 0x40
uint16_t DosClose(uint16_t handle);                                                      // 0x3E
// DOS does not rename onto an existing name (error 5); the hosted PC
// replaces an existing regular file or link in one step, as the host's own
// rename does, and anything else under the name stays (error 5).
uint16_t DosRename(const char* from, const char* to);  // 0x56
uint16_t DosDelete(const char* name);                  // 0x41
bool DosIsConsoleInput(uint16_t handle);               // 0x4400: a character device that is the console input

// The command tail from the PSP (offset 0x80): length byte then characters.
// Returned as ASCIIZ without the length byte and the closing CR.
const char* CommandTail();
// Whether a parameter that begins with "/" is a path name, not a switch:
// never on DOS, where "/" leads a switch; on the hosted PC, whose files are
// the host's, when it names an existing file or holds a second "/".
bool ParameterIsPath(const char* parameter);

[[noreturn]] void DosExit(uint8_t code);  // function 0x4C

}  // namespace pc

// Defined by the run time: the platform calls it when the program is ended
// from outside (Ctrl-Break, a divide error, a signal on the hosted PC) so the
// exit chain still runs.
[[noreturn]] void ExitForced(uint8_t code);
// Defined by the run time: whether the program is in work that a forced end
// must not cut in two (ExitHoldBegin in runtime/exit.h, the settings save).
// The hosted PC then carries out an end asked for meanwhile at its first
// platform call after the work; DOS does not ask.
bool ExitHeld();
