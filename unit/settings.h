// What the unit keeps in its EEPROM: the key bounce and the key number of
// each of its 64 buttons.
#pragma once

#include <stdint.h>

namespace unit {

constexpr int ButtonCount = 64;

struct UnitSettings {
  uint8_t keyBounce;          // debounce time in milliseconds
  uint8_t keys[ButtonCount];  // key number of button 1..64 at [0..63]; 0: no key
};

// The settings a new unit comes with; the same as the configurator's own defaults.
UnitSettings FactorySettings();

}  // namespace unit
