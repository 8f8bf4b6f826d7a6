/*
 * Moves one exchange forward per byte and returns the answer in the same call; the step in
 * Protocol decides how the byte is read. Key numbers gather in staged until the announced count is
 * reached, whereas a key bounce goes straight into the settings. ProtocolReset must run first,
 * since Protocol gives its fields no starting values.
 */
#include "unit/protocol.h"

#include "line/line_timing.h"

namespace unit {

namespace {

uint8_t Byte(UnitCommand c) { return static_cast<uint8_t>(c); }

Answer Echo(UnitCommand c) {
  Answer a{};
  AnswerAdd(a, Byte(c));
  return a;
}

void CommitKeyTable(const Protocol& p, UnitSettings& settings) {
  uint16_t n = p.count < ButtonCount ? p.count : ButtonCount;
  for (uint16_t i = 0; i < n; ++i) settings.keys[i] = p.staged[i];
}

}  // namespace

void ProtocolReset(Protocol& p) {
  p = Protocol{};
  p.step = ExchangeStep::Idle;
  KeyboardReset(p.keyboard);
}

Answer ProtocolTake(Protocol& p, UnitSettings& settings, uint8_t byte, uint64_t now, bool& completed) {
  completed = false;
  // A gap of exactly ExchangeStall still continues the exchange. An earlier now would wrap the
  // unsigned difference and abandon it.
  if (p.step != ExchangeStep::Idle && now - p.lastByteAt > ExchangeStall) {
    p.step = ExchangeStep::Idle;
  }
  p.lastByteAt = now;

  switch (p.step) {
    case ExchangeStep::Idle:
      if (byte == Byte(UnitCommand::KeyBounce)) {
        p.step = ExchangeStep::KeyBounceValue;
        return Echo(UnitCommand::KeyBounce);
      }
      if (byte == Byte(UnitCommand::KeyTable)) {
        p.step = ExchangeStep::KeyTableCount;
        return Echo(UnitCommand::KeyTable);
      }
      return KeyboardTake(p.keyboard, byte);

    case ExchangeStep::KeyBounceValue:
      settings.keyBounce = byte;
      p.step = ExchangeStep::Idle;
      completed = true;
      return Echo(UnitCommand::KeyBounce);

    case ExchangeStep::KeyTableCount:
      p.count = byte;
      p.taken = 0;
      // No key byte would follow to end the exchange, so it completes here with the table
      // unchanged.
      if (p.count == 0) {
        p.step = ExchangeStep::Idle;
        completed = true;
      } else {
        p.step = ExchangeStep::KeyTableKeys;
      }
      return Echo(UnitCommand::KeyTable);

    case ExchangeStep::KeyTableKeys:
      // With a count of 70, taken runs on to 70 so the end is still found, but only 64 bytes are
      // stored.
      if (p.taken < ButtonCount) p.staged[p.taken] = byte;
      ++p.taken;
      if (p.taken == p.count) {
        CommitKeyTable(p, settings);
        p.step = ExchangeStep::Idle;
        completed = true;
      }
      return Echo(UnitCommand::KeyTable);
  }
  return Answer{};
}

}  // namespace unit
