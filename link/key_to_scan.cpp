// Key number to scan code, for the unit's firmware on the hosted PC.
#include "link/keys.h"

bool KeyNumberToScan(KeyNumber k, uint8_t& scan, bool& extended) {
  for (uint8_t i = 0; i < KeyTableSize; ++i) {
    if (KeyTable[i].number == k && KeyTable[i].scan != 0) {
      scan = KeyTable[i].scan;
      extended = KeyTable[i].extended;
      return true;
    }
  }
  return false;
}
