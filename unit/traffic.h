// The bytes on the keyboard line as the unit understands them: each byte with
// its machine time, its direction and its meaning ("key-bounce command",
// "echo", "make A", "E0 prefix"...). The panel shows them and vrlunit's
// trace writes them, one line each (TrafficLine).
#pragma once

#include <stdint.h>
#include <string>
#include "unit/protocol.h"

namespace unit {

enum class TrafficWay : uint8_t { FromPc, ToPc };

struct TrafficEntry {
  uint64_t at;  // machine time: the byte's arrival at the unit, or its taking by the PC
  TrafficWay way;
  uint8_t byte;
  std::string meaning;
};

// "   12.345 PC>UNIT C2 key-bounce command": seconds of machine time, the
// direction, the byte in hex and its meaning.
std::string TrafficLine(const TrafficEntry& e);

// What a byte from the PC means to a protocol in the given state (before the
// byte is taken; a stalled exchange counts as idle already).
std::string TrafficFromPcMeaning(const Protocol& p, ExchangeStep step, uint8_t byte);

// The meaning of a keyboard answer byte ("acknowledge", "self-test passed"...).
const char* TrafficKeyboardReply(uint8_t byte);

// "make A" / "break LEFT SHIFT" for a key number's code byte; "prefix" for
// the 0xE0 before an extended key's (so the line reads "E0 prefix").
std::string TrafficKeyCode(uint8_t key, bool make, bool prefix);

}  // namespace unit
