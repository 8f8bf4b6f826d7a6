// The command line, split at every character from 0 to 32, without quoting.
#include "runtime/cmdline.h"

#include "pc/pc.h"

namespace {
constexpr uint8_t kLastSeparator = 32;

bool IsSeparator(char c) { return static_cast<uint8_t>(c) <= kLastSeparator; }

// Walks the tail; with a target index, copies that parameter into out.
uint8_t Split(uint8_t wanted, Str* out) {
  const char* tail = pc::CommandTail();
  uint8_t count = 0;
  uint16_t i = 0;
  while (tail[i] != '\0') {
    while (tail[i] != '\0' && IsSeparator(tail[i])) ++i;
    if (tail[i] == '\0') break;
    ++count;
    while (tail[i] != '\0' && !IsSeparator(tail[i])) {
      if (count == wanted && out != nullptr) StrAppendChar(*out, tail[i]);
      ++i;
    }
  }
  return count;
}
}  // namespace

uint8_t ParamCount() { return Split(0, nullptr); }

Str ParamStr(uint8_t index) {
  Str s;
  s.length = 0;
  if (index != 0) Split(index, &s);
  return s;
}
