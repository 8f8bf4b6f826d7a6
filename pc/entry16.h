// The common part of the entry of a real-mode image built by g++ -m16 (a DOS
// program, the boot system). Its code assumes DS = ES = SS and a zero upper
// half of ESP: the entry sets every segment to CS, the stack to the image's
// top (__stack_top), zeroes the uninitialised data (__bss_start to
// __bss_end) and calls `function` with one 16-bit argument, which the
// instruction `keep` puts into BX before the segments change: DOS's PSP from
// DS, the BIOS's boot drive from DL. The function does not return; a halt
// loop holds the processor if it did. Text for an asm() statement.
#pragma once

#define VRL_ENTRY16(keep, function) \
  "    cli\n"                       \
  "    " keep                       \
  "\n"                              \
  "    movw %cs, %ax\n"             \
  "    movw %ax, %ds\n"             \
  "    movw %ax, %es\n"             \
  "    movw %ax, %ss\n"             \
  "    movl $__stack_top, %esp\n"   \
  "    sti\n"                       \
  "    cld\n"                       \
  "    movw $__bss_start, %di\n"    \
  "    movw $__bss_end, %cx\n"      \
  "    subw %di, %cx\n"             \
  "    xorb %al, %al\n"             \
  "    rep stosb\n"                 \
  "    movzwl %bx, %eax\n"          \
  "    pushl %eax\n"                \
  "    calll " function             \
  "\n"                              \
  "1:  hlt\n"                       \
  "    jmp 1b\n"
