// Console output: every line goes to standard output, ends with CR LF and is
// written out as soon as its line end is written, so a reader on a pipe sees
// each line as it is printed.
#pragma once

#include <stdint.h>
#include "runtime/str.h"

// Results are 0 or the DOS error code of the failed write.
uint16_t ConsoleWrite(const Str& text);  // buffered until the line end
uint16_t ConsoleWrite(const char* text);
uint16_t ConsoleWriteLine(const Str& text);  // text, CR LF, flush
uint16_t ConsoleWriteLine(const char* text);
uint16_t ConsoleFlush();
