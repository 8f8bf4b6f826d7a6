/* The boot sector: 512 bytes that the BIOS loads at 0000:7C00. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
SECTIONS
{
  . = 0x7C00;
  .text : { *(.text) }
  /DISCARD/ : { *(.note*) *(.comment) }
}
