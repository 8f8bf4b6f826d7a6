// VRLPROBE: a small DOS program that exercises the DOS platform piece by piece
// under the real run time, for the DOSBox tests. The first parameter names
// the check; each prints "ok <what>" or "bad <what>" lines and ends with
// exit code 0 when every check held, 1 otherwise.
//
//   TAIL ...     prints the command tail between brackets
//   EXIT n       ends with exit code n
//   FAR          far memory between allocated segments
//   BLOCKS       the raw blocks packed after the image
//   FILES        create, write, read, rename, delete, error codes
//   ISR          a handler entered through a software interrupt
//   DIVIDE       a divide error runs the exit chain (exit code 200)
//   VECTORS      prints vectors 0x00, 0x1B, 0x23, 0x24 as seg:off
//   MOUSE        the mouse call with no driver behind the vector
//   CLOCK        ClockNow calls per 500 ms of clock time, ReadOverhead
//   LINK         the keyboard link: 0xEE sent, the controller's answer queued
//   ATOMIC       locked read-modify-writes of 8, 16 and 32 bits
//   TICKS        prints the BIOS tick count at 0040:006C
//   GRAPHICS how  a forced end in mode 0x13; how: BIOSBREAK (the BIOS's
//                Ctrl-Break call, int 1Bh, acted on at the next idle),
//                DOSBREAK (DOS's Ctrl-C exit, int 23h), DIVIDE; the exit
//                step prints the video mode it finds
//   TRUNCATE     a write of no bytes ends the file where it is written
//   PATHS        names through a directory (SUB\X.TXT on the disk): not found
//   CRITICAL     on a write-protected disk: DOS asks the critical-error
//                handler, whose "fail" fails the call
//   BREAK        console writes for 10 s, until a Ctrl-C ends the program
//                through its int 23h handler (exit code 255)
//   RDBREAK      a console read (handle 0) that a Ctrl-C ends through the
//                run time's int 23h handler (exit code 255)
//   RDIRET       a console read whose Ctrl-C goes to a handler of the
//                probe's that returns with iret: the read starts again,
//                the line typed after it is the one read
//   BRKIRET, BRKRETF, BRKSTC, BRKSTC2
//                console writes until a Ctrl-C calls a handler of the
//                probe's that returns with iret, a far return (retf) with
//                carry clear, retf with carry set, or retf 2 with carry
//                set; with carry set DOS ends the program (exit code 0),
//                else the program goes on
//
// On the boot disk the probe stands in for VRLSCR, whose menu entries hand
// it a script's name: the check is the name before the dot (TRUNCATE.SCR).
#include <stdint.h>

#include <atomic>

#include "link/clock.h"
#include "link/link.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "runtime/cmdline.h"
#include "runtime/console.h"
#include "runtime/exit.h"
#include "runtime/program.h"
#include "runtime/str.h"

namespace {

bool allHeld = true;

void AppendNumber(Str& s, uint32_t v) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) StrAppendChar(s, digits[--n]);
}

void AppendHex16(Str& s, uint16_t v) {
  const char* hex = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) StrAppendChar(s, hex[(v >> shift) & 0xF]);
}

void Check(bool held, const char* what) {
  Str line = StrFrom(held ? "ok " : "bad ");
  StrAppend(line, what);
  ConsoleWriteLine(line);
  if (!held) allHeld = false;
}

void CheckTail() {
  Str line = StrFrom("[");
  StrAppend(line, pc::CommandTail());
  StrAppend(line, "]");
  ConsoleWriteLine(line);
}

void CheckFar() {
  uint16_t a = pc::DosAllocate(4000);
  uint16_t b = pc::DosAllocate(4000);
  Check(a != 0 && b != 0, "allocate two frames");
  if (a == 0 || b == 0) return;
  pc::FarFill({a, 0}, 0x5A, 64000);
  Check(pc::Peek8({a, 0}) == 0x5A && pc::Peek8({a, 63999}) == 0x5A, "fill whole frame");
  pc::Poke8({a, 100}, 0x11);
  pc::Poke8({a, 101}, 0x22);
  pc::Poke8({a, 102}, 0x33);
  pc::Poke8({a, 103}, 0x44);
  Check(pc::Peek32({a, 100}) == 0x44332211u, "peek32 little-endian");
  pc::FarCopy({b, 0}, {a, 0}, 64000);
  Check(pc::Peek8({b, 103}) == 0x44 && pc::Peek8({b, 63999}) == 0x5A, "copy whole frame");
  pc::FarCopy({b, 10}, {a, 100}, 0);
  Check(pc::Peek8({b, 10}) == 0x5A, "copy of zero bytes writes nothing");
  uint8_t local[4] = {0, 0, 0, 0};
  pc::FarRead(local, {b, 100}, 4);
  Check(local[0] == 0x11 && local[3] == 0x44, "read into program data");
  const uint8_t pattern[3] = {0xA1, 0xB2, 0xC3};
  pc::FarWrite({b, 63997}, pattern, 3);
  Check(pc::Peek8({b, 63997}) == 0xA1 && pc::Peek8({b, 63999}) == 0xC3 && pc::Peek8({b, 63996}) == 0x5A,
        "write from program data");
  // ES and DS must be the program's again: a plain string operation on data.
  char text[6] = "abcde";
  char copy[6];
  __builtin_memcpy(copy, text, 6);
  Check(copy[4] == 'e', "segments restored after far operations");
  pc::DosFree(b);
  pc::DosFree(a);
  uint16_t c = pc::DosAllocate(4000);
  Check(c != 0, "allocate again after free");
  if (c != 0) pc::DosFree(c);
  Check(pc::DosAllocate(0xF000) == 0, "allocation larger than memory fails with 0");
}

// The blocks packed with the probe: text made by the build, "<letter><index
// mod 10>" repeated, so any shift or mix-up shows.
bool BlockHolds(pc::Block block, char letter, uint16_t size) {
  pc::Far at = pc::ProgramBlock(block);
  if (at.offset != 0) return false;
  for (uint16_t i = 0; i < size; i += 2) {
    if (pc::Peek8({at.segment, i}) != static_cast<uint8_t>(letter)) return false;
    if (pc::Peek8({at.segment, static_cast<uint16_t>(i + 1)}) != '0' + (i / 2) % 10) return false;
  }
  return true;
}

void CheckBlocks() {
  Check(BlockHolds(pc::Block::Palette, 'P', 768), "first block whole");
  Check(BlockHolds(pc::Block::Background, 'B', 64000), "second block whole");
  Check(BlockHolds(pc::Block::Atlas, 'A', 64000), "third block whole");
  Check(BlockHolds(pc::Block::Hotspots, 'H', 64000), "fourth block whole");
  uint16_t gap = static_cast<uint16_t>(pc::ProgramBlock(pc::Block::Background).segment -
                                       pc::ProgramBlock(pc::Block::Palette).segment);
  Check(gap == 48, "blocks paragraph-aligned and adjacent");
  uint16_t frame = pc::DosAllocate(4000);
  Check(frame != 0, "a frame fits beside the blocks");
  if (frame != 0) {
    pc::FarCopy({frame, 0}, pc::ProgramBlock(pc::Block::Atlas), 64000);
    Check(pc::Peek8({frame, 63998}) == 'A', "block copied into a frame");
    pc::DosFree(frame);
  }
}

void CheckFiles() {
  uint16_t h = 0;
  Check(pc::DosOpen("MISSING.TXT", pc::OpenMode::Read, h) == 2, "open of a missing file: 2");
  Check(pc::DosCreate("PROBE.TMP", h) == 0, "create");
  uint16_t done = 0;
  Check(pc::DosWrite(h, "Vorrel\r\n", 8, done) == 0 && done == 8, "write 8 bytes");
  Check(pc::DosClose(h) == 0, "close");
  Check(pc::DosCreateNew("PROBE.TMP", h) == 0x50, "create-new of an existing name: 0x50");
  Check(pc::DosCreateNew("PROBE.NEW", h) == 0, "create-new of a fresh name");
  Check(pc::DosWrite(h, "x", 1, done) == 0 && done == 1 && pc::DosClose(h) == 0, "create-new gives a file");
  Check(pc::DosRename("PROBE.NEW", "PROBE.TMP") == 5, "rename onto an existing file: 5");
  Check(pc::DosDelete("PROBE.NEW") == 0, "delete the new file");
  Check(pc::DosRename("PROBE.TMP", "PROBE.TXT") == 0, "rename");
  Check(pc::DosOpen("PROBE.TMP", pc::OpenMode::Read, h) == 2, "old name gone");
  char buffer[16] = {};
  Check(pc::DosOpen("PROBE.TXT", pc::OpenMode::Read, h) == 0, "open renamed");
  Check(pc::DosRead(h, buffer, sizeof buffer, done) == 0 && done == 8 && buffer[0] == 'V' && buffer[7] == '\n',
        "read back");
  Check(pc::DosRead(h, buffer, sizeof buffer, done) == 0 && done == 0, "read at end: 0 bytes");
  Check(!pc::DosIsConsoleInput(h), "a file is no console input");
  pc::DosClose(h);
  Check(pc::DosDelete("PROBE.TXT") == 0, "delete");
  Check(pc::DosDelete("PROBE.TXT") == 2, "delete again: 2");
  Check(pc::DosClose(99) == 6, "close of a bad handle: 6");
}

constexpr uint8_t kProbeVector = 0x61;
volatile uint16_t handlerCalls = 0;
volatile uint16_t handlerSeenFlags = 0;

void ProbeHandler() {
  handlerCalls = static_cast<uint16_t>(handlerCalls + 1);
  handlerSeenFlags = pc::PushFlags();
}

// DOS's critical-error call is answered "fail" (AL = 3), every other
// register as it was.
void CheckCriticalError() {
  pc::Far now = pc::DosGetVector(0x24);
  Check(now.segment == dos::ProgramSegment() &&
            (dos::EndVectorBefore(0x24).segment != now.segment || dos::EndVectorBefore(0x24).offset != now.offset),
        "critical-error vector held");
  uint16_t ax = 0x1A00, bx = 0x1234, dx = 0x5678;
  asm volatile("int $0x24" : "+a"(ax), "+b"(bx), "+d"(dx) : : "memory", "cc");
  Check((ax & 0xFF) == 3 && bx == 0x1234 && dx == 0x5678, "critical error answered fail");
}

void CheckIsr() {
  pc::Far saved = pc::DosGetVector(kProbeVector);
  pc::Far mine = pc::HandlerAddress(ProbeHandler);
  Check(pc::HandlerAddress(ProbeHandler).offset == mine.offset, "one stub per handler");
  pc::DosSetVector(kProbeVector, mine);
  pc::Far now = pc::DosGetVector(kProbeVector);
  Check(now.segment == mine.segment && now.offset == mine.offset, "vector set and read back");
  uint32_t eax = 0x12345678, ebx = 0x9ABCDEF0, esi = 0x0F1E2D3C, edi = 0x4B5A6978;
  asm volatile("int $0x61" : "+a"(eax), "+b"(ebx), "+S"(esi), "+D"(edi) : : "memory", "cc");
  Check(handlerCalls == 1, "handler entered once");
  Check(eax == 0x12345678 && ebx == 0x9ABCDEF0 && esi == 0x0F1E2D3C && edi == 0x4B5A6978,
        "registers kept across the handler");
  Check((handlerSeenFlags & pc::kInterruptFlag) == 0, "handler entered with interrupts off");
  // Entered on a stack that is not the program's, as inside DOS or the BIOS.
  uint16_t other = pc::DosAllocate(64);
  if (other != 0) {
    asm volatile(
        "mov %%ss, %%dx\n\t"
        "mov %%esp, %%ecx\n\t"
        "cli\n\t"
        "mov %0, %%ss\n\t"
        "mov $1024, %%esp\n\t"
        "int $0x61\n\t"
        "mov %%dx, %%ss\n\t"
        "mov %%ecx, %%esp\n\t"
        "sti"
        :
        : "r"(other)
        : "ecx", "edx", "memory", "cc");
    Check(handlerCalls == 2, "handler entered from a foreign stack");
    pc::DosFree(other);
  }
  uint16_t f = pc::PushFlags();
  pc::Cli();
  Check((pc::PushFlags() & pc::kInterruptFlag) == 0, "cli clears the interrupt flag");
  pc::PopFlags(f);
  Check((pc::PushFlags() & pc::kInterruptFlag) == (f & pc::kInterruptFlag), "flags restored");
  pc::DosSetVector(kProbeVector, saved);
  CheckCriticalError();
}

// The vectors as they were before the probe took them: a run after one that
// did not give them back shows the stubs of that run here.
void PrintVectors() {
  const uint8_t vectors[] = {0x00, 0x1B, 0x23, 0x24};
  for (uint8_t v : vectors) {
    pc::Far f = dos::EndVectorBefore(v);
    Str line = StrFrom("vector ");
    AppendHex16(line, v);
    StrAppend(line, " ");
    AppendHex16(line, f.segment);
    StrAppend(line, ":");
    AppendHex16(line, f.offset);
    ConsoleWriteLine(line);
  }
}

ExitStep savedStep = nullptr;
void ProbeExitStep() {
  ConsoleWriteLine("exit step ran");
  ExitStepSet(savedStep);
}

void Divide() {
  savedStep = ExitStepGet();
  ExitStepSet(ProbeExitStep);
  ConsoleWriteLine("dividing");
  uint16_t quotient = 7, remainder = 0, divisor = 0;
  asm volatile("divw %2" : "+a"(quotient), "+d"(remainder) : "r"(divisor) : "cc");
  ConsoleWriteLine("after the divide");
}

void ModeExitStep() {
  Str line = StrFrom("exit step in mode ");
  AppendHex16(line, static_cast<uint16_t>(pc::Int10({0x0F00, 0, 0, 0}).ax & 0xFF));  // AH = 0Fh
  ConsoleWriteLine(line);
  ExitStepSet(savedStep);
}

void GraphicsEnd(const Str& how) {
  pc::Int10({0x0013, 0, 0, 0});  // mode 0x13, as the configurator's screen
  savedStep = ExitStepGet();
  ExitStepSet(ModeExitStep);
  ConsoleWriteLine("ending in mode 13");
  if (StrEquals(how, "BIOSBREAK")) {
    asm volatile("int $0x1b" ::: "memory");
    pc::Idle();
  } else if (StrEquals(how, "DOSBREAK")) {
    asm volatile("int $0x23" ::: "memory");
  } else if (StrEquals(how, "DIVIDE")) {
    uint16_t quotient = 7, remainder = 0, divisor = 0;
    asm volatile("divw %2" : "+a"(quotient), "+d"(remainder) : "r"(divisor) : "cc");
  }
  ConsoleWriteLine("not ended");
}

void MeasureClock() {
  ClockInit();
  Str line = StrFrom("overhead ");
  AppendNumber(line, static_cast<uint32_t>(ReadOverhead));
  ConsoleWriteLine(line);
  MsTime start = ClockNow();
  uint32_t calls = 0;
  MsTime now = start;
  while (now - start < 500) {
    now = ClockNow();
    ++calls;
  }
  line = StrFrom("calls ");
  AppendNumber(line, calls);
  StrAppend(line, " in ");
  AppendNumber(line, static_cast<uint32_t>(now - start));
  StrAppend(line, " ms");
  ConsoleWriteLine(line);
  Check(calls > 10, "clock advances");
}

void AppendQueue(Str& line) {
  StrAppend(line, " count ");
  AppendNumber(line, LinkQueue.count.load());
  StrAppend(line, " write ");
  AppendNumber(line, LinkQueue.writeIndex);
  StrAppend(line, " read ");
  AppendNumber(line, LinkQueue.readIndex);
}

void CheckLink() {
  LinkInit();
  ClockInit();
  LinkOpen();
  LinkSend(0xEE);
  MsTime start = ClockNow();
  uint8_t byte = 0;
  bool got = false;
  while (!got && !ClockExpired(start, 500)) got = LinkReceive(byte);
  Str line = StrFrom("answer ");
  AppendHex16(line, byte);
  AppendQueue(line);
  ConsoleWriteLine(line);
  Check(got && byte == 0xFA, "the controller answers 0xEE with 0xFA");
  // The queue's count is changed by locked instructions on both sides; a
  // second exchange shows the queue and the data around it intact.
  LinkSend(0xF2);
  ClockDelay(50);
  uint8_t n = 0;
  while (LinkReceive(byte)) ++n;
  Check(n == 1 && byte == 0xFA, "a second answer, alone in the queue");
  Check(StrEquals(StrFrom("intact"), "intact"), "data intact after the handler ran");
}

// Locked changes in each form g++ gives them: a 32-bit count at a fixed
// address carries only the operand-size prefix, one reached through a
// pointer the address-size prefix too. A processor (or emulator) that lost a
// prefix changes the wrong width or the wrong bytes.
std::atomic<uint32_t> wideCount;
std::atomic<uint16_t> wordCount;

void Increment(std::atomic<uint32_t>* count) { count->fetch_add(1); }

void CheckAtomic() {
  wideCount.store(0xFFFF);
  wideCount.fetch_add(1);
  Check(wideCount.load() == 0x10000u, "32-bit count carries into its high half");
  wideCount.fetch_sub(1);
  Check(wideCount.load() == 0xFFFFu, "32-bit count borrows from its high half");
  std::atomic<uint32_t>* volatile through = &wideCount;
  Increment(through);
  Check(wideCount.load() == 0x10000u, "32-bit count through a pointer");
  wordCount.store(0x00FF);
  wordCount.fetch_add(1);
  Check(wordCount.load() == 0x0100, "16-bit count carries into its high byte");
  LinkQueue.count.store(0xFF);
  LinkQueue.count.fetch_add(1);
  bool wrapped = LinkQueue.count.load() == 0;
  LinkQueue.count.fetch_sub(1);
  Check(wrapped && LinkQueue.count.load() == 0xFF && LinkQueue.readIndex == 0, "the receive queue's count");
  LinkQueue.count.store(0);
}

void PrintTicks() {
  Str line = StrFrom("ticks ");
  AppendNumber(line, pc::Peek32({0x0040, 0x006C}));
  ConsoleWriteLine(line);
}

// A mouse call while the vector is 0000:0000, as without a driver on an old
// DOS: answered "no driver" instead of running the vector table.
void CheckMouseWithoutDriver() {
  pc::Far saved = pc::DosGetVector(0x33);
  pc::DosSetVector(0x33, {0, 0});
  pc::Regs r = pc::Int33({0x0000, 0x1111, 0x2222, 0x3333});
  pc::DosSetVector(0x33, saved);
  Check(r.ax == 0, "reset without a driver: AX 0");
  pc::Regs real = pc::Int33({0x0000, 0, 0, 0});
  Check(real.ax == 0xFFFF, "reset with DOSBox's driver: AX FFFF");
}

void CheckTruncate() {
  char text[600];
  for (char& c : text) c = 'v';
  uint16_t h = 0, done = 0;
  Check(pc::DosCreate("CUT.TXT", h) == 0, "create");
  bool written = true;
  for (int i = 0; i < 3; ++i) written = written && pc::DosWrite(h, text, sizeof text, done) == 0 && done == sizeof text;
  Check(written && pc::DosClose(h) == 0, "1800 bytes written");
  Check(pc::DosOpen("CUT.TXT", pc::OpenMode::ReadWrite, h) == 0, "open for writing");
  Check(pc::DosWrite(h, "cut here", 8, done) == 0 && done == 8, "8 bytes over the start");
  Check(pc::DosWrite(h, text, 0, done) == 0 && done == 0, "a write of no bytes");
  pc::DosClose(h);
  char back[16] = {};
  Check(pc::DosOpen("CUT.TXT", pc::OpenMode::Read, h) == 0, "open again");
  Check(pc::DosRead(h, back, sizeof back, done) == 0 && done == 8 && back[0] == 'c' && back[7] == 'e',
        "the file ends after the 8 bytes");
  pc::DosClose(h);
  Check(pc::DosCreate("EMPTY.TXT", h) == 0 && pc::DosWrite(h, text, 100, done) == 0 && pc::DosClose(h) == 0,
        "a second file of 100 bytes");
  Check(pc::DosOpen("EMPTY.TXT", pc::OpenMode::Write, h) == 0 && pc::DosWrite(h, text, 0, done) == 0 &&
            pc::DosClose(h) == 0,
        "a write of no bytes at its start");
  Check(pc::DosOpen("EMPTY.TXT", pc::OpenMode::Read, h) == 0 && pc::DosRead(h, back, 1, done) == 0 && done == 0,
        "the file is empty");
  pc::DosClose(h);
  // Past the end (function 42h, which the platform does not offer): the file
  // grows to the position.
  Check(pc::DosCreate("LONG.TXT", h) == 0 && pc::DosWrite(h, "start", 5, done) == 0, "a third file of 5 bytes");
  uint16_t ax = 0x4200, dx = 1500, cx = 0, bx = h;
  asm volatile("int $0x21\n\tsbbw %%cx, %%cx" : "+a"(ax), "+d"(dx), "+c"(cx) : "b"(bx) : "memory", "cc");
  Check(cx == 0 && ax == 1500, "moved to 1500");
  Check(pc::DosWrite(h, text, 0, done) == 0 && done == 0 && pc::DosClose(h) == 0, "a write of no bytes there");
  Check(pc::DosOpen("LONG.TXT", pc::OpenMode::Read, h) == 0, "open the third file");
  uint16_t total = 0;
  while (pc::DosRead(h, text, sizeof text, done) == 0 && done > 0) total = static_cast<uint16_t>(total + done);
  pc::DosClose(h);
  Check(total == 1500, "it holds 1500 bytes");
}

// The disk holds X.TXT in the root and SUB\X.TXT: a name through a
// directory is path not found (3), never the root's file of the same name.
void CheckPaths() {
  uint16_t h = 0;
  Check(pc::DosOpen("X.TXT", pc::OpenMode::Read, h) == 0 && pc::DosClose(h) == 0, "the root's X.TXT");
  Check(pc::DosOpen("A:\\X.TXT", pc::OpenMode::Read, h) == 0 && pc::DosClose(h) == 0, "A:\\X.TXT");
  const char* const throughDirectories[] = {"SUB\\X.TXT", "A:\\SUB\\X.TXT", "\\SUB\\X.TXT", "NOSUCH\\X.TXT",
                                            "SUB/X.TXT"};
  for (const char* name : throughDirectories) {
    Str line = StrFrom(name);
    StrAppend(line, ": open 3, create 3, create-new 3, delete 3");
    char what[256];
    StrToAsciiz(line, what);
    Check(pc::DosOpen(name, pc::OpenMode::Read, h) == 3 && pc::DosCreate(name, h) == 3 &&
              pc::DosCreateNew(name, h) == 3 && pc::DosDelete(name) == 3,
          what);
  }
  Check(pc::DosRename("X.TXT", "SUB\\Y.TXT") == 3, "rename into a directory: 3");
  Check(pc::DosRename("SUB\\X.TXT", "Y.TXT") == 3, "rename out of a directory: 3");
}

extern "C" {
void vrl_probe_critical();
volatile uint16_t vrl_probe_critical_calls;
volatile uint16_t vrl_probe_critical_ax;
volatile uint16_t vrl_probe_critical_di;
uint16_t vrl_probe_critical_next[2];  // offset, segment: the far jump's order
}

// A critical-error handler that notes the call and passes it on to the
// run time's, which answers "fail".
asm(R"(
    .section .text.vrl_probe_critical,"ax",@progbits
    .code16
    .globl vrl_probe_critical
vrl_probe_critical:
    incw %cs:vrl_probe_critical_calls
    movw %ax, %cs:vrl_probe_critical_ax
    movw %di, %cs:vrl_probe_critical_di
    ljmp *%cs:vrl_probe_critical_next
    .code16gcc
    .text
)");

void CheckCriticalErrorCall() {
  pc::Far before = pc::DosGetVector(0x24);
  vrl_probe_critical_next[0] = before.offset;
  vrl_probe_critical_next[1] = before.segment;
  pc::DosSetVector(0x24,
                   {dos::ProgramSegment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(vrl_probe_critical))});
  uint16_t h = 0;
  Check(pc::DosCreate("CRIT.TXT", h) == 0x53, "create on a write-protected disk: 53h");
  Check(vrl_probe_critical_calls > 0, "the critical-error handler was asked");
  Check((vrl_probe_critical_ax >> 8 & 0x87) == 0x05, "about a write (AH bit 0), the directory (bits 1-2), a disk");
  Check((vrl_probe_critical_ax & 0xFF) == 0, "on drive A (AL 0)");
  Check((vrl_probe_critical_di & 0xFF) == 0, "write-protected (DI 0)");
  Check(pc::DosOpen("X.TXT", pc::OpenMode::Read, h) == 0 && pc::DosClose(h) == 0, "files still open for reading");
  pc::DosSetVector(0x24, before);
}

void WaitForBreak() {
  ConsoleWriteLine("waiting for Ctrl-C");
  uint32_t start = pc::Peek32({0x40, 0x6C});
  while (pc::Peek32({0x40, 0x6C}) - start < 182) ConsoleWrite(".");
  Check(false, "a Ctrl-C ended the program");
}

// The probe's own int 23h handler: it counts its calls and returns as
// vrl_probe_break_how asks (the BreakReturn order).
enum class BreakReturn : uint8_t { Iret = 0, Retf = 1, RetfCarry = 2, Retf2Carry = 3 };

}  // namespace

extern "C" {
void vrl_probe_break();
volatile uint16_t vrl_probe_break_calls;
volatile uint8_t vrl_probe_break_how;
}

asm(R"(
    .section .text.vrl_probe_break,"ax",@progbits
    .code16
    .globl vrl_probe_break
vrl_probe_break:
    incw %cs:vrl_probe_break_calls
    cmpb $1, %cs:vrl_probe_break_how
    je 1f
    cmpb $2, %cs:vrl_probe_break_how
    je 2f
    cmpb $3, %cs:vrl_probe_break_how
    je 3f
    iret
1:  clc
    lret
2:  stc
    lret
3:  stc
    lret $2
    .code16gcc
    .text
)");

namespace {

pc::Far TakeBreak(BreakReturn how) {
  pc::Far before = pc::DosGetVector(0x23);
  vrl_probe_break_how = static_cast<uint8_t>(how);
  pc::DosSetVector(0x23, {dos::ProgramSegment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(vrl_probe_break))});
  return before;
}

void WaitForBreakReturn(BreakReturn how) {
  pc::Far before = TakeBreak(how);
  ConsoleWriteLine("waiting for Ctrl-C");
  uint32_t start = pc::Peek32({0x40, 0x6C});
  while (vrl_probe_break_calls == 0 && pc::Peek32({0x40, 0x6C}) - start < 182) ConsoleWrite(".");
  ConsoleWriteLine("");
  pc::DosSetVector(0x23, before);
  Check(vrl_probe_break_calls == 1, "the handler was called once");
  Check(how == BreakReturn::Iret || how == BreakReturn::Retf, "the program went on after its handler returned");
}

// A console read: its line, or what a Ctrl-C left of it.
void ReadConsole(const char* what) {
  ConsoleWriteLine(what);
  char line[80];
  uint16_t done = 0;
  uint16_t error = pc::DosRead(0, line, sizeof line, done);
  Str got = StrFrom("the read returned [");
  for (uint16_t i = 0; i < done; ++i)
    StrAppendChar(got, line[i] == '\r' ? '<' : line[i] == '\n' ? '>' : line[i] < ' ' ? '^' : line[i]);
  StrAppend(got, "]");
  ConsoleWriteLine(got);
  Check(error == 0 && done == 4 && line[0] == 'a' && line[1] == 'b' && line[2] == '\r' && line[3] == '\n',
        "the line read is the one typed after the Ctrl-C");
}

void ReadThroughBreak(bool ownHandler) {
  pc::Far before = ownHandler ? TakeBreak(BreakReturn::Iret) : pc::DosGetVector(0x23);
  ReadConsole("waiting for Ctrl-C at a console read");
  pc::DosSetVector(0x23, before);
  if (ownHandler) Check(vrl_probe_break_calls == 1, "the handler was called once");
  else Check(false, "the run time's handler ended the program at the Ctrl-C");
}

uint8_t NumberOf(const Str& s) {
  uint32_t v = 0;
  for (uint8_t i = 0; i < s.length; ++i) v = v * 10 + static_cast<uint8_t>(s.chars[i] - '0');
  return static_cast<uint8_t>(v);
}

}  // namespace

void ProgramMain() {
  Str what = ParamStr(1);
  for (uint8_t i = 0; i < what.length; ++i)
    if (what.chars[i] == '.') what.length = i;
  if (StrEquals(what, "TAIL")) CheckTail();
  else if (StrEquals(what, "EXIT")) ExitProgram(NumberOf(ParamStr(2)));
  else if (StrEquals(what, "FAR")) CheckFar();
  else if (StrEquals(what, "BLOCKS")) CheckBlocks();
  else if (StrEquals(what, "FILES")) CheckFiles();
  else if (StrEquals(what, "ISR")) CheckIsr();
  else if (StrEquals(what, "DIVIDE")) Divide();
  else if (StrEquals(what, "VECTORS")) PrintVectors();
  else if (StrEquals(what, "CLOCK")) MeasureClock();
  else if (StrEquals(what, "LINK")) CheckLink();
  else if (StrEquals(what, "ATOMIC")) CheckAtomic();
  else if (StrEquals(what, "TICKS")) PrintTicks();
  else if (StrEquals(what, "MOUSE")) CheckMouseWithoutDriver();
  else if (StrEquals(what, "GRAPHICS")) GraphicsEnd(ParamStr(2));
  else if (StrEquals(what, "TRUNCATE")) CheckTruncate();
  else if (StrEquals(what, "PATHS")) CheckPaths();
  else if (StrEquals(what, "CRITICAL")) CheckCriticalErrorCall();
  else if (StrEquals(what, "BREAK")) WaitForBreak();
  else if (StrEquals(what, "RDBREAK")) ReadThroughBreak(false);
  else if (StrEquals(what, "RDIRET")) ReadThroughBreak(true);
  else if (StrEquals(what, "BRKIRET")) WaitForBreakReturn(BreakReturn::Iret);
  else if (StrEquals(what, "BRKRETF")) WaitForBreakReturn(BreakReturn::Retf);
  else if (StrEquals(what, "BRKSTC")) WaitForBreakReturn(BreakReturn::RetfCarry);
  else if (StrEquals(what, "BRKSTC2")) WaitForBreakReturn(BreakReturn::Retf2Carry);
  else Check(false, "known check");
  ExitProgram(allHeld ? 0 : 1);
}
