// The system's entry from the boot sector, and the two doors between the
// system and a program: the int 21h entry (with DOS's Ctrl-C call) and the
// start and end of a run.
//
// The boot sector jumps to 0060:0000 with the boot drive in DL; the common
// real-mode entry (pc/entry16.h) enters SystemMain with it.
#include <stdint.h>

#include "pc/boot/system.h"
#include "pc/entry16.h"

extern "C" {
// Entered with DL zero-extended as its argument; its menu loop never returns.
void SystemMain(uint8_t drive);
// Takes its request from vrl_frame and leaves the answer and carry there. Function 4Ch does not
// return through the entry.
void Int21Dispatch();
// NOLINTBEGIN(bugprone-reserved-identifier): the linker's names
extern char __bss_start[], __bss_end[], __stack_top[];
// NOLINTEND(bugprone-reserved-identifier)
boot::Frame vrl_frame;
// One copy serves one call at a time: an int 21h nested inside a service would overwrite it, along
// with vrl_frame.
uint16_t vrl_caller_ss;
// All 32 bits are kept because the switch to the service stack loads the whole of ESP.
uint32_t vrl_caller_esp;
// Taken after pushal, so vrl_end can popal and retl. SS needs no saving, since it equals the
// system's CS.
uint32_t vrl_run_esp;
// Must be set before the jump to vrl_end, which reads it after popal because popal would overwrite
// EAX.
uint8_t vrl_exit_code;
// Tested while DS is still the system's, and cleared before int 23h so that the repeated call does
// not break again.
uint8_t vrl_break_now;
// With SP at 0FFAh before the call, iret comes back to 0FFAh but a far return to 0FF8h, and the 2
// is added back.
uint16_t vrl_break_sp;  // the caller's stack pointer at its int 23h call
// Lies in the system's segment, as SS is loaded from CS. The assembly repeats the size 2048, so
// both change together.
alignas(16) uint8_t vrl_service_stack[2048];
}

// The vrl_frame offsets follow boot::Frame: seven 4-byte registers fill 0 to 27, then ds is at 28,
// es at 30 and carry at 32. DS is restored last because the other loads go through it. Only bit 0
// of the stacked flags, at SP+4 above IP and CS, is replaced. In vrl_run the argument is at 36: 32
// bytes from pushal plus a 4-byte return address.
asm(R"(
    .section .start,"ax",@progbits
    .code16
    .globl _start
_start:
)" VRL_ENTRY16("movzbw %dl, %bx", "SystemMain") R"(

# int 21h. The caller's registers go to vrl_frame, the services run on a
# stack of the system's own (a program's interrupt handlers that come in
# meanwhile switch to theirs, as they do inside DOS), and the frame's
# registers and carry go back to the caller. Interrupts stay enabled: the
# disk needs them.
    .globl vrl_int21
vrl_int21:
    movl %eax, %cs:vrl_frame+0
    movl %ebx, %cs:vrl_frame+4
    movl %ecx, %cs:vrl_frame+8
    movl %edx, %cs:vrl_frame+12
    movl %esi, %cs:vrl_frame+16
    movl %edi, %cs:vrl_frame+20
    movl %ebp, %cs:vrl_frame+24
    movw %ds, %cs:vrl_frame+28
    movw %es, %cs:vrl_frame+30
    movw %ss, %cs:vrl_caller_ss
    movl %esp, %cs:vrl_caller_esp
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cli
    movw %ax, %ss
    movl $vrl_service_stack+2048, %esp
    sti
    cld
    calll Int21Dispatch
    cli
    movw vrl_caller_ss, %ss
    movl vrl_caller_esp, %esp
    movw %sp, %bp
    andw $0xFFFE, %ss:4(%bp)
    movw vrl_frame+32, %ax
    andw $1, %ax
    orw %ax, %ss:4(%bp)
    movl vrl_frame+0, %eax
    movl vrl_frame+4, %ebx
    movl vrl_frame+8, %ecx
    movl vrl_frame+12, %edx
    movl vrl_frame+16, %esi
    movl vrl_frame+20, %edi
    movl vrl_frame+24, %ebp
    movw vrl_frame+30, %es
    cmpb $0, vrl_break_now
    movw vrl_frame+28, %ds
    jne 1f
    iret
# A Ctrl-C or Ctrl-Break came before the call or during it: the caller's
# registers are as it made the call, and its int 23h handler runs on its
# stack, as under DOS. A handler that returns with carry set asks for the
# program's end (code 0, as DOS's own handler ends it); else the call is
# made again. A far return instead of iret leaves the flags on the stack,
# which DOS finds by the stack pointer and drops.
1:  movb $0, %cs:vrl_break_now
    movw %sp, %cs:vrl_break_sp
    clc
    int $0x23
    jc 3f
    cmpw %sp, %cs:vrl_break_sp
    je vrl_int21
    addw $2, %sp
    jmp vrl_int21
3:  movw $0x4C00, %ax
    jmp vrl_int21

# int 23h while a program has none of its own: DOS's default, the end of the
# program (code 0). int 1Bh, the BIOS's Ctrl-Break call: noted for the next
# console call, as DOS notes it. int 24h, the critical error, while no
# handler of a program's answers it: "Fail", no question on the screen.
    .globl vrl_int23, vrl_int1b, vrl_int24
vrl_int23:
    movw $0x4C00, %ax
    jmp vrl_int21
vrl_int1b:
    movb $1, %cs:vrl_break_seen
    iret
vrl_int24:
    movb $3, %al
    iret

# int 20h: the old end, code 0.
    .globl vrl_int20
vrl_int20:
    movw $0x4C00, %ax
    jmp vrl_int21

# uint8_t vrl_run(const uint16_t entry[5]): CS, IP, SS, SP and the PSP.
# Keeps the system's registers and stack and enters the program with
# DS = ES = the PSP; vrl_end comes back here with the exit code.
    .globl vrl_run, vrl_end
vrl_run:
    pushal
    movl %esp, vrl_run_esp
    movl 36(%esp), %esi
    cli
    movw 4(%si), %ss
    movzwl 6(%si), %esp
    sti
    pushw 0(%si)
    pushw 2(%si)
    movw 8(%si), %ax
    movw %ax, %es
    movw %ax, %ds
    xorl %eax, %eax
    xorl %ebx, %ebx
    xorl %ecx, %ecx
    xorl %edx, %edx
    xorl %esi, %esi
    xorl %edi, %edi
    xorl %ebp, %ebp
    lret
vrl_end:
    cli
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl vrl_run_esp, %esp
    sti
    cld
    popal
    movzbl vrl_exit_code, %eax
    retl
    .code16gcc
    .text
)");
