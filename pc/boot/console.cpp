// The console: the screen through the BIOS's teletype output, the keyboard
// through int 16h. Under an emulator with a debug port (QEMU's and Bochs's
// port 0xE9 reads back 0xE9) every character goes there too, so a test
// reads what the screen showed. Notes go to that port only: figures for the
// tests and benchmarks that a user has no need to see.
#include <stdint.h>

#include "pc/boot/system.h"

namespace {

constexpr uint16_t kDebugPort = 0xE9;
int debugPort = -1;  // unknown until the first character

bool HasDebugPort() {
  if (debugPort < 0) {
    uint8_t v;
    asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(kDebugPort));
    debugPort = v == kDebugPort ? 1 : 0;
  }
  return debugPort == 1;
}

void ToDebugPort(char c) {
  if (HasDebugPort()) asm volatile("outb %0, %w1" : : "a"(c), "Nd"(kDebugPort));
}

// The decimal digits of n, most significant first, each through put.
template <typename Put>
void Digits(uint16_t n, Put put) {
  char digits[6];
  int i = 0;
  do {
    digits[i++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (i > 0) put(digits[--i]);
}

constexpr char kEnter = '\r';
constexpr char kBackspace = '\b';
constexpr char kCtrlC = 0x03;

}  // namespace

namespace boot {

void PutChar(char c) {
  ToDebugPort(c);
  Int10({static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c)), 0x0007, 0, 0});
}

void Print(const char* text) {
  while (*text) {
    if (*text == '\n') PutChar('\r');
    PutChar(*text++);
  }
}

void PrintNumber(uint16_t n) { Digits(n, PutChar); }

void Note(const char* text) {
  while (*text) ToDebugPort(*text++);
}

void NoteNumber(uint16_t n) { Digits(n, ToDebugPort); }

bool ReadConsoleLine(uint16_t segment, uint16_t offset, uint16_t count, uint16_t& n) {
  n = 0;
  while (n + 2 <= count) {
    char c = static_cast<char>(ReadKey());
    // A Ctrl-C, or a Ctrl-Break (its key is 0, the BIOS's int 1Bh noted it):
    // the line is dropped, as DOS drops it.
    if (c == kCtrlC || BreakNoted()) {
      Print("^C\n");
      return false;
    }
    if (c == kEnter) {
      Poke8(segment, static_cast<uint16_t>(offset + n++), '\r');
      Poke8(segment, static_cast<uint16_t>(offset + n++), '\n');
      Print("\n");
      return true;
    }
    if (c == kBackspace) {
      if (n > 0) {
        --n;
        Print("\b \b");
      }
      continue;
    }
    if (c == 0) continue;  // an extended key
    Poke8(segment, static_cast<uint16_t>(offset + n++), static_cast<uint8_t>(c));
    PutChar(c);
  }
  return true;
}

}  // namespace boot
