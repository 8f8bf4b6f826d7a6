// The int 21h dispatcher: one service group per function range, and the
// registers the services answer in.
#include <stdint.h>

#include "pc/boot/system.h"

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

enum class Function : uint8_t {
  SetVector = 0x25,
  GetVector = 0x35,
  Allocate = 0x48,
  Free = 0x49,
  Resize = 0x4A,
  Exit = 0x4C,
};

constexpr uint8_t kVector21 = 0x21;
constexpr uint8_t kVector20 = 0x20;
constexpr uint8_t kVector23 = 0x23;
constexpr uint8_t kVector1B = 0x1B;
constexpr uint8_t kVector24 = 0x24;
constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kReadFunction = 0x3F;
constexpr uint8_t kWriteFunction = 0x40;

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
bool BreakBefore(uint8_t ah) {
  uint16_t handle = boot::Bx();
  bool console = (ah == kReadFunction && handle == 0) || (ah == kWriteFunction && (handle == 1 || handle == 2));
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
  uint8_t ah = boot::Ah();
  if (BreakBefore(ah)) return boot::BreakInstead();
  switch (static_cast<Function>(ah)) {
    case Function::SetVector:
    case Function::GetVector: return boot::VectorService();
    case Function::Allocate:
    case Function::Free:
    case Function::Resize: return boot::MemoryService();
    case Function::Exit: boot::EndProgram(boot::Al());
  }
  if ((ah >= 0x3C && ah <= 0x42) || ah == 0x44 || ah == 0x56 || ah == 0x5B) return boot::FileService();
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
