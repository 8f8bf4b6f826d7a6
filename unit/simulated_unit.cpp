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
  uint64_t arrival = std::max(now, incomingFreeAt_) + line::WireByteTime;
  incomingFreeAt_ = arrival;
  incoming_.push_back({byte, arrival});
}

bool SimulatedUnit::Receive(uint64_t now, uint8_t& byte) {
  Advance(now);
  if (outgoing_.empty() || outgoing_.front().due > now) return false;
  const bool held = !HasRoom();
  byte = outgoing_.front().byte;
  Log(now, TrafficWay::ToPc, byte, std::move(outgoing_.front().meaning));
  outgoing_.pop_front();
  // The next frame cannot have ended before this one was taken.
  uint64_t earliest = now + line::WireByteTime;
  for (Outgoing& o : outgoing_) {
    if (o.due >= earliest) break;
    o.due = earliest;
    earliest += line::WireByteTime;
  }
  if (!outgoing_.empty()) outgoingFreeAt_ = std::max(outgoingFreeAt_, outgoing_.back().due);
  if (held && HasRoom()) LetGo(now);
  return true;
}

bool SimulatedUnit::HasRoom() const { return outgoing_.size() + sizeof(Answer::bytes) <= ToPcBuffer; }

// The line, held since its buffer filled, is let go at now: a byte from the
// PC whose frame would have ended meanwhile starts only now, and those behind
// it follow. Buttons that settled meanwhile are reported at the next Advance.
void SimulatedUnit::LetGo(uint64_t now) {
  uint64_t end = now;
  for (Incoming& in : incoming_) {
    end = std::max(in.arrival, end + line::WireByteTime);
    in.arrival = end;
  }
  incomingFreeAt_ = std::max(incomingFreeAt_, end);
  Advance(now);
}

void SimulatedUnit::Unplug() {
  incoming_.clear();
  outgoing_.clear();
}

uint64_t SimulatedUnit::NextDue() const {
  uint64_t next = UINT64_MAX;
  if (!outgoing_.empty()) next = outgoing_.front().due;
  if (!HasRoom()) return next;  // nothing acts until the PC takes a byte
  // Bytes not yet acted on answer no sooner than one frame after they act.
  if (!incoming_.empty()) next = std::min(next, incoming_.front().arrival + line::WireByteTime);
  int index;
  uint64_t settle = ButtonsNextSettle(buttons_, index);
  if (settle != UINT64_MAX) next = std::min(next, settle + line::WireByteTime);
  return next;
}

void SimulatedUnit::Advance(uint64_t now) {
  for (;;) {
    if (!HasRoom()) break;  // the line is held
    int index;
    uint64_t settle = ButtonsNextSettle(buttons_, index);
    uint64_t arrival = incoming_.empty() ? UINT64_MAX : incoming_.front().arrival;
    if (index < 0 && incoming_.empty()) break;
    if (settle > now && arrival > now) break;
    if (arrival <= settle) {
      Incoming in = incoming_.front();
      incoming_.pop_front();
      TakeFromPc(in);
    } else {
      SettleButton(index, settle);
    }
  }
  CloseStalledRun(now);
}

// Every byte up to now has been taken, so a run still open whose last byte
// is more than ExchangeStall old has stalled: it ends here, once, rather than
// at a later byte that may never come.
void SimulatedUnit::CloseStalledRun(uint64_t now) {
  if (!runOpen_ || now <= runLastAt_ || now - runLastAt_ <= ExchangeStall) return;
  runOpen_ = false;
  lastRun_ = {ExchangeReport::Kind::TimedOut, runTaken_};
  ++changes_;
}

void SimulatedUnit::Put(uint8_t byte, uint64_t ready, std::string meaning) {
  uint64_t due = std::max(ready, outgoingFreeAt_) + line::WireByteTime;
  outgoingFreeAt_ = due;
  outgoing_.push_back({byte, due, std::move(meaning)});
  lastPut_ = byte;
}

void SimulatedUnit::Log(uint64_t at, TrafficWay way, uint8_t byte, std::string meaning) {
  ++changes_;
  ++trafficCount_;
  traffic_.push_back({at, way, byte, std::move(meaning)});
  if (traffic_.size() > TrafficKept) traffic_.pop_front();
  if (onTraffic) onTraffic(traffic_.back());
}

void SimulatedUnit::TakeFromPc(const Incoming& in) {
  // The step the byte meets: a stalled exchange is abandoned before it.
  ExchangeStep step = protocol_.step;
  if (step != ExchangeStep::Idle && in.arrival - protocol_.lastByteAt > ExchangeStall) step = ExchangeStep::Idle;
  Log(in.arrival, TrafficWay::FromPc, in.byte, TrafficFromPcMeaning(protocol_, step, in.byte));
  bool keyboard = step == ExchangeStep::Idle && in.byte != static_cast<uint8_t>(UnitCommand::KeyBounce) &&
                  in.byte != static_cast<uint8_t>(UnitCommand::KeyTable);
  bool completed = false;
  Answer a = ProtocolTake(protocol_, settings_, in.byte, in.arrival, completed);
  if (a.resend) Put(lastPut_, in.arrival, "sent again");
  for (int i = 0; i < a.count; ++i) Put(a.bytes[i], in.arrival, keyboard ? TrafficKeyboardReply(a.bytes[i]) : "echo");
  if (!keyboard) FollowRun(step, in.byte, in.arrival, completed);
  if (completed) SaveSettings();
}

void SimulatedUnit::FollowRun(ExchangeStep step, uint8_t byte, uint64_t at, bool completed) {
  CloseStalledRun(at);
  if (!runOpen_) {
    if (step != ExchangeStep::Idle) return;  // the rest of an abandoned exchange
    runOpen_ = true;
    runTaken_ = 0;
  }
  runTaken_++;
  runLastAt_ = at;
  lastRun_ = {ExchangeReport::Kind::Receiving, runTaken_};
  bool tableDone = completed && (step == ExchangeStep::KeyTableCount || step == ExchangeStep::KeyTableKeys);
  if (tableDone) {
    runOpen_ = false;
    lastRun_ = {ExchangeReport::Kind::Programmed, runTaken_};
  }
  (void)byte;
}

ExchangeReport SimulatedUnit::LastExchange(uint64_t now) const {
  if (runOpen_ && now > runLastAt_ && now - runLastAt_ > ExchangeStall)
    return {ExchangeReport::Kind::TimedOut, runTaken_};
  return lastRun_;
}

uint64_t SimulatedUnit::LastExchangeTimesOutAt() const {
  return runOpen_ ? runLastAt_ + ExchangeStall + 1 : UINT64_MAX;
}

bool SimulatedUnit::LineHeld(uint64_t now) const {
  return !outgoing_.empty() && outgoing_.front().due + line::WireByteTime < now;
}

bool SimulatedUnit::ContactClosed(int button) const {
  if (button < 1 || button > ButtonCount) return false;
  return buttons_.button[button - 1].contact;
}

void SimulatedUnit::SettleButton(int index, uint64_t at) {
  ++changes_;
  uint8_t codes[2];
  int n = ButtonSettle(buttons_, index, settings_, codes);
  const Button& b = buttons_.button[index];
  for (int i = 0; i < n; ++i) Put(codes[i], at, TrafficKeyCode(b.madeKey, b.reported, i + 1 < n));
}

void SimulatedUnit::SaveSettings() {
  if (eepromPath_.empty()) return;
  lastSaveFailed_ = !EepromSave(eepromPath_, settings_, eepromError_);
  if (lastSaveFailed_) ++saveFailures_;
}

void SimulatedUnit::Press(int button, uint64_t now) {
  if (button < 1 || button > ButtonCount) return;
  Advance(now);
  ++changes_;
  ButtonContact(buttons_, button - 1, true, now, settings_.keyBounce);
}

void SimulatedUnit::Release(int button, uint64_t now) {
  if (button < 1 || button > ButtonCount) return;
  Advance(now);
  ++changes_;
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
      ++changes_;
      eepromPath_ = path;
      return true;
    case EepromLoadResult::Absent: eepromPath_ = path; return true;
    case EepromLoadResult::Unreadable: break;
  }
  return false;
}

}  // namespace unit
