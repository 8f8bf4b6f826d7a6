// Strings of at most 255 characters, as every text of the system is.
#pragma once

#include <stdint.h>

struct Str {
  uint8_t length;
  char chars[255];
};

Str StrFrom(const char* text);            // cut at 255 characters
void StrAppend(Str& s, const Str& tail);  // what does not fit is dropped
void StrAppend(Str& s, const char* tail);
void StrAppendChar(Str& s, char c);
bool StrEquals(const Str& s, const char* text);
char StrUpCase(char c);  // only 'a'..'z' change
void StrToAsciiz(const Str& s, char (&out)[256]);
