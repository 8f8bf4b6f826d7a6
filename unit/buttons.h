// The unit's 64 buttons and their debounce.
//
// Debounce rule: a button's new state counts only once the button has held
// it for the whole key bounce (in milliseconds). A press released, or a
// release pressed again, sooner than that sends nothing, and a state that
// does last is reported key-bounce milliseconds after the contact changed.
// A key bounce of 0 reports every change at once. Buttons that settle at the
// same moment are reported in button order, as a matrix scan finds them.
// A press sends the make code of the button's key number (with the 0xE0
// prefix for an extended key); the release sends the break code (make code
// with bit 7 set) of the key that the press made, even when the key table
// changed in between. A key number without a scan code sends nothing.
#pragma once

#include <stdint.h>
#include "unit/settings.h"

namespace unit {

struct Button {
  bool contact;       // the raw state of the contact: closed while pressed
  bool reported;      // the state the PC was last told
  uint64_t settleAt;  // when the contact's state has lasted the key bounce
  uint8_t madeKey;    // key number sent with the last reported press
};

struct Buttons {
  Button button[ButtonCount];
};

void ButtonsReset(Buttons& b);

// The contact of button index 0..63 changes at machine time now.
void ButtonContact(Buttons& b, int index, bool closed, uint64_t now, uint8_t keyBounce);

// The earliest time at which a button's contact will have settled into a
// state not yet reported; UINT64_MAX when none is pending.
uint64_t ButtonsNextSettle(const Buttons& b, int& index);

// Reports the settled state of button index: the bytes of its make or break
// code go to codes (at most 2), their number is returned.
int ButtonSettle(Buttons& b, int index, const UnitSettings& settings, uint8_t codes[2]);

// The make (or break) code bytes of a key number; 0 bytes when it has no scan code.
int KeyCodes(uint8_t key, bool make, uint8_t codes[2]);

}  // namespace unit
