// The int 21h dispatcher: one service group per function range, and the
// registers the services answer in.
#include <stdint.h>

#include "pc/boot/system.h"

extern "C" {
void vrl_int21();
void vrl_int20();
void Int21Dispatch();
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

void SetVectorTo(uint8_t vector, void (*handler)()) {
  uint16_t at = static_cast<uint16_t>(vector * 4);
  asm volatile("cli");
  boot::Poke16(0, at, boot::Offset(reinterpret_cast<const void*>(handler)));
  boot::Poke16(0, static_cast<uint16_t>(at + 2), boot::SystemSegment());
  asm volatile("sti");
}

}  // namespace

extern "C" void Int21Dispatch() {
  vrl_frame.carry = 0;
  uint8_t ah = boot::Ah();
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

void Fail(uint16_t error) {
  SetAx(error);
  vrl_frame.carry = 1;
}

void InstallServices() {
  SetVectorTo(kVector21, vrl_int21);
  SetVectorTo(kVector20, vrl_int20);
}

}  // namespace boot
