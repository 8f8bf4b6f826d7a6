// Key names and numbers as text, for the configurator's screen.
#include "link/keys.h"

namespace {
constexpr char kUnknownKey[] = "UNKNOWN";
}

const char* KeyName(KeyNumber k) {
  for (uint8_t i = 0; i < KeyTableSize; ++i) {
    if (KeyTable[i].number == k && KeyTable[i].name != nullptr) return KeyTable[i].name;
  }
  return kUnknownKey;
}

Str NumberText(int32_t v) {
  // The magnitude as unsigned, so the most negative value needs no special case.
  uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  char digits[10];
  uint8_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  Str s;
  s.length = 0;
  if (v < 0) StrAppendChar(s, '-');
  while (n != 0) StrAppendChar(s, digits[--n]);
  return s;
}
