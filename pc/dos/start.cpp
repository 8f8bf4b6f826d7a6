// Start-up of a DOS program.
//
// DOS loads the MZ image at the load segment with CS:IP = load:0000 and
// DS = ES = the PSP. The entry first checks the processor in 8086 code (the
// program is 386 code throughout) and refuses anything older; then the common
// real-mode entry (pc/entry16.h) enters DosStart with the PSP, which gives
// back the memory the program does not use, keeps the command tail and
// runs the run time's set-up and the program.
#include <stdint.h>

#include "pc/dos/dos.h"
#include "pc/entry16.h"
#include "pc/pc.h"
#include "runtime/program.h"

extern "C" {
void DosStart(uint16_t psp);
// The image's bounds and its constructors, as the linker script (program.ld)
// names them.
// NOLINTBEGIN(bugprone-reserved-identifier): the linker's names
extern char __bss_start[], __bss_end[], __stack_top[], __data_end[], __image_end[];
using Constructor = void (*)();
extern Constructor __init_array_start[], __init_array_end[];
// NOLINTEND(bugprone-reserved-identifier)
}

asm(R"(
    .section .start,"ax",@progbits
    .code16
    .globl _start
_start:
    jmp vrl_begin
    .org 4, 0x90                # the layout record at offset 4
    .globl vrl_image_layout
vrl_image_layout:
    .ascii "VRL1"
    .long __data_end
    .long __image_end
    .word 0
    .word 0
    .word 0, 0, 0, 0
vrl_begin:
    # The processor check, in 8086 code: FLAGS bits 12..15 cannot be cleared
    # on an 8086 or 8088 and cannot be set in real mode on a 286. Anything
    # below a 386 gets one line and exit code 1 before a 32-bit instruction.
    .globl vrl_cpu_check, vrl_cpu_check_end, vrl_cpu_ok
vrl_cpu_check:
    pushf
    popw %ax
    movw %ax, %cx
    andw $0x0FFF, %ax
    pushw %ax
    popf
    pushf
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je vrl_cpu_refuse
    movw %cx, %ax
    orw $0x7000, %ax
    pushw %ax
    popf
    pushf
    popw %ax
    pushw %cx
    popf
    testw $0x7000, %ax
    jnz vrl_cpu_ok
vrl_cpu_refuse:
    pushw %cs
    popw %ds
    movw $vrl_cpu_message, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21
vrl_cpu_check_end:
    .globl vrl_cpu_message
vrl_cpu_message:
    .ascii "This program requires an 80386 or later processor.\r\n$"
vrl_cpu_ok:
)" VRL_ENTRY16("movw %ds, %bx", "DosStart") R"(
    .code16gcc
    .text
)");

namespace {

uint16_t pspSegment;
char commandTail[128];

constexpr uint16_t kPspParagraphs = 0x10;
constexpr uint16_t kTailLengthOffset = 0x80;
constexpr uint16_t kTailTextOffset = 0x81;
constexpr char kTailEnd = '\r';

// Function 0x4A on the program's block: DOS gave it all free memory, and the
// back buffer must come from what is left.
void ShrinkMemoryBlock() {
  uint16_t paragraphs = dos::vrl_image_layout.totalParagraphs;
  if (paragraphs == 0) paragraphs = static_cast<uint16_t>(dos::vrl_image_layout.imageEnd / 16);
  uint16_t ax = 0x4A00;
  uint16_t bx = static_cast<uint16_t>(kPspParagraphs + paragraphs);
  asm volatile(
      "pushw %%es\n\t"
      "mov %2, %%es\n\t"
      "int $0x21\n\t"
      "popw %%es"
      : "+a"(ax), "+b"(bx)
      : "r"(pspSegment)
      : "memory", "cc");
}

void KeepCommandTail() {
  uint8_t length = pc::Peek8({pspSegment, kTailLengthOffset});
  if (length > sizeof commandTail - 1) length = sizeof commandTail - 1;
  uint8_t n = 0;
  while (n < length) {
    char c = static_cast<char>(pc::Peek8({pspSegment, static_cast<uint16_t>(kTailTextOffset + n)}));
    if (c == kTailEnd) break;
    commandTail[n++] = c;
  }
  commandTail[n] = '\0';
}

}  // namespace

extern "C" void DosStart(uint16_t psp) {
  pspSegment = psp;
  ShrinkMemoryBlock();
  KeepCommandTail();
  dos::TakeEndVectors();
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
  RuntimeInit();
  ProgramMain();
}

namespace dos {

uint16_t ProgramSegment() {
  uint16_t cs;
  asm("mov %%cs, %0" : "=r"(cs));
  return cs;
}

}  // namespace dos

namespace pc {

const char* CommandTail() { return commandTail; }

bool ParameterIsPath(const char*) { return false; }  // "/" leads a switch on DOS

Far ProgramBlock(Block block) {
  uint8_t index = static_cast<uint8_t>(block);
  const dos::ImageLayout& layout = dos::vrl_image_layout;
  // A program packed without blocks gets the paragraph after its segment,
  // which holds nothing of its own; only the configurator carries blocks.
  uint16_t paragraph =
      index < layout.blockCount ? layout.blockParagraph[index] : static_cast<uint16_t>(layout.imageEnd / 16);
  return {static_cast<uint16_t>(dos::ProgramSegment() + paragraph), 0};
}

}  // namespace pc
