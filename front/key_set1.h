// The keys of the 101/102-key keyboard and their scan code set 1 make and
// break codes, in one table that every front end reads: each row names the
// key by its USB HID usage (what SDL's scancodes are) and by the browser's
// KeyboardEvent.code, so the window and the web page send the same bytes.
#pragma once

#include <stdint.h>

namespace hosted {

constexpr int kKeySet1BytesMax = 6;  // Pause: E1 1D 45 E1 9D C5

struct KeySet1Row {
  uint16_t usage;    // USB HID keyboard usage (page 7)
  const char* code;  // KeyboardEvent.code
  uint8_t make;
  bool extended;  // sent after 0xE0
};

// The row of a key, null for a key the PC keyboard does not have.
const KeySet1Row* KeySet1ByUsage(uint16_t usage);
const KeySet1Row* KeySet1ByCode(const char* code);

// The bytes for the key going down (also for each typematic repeat) or up,
// in out; the result is their count, 0 for no row.
int KeySet1Bytes(const KeySet1Row* row, bool down, uint8_t out[kKeySet1BytesMax]);

}  // namespace hosted
