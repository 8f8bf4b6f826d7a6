// Key names as users type them, read into key numbers of the system's key
// table (KeyTable, KeyName): the table's own names in any case, with "_",
// "-" or no blank between words ("left control", "LEFT_CONTROL",
// "leftcontrol"), the usual short forms (CTRL, ESC, PGUP, KP_ENTER, num9,
// Control_L), the key's symbol ("[", "/"), "digit 1" for the key 1, and
// a bare number 1..127 as the key number itself.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

namespace vrlcfg {

struct KeyLookup {
  uint8_t number = 0;  // 1..127 when found
  std::string error;   // one line when not found
};

KeyLookup KeyLookupText(const std::string& given);

// The names of the table near a text that names no key, best first: those
// that differ from it in at most half its characters (a name it is part of
// is near); none when nothing is.
std::vector<std::string> KeyNearestNames(const std::string& text, size_t count);

// Every key number that has a name, with its name, in table order.
struct NamedKey {
  uint8_t number;
  const char* name;
};
std::vector<NamedKey> KeyNamedKeys();

}  // namespace vrlcfg
