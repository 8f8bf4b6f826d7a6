// The simulated Vorrel unit: the firmware at the far end of the keyboard line.
//
// The PC's bytes reach the firmware one wire time after they are sent, and
// every byte the unit puts on the line takes a wire time of its own, one
// after the other; a byte that the 8042 takes late delays the ones behind it
// (the line is held meanwhile). See protocol.h for the exchanges, buttons.h
// for the debounce rule and pc_keyboard.h for the keyboard behind the unit.
// Its buffer toward the PC holds ToPcBuffer bytes. It acts on a byte from the
// PC, or on a button's change, only when all that may put there fits; until
// the PC takes bytes out it holds the line: the PC's bytes wait at the PC's
// end (their frames start when it lets go), and a button's change waits too
// (one undone meanwhile is not reported). So a PC that asks for more than
// the line carries, or does not read it, queues nothing here.
#pragma once

#include <stdint.h>
#include <deque>
#include <functional>
#include <string>
#include "line/keyboard_line.h"
#include "unit/buttons.h"
#include "line/line_timing.h"
#include "unit/protocol.h"
#include "unit/settings.h"
#include "unit/traffic.h"

namespace unit {

// How the last programming run went, as the unit saw it.
struct ExchangeReport {
  enum class Kind : uint8_t { None, Receiving, Programmed, TimedOut } kind = Kind::None;
  int taken = 0;  // bytes of the run taken, of ProgrammingRunBytes
  bool operator==(const ExchangeReport& o) const { return kind == o.kind && taken == o.taken; }
  bool operator!=(const ExchangeReport& o) const { return !(*this == o); }
};

class SimulatedUnit : public line::KeyboardLine {
 public:
  // One byte on the wire, in nanoseconds of machine time.

  SimulatedUnit();

  // Line side (machine time in nanoseconds).
  void Send(uint8_t byte, uint64_t now) override;
  bool Receive(uint64_t now, uint8_t& byte) override;
  uint64_t NextDue() const override;
  // Bytes from the PC on their way in, not yet acted on.
  size_t FromPcWaiting() const { return incoming_.size(); }
  // Bytes put on the line for the PC, not yet taken by it.
  size_t ToPcWaiting() const { return outgoing_.size(); }
  static constexpr size_t ToPcBuffer = 16;
  // The PC has gone from the line: the bytes on their way between the two
  // are lost, both ways, and none of them reaches the next PC.
  void Unplug();

  // The 64 buttons, 1..64: make and break codes of the assigned keys,
  // debounced by the key bounce in milliseconds. Other numbers are ignored.
  void Press(int button, uint64_t now);
  void Release(int button, uint64_t now);

  // What the unit keeps (EEPROM); with a file name, loaded now and saved on
  // every completed exchange. False when the file exists but holds no image
  // (EepromError says why); the unit then keeps nothing in it.
  uint8_t KeyBounce() const;
  uint8_t KeyAt(int button) const;  // 0 for a number outside 1..64
  bool KeepIn(const std::string& path);

  // Lets the firmware act on everything that has happened by now; the line
  // operations and the buttons do this themselves.
  void Advance(uint64_t now);
  const UnitSettings& Settings() const { return settings_; }
  // Why the last EEPROM load or save failed; empty after a good one.
  const std::string& EepromError() const { return eepromError_; }
  bool LastSaveFailed() const { return lastSaveFailed_; }
  uint32_t SaveFailures() const { return saveFailures_; }

  // What a panel shows. Changes() grows at every change of the settings,
  // the contacts, the reported states or the traffic.
  uint64_t Changes() const { return changes_; }
  bool ContactClosed(int button) const;  // the button is pressed now (1..64)
  // A byte is overdue by more than line::WireByteTime: the PC holds the line.
  bool LineHeld(uint64_t now) const;
  // A run whose next byte is more than ExchangeStall late has timed out; the
  // first Advance past that moment ends it, and it stays reported so.
  ExchangeReport LastExchange(uint64_t now) const;
  // When LastExchange next changes by time alone (the open run stalls),
  // UINT64_MAX if never. Always ahead of the last Advance.
  uint64_t LastExchangeTimesOutAt() const;

  // The latest TrafficKept entries of the line's traffic, oldest first;
  // TrafficCount() counts every entry ever made.
  static constexpr size_t TrafficKept = 256;
  const std::deque<TrafficEntry>& Traffic() const { return traffic_; }
  uint64_t TrafficCount() const { return trafficCount_; }
  // Called with every entry as it is made (vrlunit's trace).
  std::function<void(const TrafficEntry&)> onTraffic;

 private:
  struct Incoming {
    uint8_t byte;
    uint64_t arrival;  // the end of its frame at the unit
  };
  struct Outgoing {
    uint8_t byte;
    uint64_t due;  // the end of its frame at the 8042
    std::string meaning;
  };

  // Room in the buffer toward the PC for what one event may put there.
  bool HasRoom() const;
  void LetGo(uint64_t now);
  void Put(uint8_t byte, uint64_t ready, std::string meaning);
  void Log(uint64_t at, TrafficWay way, uint8_t byte, std::string meaning);
  void FollowRun(ExchangeStep step, uint8_t byte, uint64_t at, bool completed);
  void TakeFromPc(const Incoming& in);
  void SettleButton(int index, uint64_t at);
  void CloseStalledRun(uint64_t now);
  void SaveSettings();

  UnitSettings settings_;
  Protocol protocol_;
  Buttons buttons_;
  std::deque<Incoming> incoming_;
  std::deque<Outgoing> outgoing_;
  uint64_t incomingFreeAt_ = 0;  // end of the last frame from the PC
  uint64_t outgoingFreeAt_ = 0;  // end of the last frame to the PC
  uint8_t lastPut_ = 0;          // for the keyboard's resend
  uint64_t changes_ = 0;
  std::deque<TrafficEntry> traffic_;
  uint64_t trafficCount_ = 0;
  // The programming run being followed: open from its first command byte
  // until its key table is complete or it stalls.
  bool runOpen_ = false;
  int runTaken_ = 0;
  uint64_t runLastAt_ = 0;
  ExchangeReport lastRun_;
  std::string eepromPath_;
  std::string eepromError_;
  bool lastSaveFailed_ = false;
  uint32_t saveFailures_ = 0;
};

}  // namespace unit
