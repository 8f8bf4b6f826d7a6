// Console output to standard output. Text collects in a buffer; a line end
// writes it out at once, so every line leaves the program as it is printed.
#include "runtime/console.h"

#include "pc/pc.h"

namespace {
constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;
constexpr uint16_t kBufferSize = 512;

char buffer[kBufferSize];
uint16_t filled = 0;

uint16_t Put(char c) {
  uint16_t error = 0;
  if (filled == kBufferSize) error = ConsoleFlush();
  buffer[filled++] = c;
  return error;
}

uint16_t PutAll(const char* text, uint16_t count) {
  uint16_t error = 0;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t e = Put(text[i]);
    if (error == 0) error = e;
  }
  return error;
}

uint16_t Length(const char* text) {
  uint16_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

uint16_t LineEnd() {
  uint16_t error = Put(kCr);
  uint16_t e = Put(kLf);
  if (error == 0) error = e;
  e = ConsoleFlush();
  return error != 0 ? error : e;
}
}  // namespace

uint16_t ConsoleFlush() {
  uint16_t error = 0;
  uint16_t at = 0;
  while (at < filled) {
    uint16_t done = 0;
    error = pc::DosWrite(pc::kStdOut, buffer + at, static_cast<uint16_t>(filled - at), done);
    if (error != 0 || done == 0) break;  // a closed or full output: drop the rest
    at = static_cast<uint16_t>(at + done);
  }
  filled = 0;
  return error;
}

uint16_t ConsoleWrite(const Str& text) { return PutAll(text.chars, text.length); }

uint16_t ConsoleWrite(const char* text) { return PutAll(text, Length(text)); }

uint16_t ConsoleWriteLine(const Str& text) {
  uint16_t error = ConsoleWrite(text);
  uint16_t e = LineEnd();
  return error != 0 ? error : e;
}

uint16_t ConsoleWriteLine(const char* text) {
  uint16_t error = ConsoleWrite(text);
  uint16_t e = LineEnd();
  return error != 0 ? error : e;
}
