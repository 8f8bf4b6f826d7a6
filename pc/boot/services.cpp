// The int 21h dispatcher: one service group per function range, and the
// registers the services answer in.
#include <stdint.h>

#include "pc/boot/system.h"
#include "pc/dos_functions.h"

extern "C" {
void vrl_int21();
void vrl_int20();
void vrl_int23();
void vrl_int1b();
void vrl_int24();
void Int21Dispatch();
extern uint8_t vrl_break_now;
volatile uint8_t vrl_break_seen;
}

namespace {

using Function = pc::DosFunction;

constexpr uint8_t kVector21 = 0x21;
constexpr uint8_t kVector20 = 0x20;
constexpr uint8_t kVector23 = 0x23;
constexpr uint8_t kVector1B = 0x1B;
constexpr uint8_t kVector24 = 0x24;
constexpr uint8_t kCtrlC = 0x03;

void SetVectorTo(uint8_t vector, void (*handler)()) {
  uint16_t at = static_cast<uint16_t>(vector * 4);
  asm volatile("cli");
  boot::Poke16(0, at, boot::Offset(reinterpret_cast<const void*>(handler)));
  boot::Poke16(0, static_cast<uint16_t>(at + 2), boot::SystemSegment());
  asm volatile("sti");
}

// DOS looks for a break at its console calls (with BREAK off, as it starts):
// a Ctrl-C waiting at the keyboard, taken out, or a Ctrl-Break that the BIOS
// reported through int 1Bh.
bool BreakBefore(Function f) {
  uint16_t handle = boot::Bx();
  bool console = (f == Function::Read && handle == 0) || (f == Function::Write && (handle == 1 || handle == 2));
  if (!console) return false;
  if (boot::BreakNoted()) return true;
  uint16_t key;
  if (boot::PeekKey(key) && static_cast<uint8_t>(key) == kCtrlC) {
    boot::ReadKey();
    return true;
  }
  return false;
}

}  // namespace

extern "C" void Int21Dispatch() {
  vrl_frame.carry = 0;
  const auto f = static_cast<Function>(boot::Ah());
  if (BreakBefore(f)) return boot::BreakInstead();
  switch (f) {
    case Function::SetVector:
    case Function::GetVector: return boot::VectorService();
    case Function::Allocate:
    case Function::Free:
    case Function::Resize: return boot::MemoryService();
    case Function::Exit: boot::EndProgram(boot::Al());
    case Function::Create:
    case Function::Open:
    case Function::Close:
    case Function::Read:
    case Function::Write:
    case Function::Delete:
    case Function::Seek:
    case Function::Ioctl:
    case Function::Rename:
    case Function::CreateNew: return boot::FileService();
  }
  boot::Fail(boot::kErrorBadFunction);
}

namespace boot {

void SetAx(uint16_t v) { vrl_frame.eax = (vrl_frame.eax & 0xFFFF0000u) | v; }
void SetBx(uint16_t v) { vrl_frame.ebx = (vrl_frame.ebx & 0xFFFF0000u) | v; }
void SetDx(uint16_t v) { vrl_frame.edx = (vrl_frame.edx & 0xFFFF0000u) | v; }
void SetEs(uint16_t v) { vrl_frame.es = v; }

void Succeed(uint16_t ax) {
  SetAx(ax);
  vrl_frame.carry = 0;
}

bool BreakNoted() {
  bool noted = vrl_break_seen != 0;
  vrl_break_seen = 0;
  return noted;
}

// The entry calls int 23h with the frame's registers, which the services
// have left as they came.
void BreakInstead() { vrl_break_now = 1; }

void Fail(uint16_t error) {
  SetAx(error);
  vrl_frame.carry = 1;
}

void InstallServices() {
  SetVectorTo(kVector21, vrl_int21);
  SetVectorTo(kVector20, vrl_int20);
  SetVectorTo(kVector23, vrl_int23);
  SetVectorTo(kVector1B, vrl_int1b);
  SetVectorTo(kVector24, vrl_int24);
}

}  // namespace boot
