// Short strings: at most 255 characters, the length in the first byte.
#include "runtime/str.h"

Str StrFrom(const char* text) {
  Str s;
  s.length = 0;
  StrAppend(s, text);
  return s;
}

void StrAppend(Str& s, const Str& tail) {
  for (uint8_t i = 0; i < tail.length && s.length < 255; ++i) s.chars[s.length++] = tail.chars[i];
}

void StrAppend(Str& s, const char* tail) {
  while (*tail != '\0' && s.length < 255) s.chars[s.length++] = *tail++;
}

void StrAppendChar(Str& s, char c) {
  if (s.length < 255) s.chars[s.length++] = c;
}

// A text that ends early is caught in the loop, before anything behind its zero is read; the last
// test turns down a longer one, so "AB" differs from "ABC".
bool StrEquals(const Str& s, const char* text) {
  uint8_t i = 0;
  for (; i < s.length; ++i) {
    if (text[i] == '\0' || text[i] != s.chars[i]) return false;
  }
  return text[i] == '\0';
}

char StrUpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A full string of 255 characters puts the zero at out[255], the last place.
void StrToAsciiz(const Str& s, char (&out)[256]) {
  for (uint8_t i = 0; i < s.length; ++i) out[i] = s.chars[i];
  out[s.length] = '\0';
}
