/* One real-mode segment: code, read-only data, data, zeroed data, stack.
   CS = DS = ES = SS; every address is an offset from the load segment.
   The stack size comes from the command line: --defsym=VRL_STACK_SIZE=N. */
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
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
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
  . = . + VRL_STACK_SIZE;
  . = ALIGN(16);
  __stack_top = .;
  __image_end = .;

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors) }
}

/* The top of the stack must stay below 0x10000: the upper half of ESP stays 0,
   and g++ addresses locals through ESP. */
ASSERT(__image_end <= 0xFFF0, "the program does not fit one 64 KB segment")
