// The unit's command protocol, a state machine over the bytes from the PC.
//
//   0xC2 b          key bounce: every byte echoed 0xC2; b becomes the key bounce
//   0xC1 n k1..kn   key table: every byte echoed 0xC1; k1..k64 become the key
//                   numbers of buttons 1..64 (the PC always sends n = 0x40)
//
// The key table is collected apart and taken over only when its last byte has
// come, so an abandoned exchange leaves the old table whole. A count above 64
// is taken byte by byte and echoed, and what passes button 64 is dropped; a
// count below 64 sets the first n buttons and keeps the others.
// An exchange is abandoned when the PC falls silent for more than
// ExchangeStall in the middle of it; the byte after the silence is then taken
// as the start of something new. Inside an exchange every byte is data,
// 0xC1 and 0xC2 included (193 and 194 are key numbers like any other).
// Bytes outside an exchange, other than the two commands, go to the PC
// keyboard behind the unit.
#pragma once

#include <stdint.h>
#include "line/line_timing.h"
#include "unit/answer.h"
#include "unit/pc_keyboard.h"
#include "unit/settings.h"

namespace unit {

// An exchange whose next byte does not come within this time is abandoned:
// the PC waits at most 2000 ms for an echo and gives up, so a byte after a
// long silence starts afresh instead of landing inside a dead exchange. A
// PC sends the next byte of an exchange within a couple of milliseconds of
// the echo, unless its host holds it up: an emulated PC on a loaded machine
// or in a browser tab can miss a tenth of a second now and then, the unit in
// the same process with it. Half the PC's own limit leaves a wide margin
// either way.
constexpr uint64_t ExchangeStall = 1000 * line::Millisecond;

enum class UnitCommand : uint8_t {
  KeyTable = 0xC1,
  KeyBounce = 0xC2,
};

// The bytes of a programming run: 0xC2 and the key bounce, then 0xC1, the
// count and the 64 key numbers.
constexpr int ProgrammingRunBytes = 2 + 2 + ButtonCount;  // 68

enum class ExchangeStep : uint8_t {
  Idle,
  KeyBounceValue,  // 0xC2 taken, the key bounce comes next
  KeyTableCount,   // 0xC1 taken, the count comes next
  KeyTableKeys,    // taking key numbers
};

struct Protocol {
  ExchangeStep step;
  uint64_t lastByteAt;          // machine time of the last byte of the exchange
  uint16_t count;               // key numbers announced
  uint16_t taken;               // key numbers received so far
  uint8_t staged[ButtonCount];  // the key table being received
  PcKeyboard keyboard;
};

void ProtocolReset(Protocol& p);

// Takes one byte that has fully arrived at machine time now. completed is set
// when the byte ended an exchange, the settings then hold its result.
Answer ProtocolTake(Protocol& p, UnitSettings& settings, uint8_t byte, uint64_t now, bool& completed);

}  // namespace unit
