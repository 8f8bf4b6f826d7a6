// What the pieces of the DOS platform share among themselves; the system's
// code sees only pc/pc.h.
#pragma once

#include <stdint.h>

#include "pc/pc.h"

namespace dos {

// The layout record at offset 4 of the program image. The linker fills the
// sizes of the program segment; the packer fills the paragraphs that follow
// it in the image (the raw blocks).
struct ImageLayout {
  char magic[4];             // "VRL1"
  uint32_t fileEnd;          // end of code and data: what the file holds of the segment
  uint32_t imageEnd;         // end of data, zeroed data and stack; paragraph-aligned
  uint16_t totalParagraphs;  // the whole image from the load segment on, blocks included
  uint16_t blockCount;
  uint16_t blockParagraph[4];  // each block's first paragraph, from the load segment
};

extern "C" const ImageLayout vrl_image_layout;

// The program's segment: CS = DS = ES = SS all the time the program runs.
uint16_t ProgramSegment();

// Vectors the platform takes for itself at start (divide error, Ctrl-Break,
// Ctrl-C, DOS's critical error) so the exit chain runs at a forced end too
// and a disk error comes back as an error code; given back at exit.
void TakeEndVectors();
void GiveBackEndVectors();
pc::Far EndVectorBefore(uint8_t vector);  // the owner before TakeEndVectors

// Before a forced end runs the exit chain: the screen back in text mode
// when it is not (int 10h function 0Fh, then mode 3).
void TextModeForEnd();

// Set by the BIOS's Ctrl-Break call; acted on in the main flow.
extern volatile bool BreakRequested;

// An ordinary DOS call with the program's data in DS and ES. Returns the
// carry flag: true when DOS reports an error (its code then in ax).
struct DosCall {
  uint16_t ax, bx, cx, dx, di;
};
bool Int21(DosCall& r);

// The exit codes of a forced end.
constexpr uint8_t kDivideErrorExit = 200;
constexpr uint8_t kBreakExit = 255;

}  // namespace dos
