// Interrupt entry for the program's own handlers, and the vectors the
// platform holds while the program runs.
//
// A vector points at one of a few entry stubs; each stub names its slot in a
// table of handlers. The common entry saves every register, loads DS and ES
// with the program's segment (which is CS), clears the direction flag and
// calls the handler as an ordinary function. An interrupt arrives on the
// interrupted code's stack: when that is the program's own (the usual case,
// and the case of a nested entry) the handler runs on it; when it is another
// (DOS or the BIOS inside a call), the entry switches to a stack of its own
// first, since g++'s code assumes SS = DS.
#include <stdint.h>

#include "pc/dos/dos.h"
#include "pc/pc.h"

namespace {
constexpr int kSlots = 8;
constexpr uint16_t kForeignStackBytes = 1024;  // the entry stub's "vrl_isr_stack+1024"
}  // namespace

extern "C" {
pc::Handler vrl_handler_table[kSlots];
uint16_t vrl_isr_saved_ss;
uint32_t vrl_isr_saved_esp;
alignas(16) uint8_t vrl_isr_stack[kForeignStackBytes];
void vrl_isr_0();
void vrl_isr_1();
void vrl_isr_2();
void vrl_isr_3();
void vrl_isr_4();
void vrl_isr_5();
void vrl_isr_6();
void vrl_isr_7();
void vrl_critical_error();
}

// Stack layout at vrl_isr_common after its pushes: ES, DS (2 bytes each),
// the 32 bytes of pushal, then the slot number pushed by the stub, then the
// processor's IP, CS and flags.
asm(R"(
    .section .text.vrl_isr,"ax",@progbits
    .code16
    .globl vrl_isr_0, vrl_isr_1, vrl_isr_2, vrl_isr_3
    .globl vrl_isr_4, vrl_isr_5, vrl_isr_6, vrl_isr_7
vrl_isr_0: pushw $0
    jmp vrl_isr_common
vrl_isr_1: pushw $1
    jmp vrl_isr_common
vrl_isr_2: pushw $2
    jmp vrl_isr_common
vrl_isr_3: pushw $3
    jmp vrl_isr_common
vrl_isr_4: pushw $4
    jmp vrl_isr_common
vrl_isr_5: pushw $5
    jmp vrl_isr_common
vrl_isr_6: pushw $6
    jmp vrl_isr_common
vrl_isr_7: pushw $7
    jmp vrl_isr_common
vrl_isr_common:
    pushal
    pushw %ds
    pushw %es
    movw %sp, %bp
    movw 36(%bp), %si
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cld
    shlw $2, %si
    movl vrl_handler_table(%si), %ebx
    movw %ss, %dx
    cmpw %ax, %dx
    jne 1f
    movzwl %sp, %esp
    calll *%ebx
    jmp 2f
1:  movw %dx, vrl_isr_saved_ss
    movl %esp, vrl_isr_saved_esp
    movw %ax, %ss
    movl $vrl_isr_stack+1024, %esp
    calll *%ebx
    cli
    movw vrl_isr_saved_ss, %ss
    movl vrl_isr_saved_esp, %esp
2:  popw %es
    popw %ds
    popal
    addw $2, %sp
    iret

# DOS's critical-error call (a disk not ready, a write-protected disk): the
# answer is "fail", so the DOS call returns its error to the program, which
# reports it and ends through the exit chain. DOS's own "Abort" would end the
# program without it and leave the vectors above pointing into freed memory.
    .globl vrl_critical_error
vrl_critical_error:
    movb $3, %al
    iret
    .code16gcc
    .text
)");

namespace {

pc::Handler const kStubs[kSlots] = {vrl_isr_0, vrl_isr_1, vrl_isr_2, vrl_isr_3,
                                    vrl_isr_4, vrl_isr_5, vrl_isr_6, vrl_isr_7};

enum class Vector : uint8_t {
  DivideError = 0x00,
  BiosBreak = 0x1B,      // the BIOS keyboard handler's Ctrl-Break call
  DosBreak = 0x23,       // DOS's Ctrl-C exit
  CriticalError = 0x24,  // DOS's "Abort, Retry, Fail?"
};

struct HeldVector {
  Vector vector;
  pc::Far saved;
};
HeldVector held[] = {{Vector::DivideError, {0, 0}},
                     {Vector::BiosBreak, {0, 0}},
                     {Vector::DosBreak, {0, 0}},
                     {Vector::CriticalError, {0, 0}}};
bool endVectorsHeld = false;

// A divide error points back at the failing instruction; there is no way on.
void OnDivideError() {
  pc::Sti();
  dos::TextModeForEnd();
  ExitForced(dos::kDivideErrorExit);
}

// Called inside the BIOS's keyboard interrupt: too early to end the program
// (DOS may be busy, the controller waits for its end of interrupt), so the
// main flow acts on it at its next idle poll.
void OnBiosBreak() { dos::BreakRequested = true; }

// DOS calls this at a point where a program may end.
void OnDosBreak() {
  pc::Sti();
  dos::TextModeForEnd();
  ExitForced(dos::kBreakExit);
}

}  // namespace

namespace dos {

volatile bool BreakRequested = false;

void TakeEndVectors() {
  pc::Far mine[] = {pc::HandlerAddress(OnDivideError),
                    pc::HandlerAddress(OnBiosBreak),
                    pc::HandlerAddress(OnDosBreak),
                    {ProgramSegment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(vrl_critical_error))}};
  for (unsigned i = 0; i < sizeof held / sizeof held[0]; ++i) {
    uint8_t n = static_cast<uint8_t>(held[i].vector);
    held[i].saved = pc::DosGetVector(n);
    pc::DosSetVector(n, mine[i]);
  }
  endVectorsHeld = true;
}

void GiveBackEndVectors() {
  if (!endVectorsHeld) return;
  endVectorsHeld = false;
  for (const HeldVector& h : held) pc::DosSetVector(static_cast<uint8_t>(h.vector), h.saved);
}

pc::Far EndVectorBefore(uint8_t vector) {
  for (const HeldVector& h : held)
    if (static_cast<uint8_t>(h.vector) == vector) return h.saved;
  return pc::DosGetVector(vector);
}

}  // namespace dos

namespace pc {

Far HandlerAddress(Handler handler) {
  int slot = 0;
  while (slot < kSlots && vrl_handler_table[slot] != handler && vrl_handler_table[slot] != nullptr) ++slot;
  if (slot == kSlots) slot = kSlots - 1;  // more handlers than stubs: the last one is reused
  vrl_handler_table[slot] = handler;
  return {dos::ProgramSegment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(kStubs[slot]))};
}

}  // namespace pc
