# The disk's first sector. It keeps the BIOS parameter block that mformat
# writes (DOS, mtools and DOSBox read the disk by it) and loads the system
# from the reserved sectors that follow it: sectors 1 .. reserved-1, one at a
# time through int 13h, to 0060:0000, then jumps there with the boot drive
# in DL. The system fits the reserved sectors: the build checks it.
    .code16
    .section .text
    .globl _start
_start:
    jmp begin
    nop
    .org 0x3E, 0              # the parameter block, filled by mformat

    .set bpb_reserved, 0x7C0E
    .set bpb_per_track, 0x7C18
    .set bpb_heads, 0x7C1A
    .set bpb_drive, 0x7C24
    .set system_segment, 0x0060   # kSystemSegment (system.h)

begin:
    cli
    xorw %ax, %ax
    movw %ax, %ds
    movw %ax, %ss
    movw $0x7C00, %sp
    sti
    cld
    movb %dl, bpb_drive
    movw bpb_reserved, %si
    decw %si                  # sectors to load
    movw $1, %di              # the first one's number
    movw $system_segment, %ax
    movw %ax, %es
next:
    movw %di, %ax             # number -> cylinder, head, sector
    xorw %dx, %dx
    divw bpb_per_track
    movb %dl, %cl
    incb %cl
    xorw %dx, %dx
    divw bpb_heads
    movb %al, %ch
    shlb $6, %ah
    orb %ah, %cl
    movb %dl, %dh
    movb bpb_drive, %dl
    movw $3, %bp
again:
    xorw %bx, %bx
    movw $0x0201, %ax
    int $0x13
    jnc loaded
    xorw %ax, %ax             # reset the controller and try again
    int $0x13
    decw %bp
    jnz again
    movw $failed, %si
    jmp say
loaded:
    movw %es, %ax
    addw $kSectorParagraphs, %ax
    movw %ax, %es
    incw %di
    decw %si
    jnz next
    movb bpb_drive, %dl
    ljmp $system_segment, $0

say:                          # a line, then wait for a key and let the BIOS boot elsewhere
    lodsb
    testb %al, %al
    jz 1f
    movb $0x0E, %ah
    movw $7, %bx
    int $0x10
    jmp say
1:  xorb %ah, %ah
    int $0x16
    int $0x18

    .set kSectorParagraphs, 0x20
failed:
    .asciz "VORREL: cannot read the system from this disk. Press a key."

    .org 510, 0
    .byte 0x55, 0xAA
