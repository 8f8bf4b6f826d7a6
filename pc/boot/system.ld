/* The system: one real-mode segment at 0060:0000 (code, data, zeroed data,
   stacks). The boot sector loads what the file holds into the reserved
   sectors: --defsym=VRL_SYSTEM_SECTORS=N gives their number. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0;
  .text : {
    KEEP(*(.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : {
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(.init_array .init_array.* .ctors))
    __init_array_end = .;
    *(.data .data.*)
  }
  __data_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  . = ALIGN(16);
  . = . + 8192;
  __stack_top = .;

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors) }
}

ASSERT(__data_end <= VRL_SYSTEM_SECTORS * 512, "the system does not fit the disk's reserved sectors")
ASSERT(__stack_top <= 0xFFF0, "the system does not fit one 64 KB segment")
/* At 0060:0000 the system's disk buffers stay below the first 64 KB boundary
   of memory, which a BIOS disk transfer (the DMA controller) cannot cross. */
ASSERT(__stack_top <= 0x10000 - 0x600, "the system reaches past the DMA's first 64 KB boundary")
