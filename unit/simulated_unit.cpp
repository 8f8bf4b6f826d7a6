#include "unit/simulated_unit.h"

#include <algorithm>
#include "unit/eeprom.h"

namespace unit {

SimulatedUnit::SimulatedUnit() : settings_(FactorySettings()) {
  ProtocolReset(protocol_);
  ButtonsReset(buttons_);
}

void SimulatedUnit::Send(uint8_t byte, uint64_t now) {
  Advance(now);
  uint64_t arrival = std::max(now, incomingFreeAt_) + WireByteTime;
  incomingFreeAt_ = arrival;
  incoming_.push_back({byte, arrival});
}

bool SimulatedUnit::Receive(uint64_t now, uint8_t& byte) {
  Advance(now);
  if (outgoing_.empty() || outgoing_.front().due > now) return false;
  byte = outgoing_.front().byte;
  outgoing_.pop_front();
  // The next frame cannot have ended before this one was taken.
  uint64_t earliest = now + WireByteTime;
  for (Outgoing& o : outgoing_) {
    if (o.due >= earliest) break;
    o.due = earliest;
    earliest += WireByteTime;
  }
  if (!outgoing_.empty()) outgoingFreeAt_ = std::max(outgoingFreeAt_, outgoing_.back().due);
  return true;
}

uint64_t SimulatedUnit::NextDue() const {
  uint64_t next = UINT64_MAX;
  if (!outgoing_.empty()) next = outgoing_.front().due;
  // Bytes not yet acted on answer no sooner than one frame after they act.
  if (!incoming_.empty()) next = std::min(next, incoming_.front().arrival + WireByteTime);
  int index;
  uint64_t settle = ButtonsNextSettle(buttons_, index);
  if (settle != UINT64_MAX) next = std::min(next, settle + WireByteTime);
  return next;
}

void SimulatedUnit::Advance(uint64_t now) {
  for (;;) {
    int index;
    uint64_t settle = ButtonsNextSettle(buttons_, index);
    uint64_t arrival = incoming_.empty() ? UINT64_MAX : incoming_.front().arrival;
    if (index < 0 && incoming_.empty()) return;
    if (settle > now && arrival > now) return;
    if (arrival <= settle) {
      Incoming in = incoming_.front();
      incoming_.pop_front();
      TakeFromPc(in);
    } else {
      SettleButton(index, settle);
    }
  }
}

void SimulatedUnit::Put(uint8_t byte, uint64_t ready) {
  uint64_t due = std::max(ready, outgoingFreeAt_) + WireByteTime;
  outgoingFreeAt_ = due;
  outgoing_.push_back({byte, due});
  lastPut_ = byte;
}

void SimulatedUnit::TakeFromPc(const Incoming& in) {
  bool completed = false;
  Answer a = ProtocolTake(protocol_, settings_, in.byte, in.arrival, completed);
  if (a.resend) Put(lastPut_, in.arrival);
  for (int i = 0; i < a.count; ++i) Put(a.bytes[i], in.arrival);
  if (completed) SaveSettings();
}

void SimulatedUnit::SettleButton(int index, uint64_t at) {
  uint8_t codes[2];
  int n = ButtonSettle(buttons_, index, settings_, codes);
  for (int i = 0; i < n; ++i) Put(codes[i], at);
}

void SimulatedUnit::SaveSettings() {
  if (eepromPath_.empty()) return;
  lastSaveFailed_ = !EepromSave(eepromPath_, settings_, eepromError_);
  if (lastSaveFailed_) ++saveFailures_;
}

void SimulatedUnit::Press(int button, uint64_t now) {
  if (button < 1 || button > ButtonCount) return;
  Advance(now);
  ButtonContact(buttons_, button - 1, true, now, settings_.keyBounce);
}

void SimulatedUnit::Release(int button, uint64_t now) {
  if (button < 1 || button > ButtonCount) return;
  Advance(now);
  ButtonContact(buttons_, button - 1, false, now, settings_.keyBounce);
}

uint8_t SimulatedUnit::KeyBounce() const { return settings_.keyBounce; }

uint8_t SimulatedUnit::KeyAt(int button) const {
  if (button < 1 || button > ButtonCount) return 0;
  return settings_.keys[button - 1];
}

bool SimulatedUnit::KeepIn(const std::string& path) {
  UnitSettings loaded = settings_;
  switch (EepromLoad(path, loaded, eepromError_)) {
    case EepromLoadResult::Loaded:
      settings_ = loaded;
      eepromPath_ = path;
      return true;
    case EepromLoadResult::Absent:
      eepromPath_ = path;
      return true;
    case EepromLoadResult::Unreadable:
      break;
  }
  return false;
}

}  // namespace unit
