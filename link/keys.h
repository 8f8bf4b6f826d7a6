// Key numbers of the 101/102-key keyboard, their scan codes and names.
#pragma once

#include <stdint.h>
#include "runtime/str.h"

using KeyNumber = uint8_t;  // 1..127; 0 means no key

// One row per key number with a scan code or a name: the single source of the
// numbering. scan is the set 1 make code, taken after an 0xE0 prefix when
// extended is set; 0 when the key has none. name is null for an unnamed key.
struct KeyRow {
  KeyNumber number;
  uint8_t scan;
  bool extended;
  const char* name;
};
extern const KeyRow KeyTable[];
extern const uint8_t KeyTableSize;

KeyNumber ScanToKeyNumber(uint8_t scan, bool extended);
const char* KeyName(KeyNumber k);  // "UNKNOWN" for every number without a name
Str NumberText(int32_t v);

// The other direction, for the unit's firmware: false when k has no scan code.
bool KeyNumberToScan(KeyNumber k, uint8_t& scan, bool& extended);
