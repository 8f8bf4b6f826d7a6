/*
 * Tracks each button's raw contact against the state last reported, and turns settled differences
 * into scan code bytes. ButtonContact starts the wait, ButtonsNextSettle finds the earliest one
 * due, and ButtonSettle reports it and so ends it.
 */
#include "unit/buttons.h"

#include "link/keys.h"
#include "line/line_timing.h"
#include "line/scan_codes.h"

namespace unit {

void ButtonsReset(Buttons& b) { b = Buttons{}; }

void ButtonContact(Buttons& b, int index, bool closed, uint64_t now, uint8_t keyBounce) {
  Button& button = b.button[index];
  // A repeated state must not restart the wait.
  if (button.contact == closed) return;
  button.contact = closed;
  button.settleAt = now + keyBounce * line::Millisecond;
}

uint64_t ButtonsNextSettle(const Buttons& b, int& index) {
  uint64_t next = UINT64_MAX;
  index = -1;
  for (int i = 0; i < ButtonCount; ++i) {
    const Button& button = b.button[i];
    // A contact back in its reported state is no longer pending; the strict comparison gives ties
    // to the lowest index.
    if (button.contact != button.reported && button.settleAt < next) {
      next = button.settleAt;
      index = i;
    }
  }
  return next;
}

int KeyCodes(uint8_t key, bool make, uint8_t codes[2]) {
  uint8_t scan = 0;
  bool extended = false;
  if (!KeyNumberToScan(key, scan, extended)) return 0;
  int n = 0;
  if (extended) codes[n++] = line::ExtendedPrefix;
  codes[n++] = make ? scan : static_cast<uint8_t>(scan | line::BreakBit);
  return n;
}

int ButtonSettle(Buttons& b, int index, const UnitSettings& settings, uint8_t codes[2]) {
  Button& button = b.button[index];
  button.reported = button.contact;
  // Updated on a press only, so the release breaks the key that was made.
  if (button.reported) button.madeKey = settings.keys[index];
  return KeyCodes(button.madeKey, button.reported, codes);
}

}  // namespace unit
