// The simulated Vorrel unit: the firmware at the far end of the keyboard line.
// (Interface agreed with the hosted PC; the unit's side fills in the model.)
#pragma once

#include <stdint.h>
#include <deque>
#include <string>
#include "pc/hosted/keyboard_line.h"

namespace unit {

class SimulatedUnit : public hosted::KeyboardLine {
 public:
  SimulatedUnit();

  // Line side (machine time in nanoseconds).
  void Send(uint8_t byte, uint64_t now) override;
  bool Receive(uint64_t now, uint8_t& byte) override;
  uint64_t NextDue() const override;

  // The 64 buttons, 1..64: make and break codes of the assigned keys,
  // debounced by the key bounce in milliseconds.
  void Press(int button, uint64_t now);
  void Release(int button, uint64_t now);

  // What the unit keeps (EEPROM); with a file name, loaded now and saved on change.
  uint8_t KeyBounce() const;
  uint8_t KeyAt(int button) const;
  bool KeepIn(const std::string& path);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace unit
