#include "unit/settings.h"

namespace unit {

namespace {

constexpr uint8_t FactoryKeyBounce = 10;

// Laid out as the buttons are: eight rows of eight, button 1 at the top left.
constexpr uint8_t FactoryKeys[ButtonCount] = {
    83, 84, 79,  89, 58,  60,  61, 44,   // arrows, left Control, left Alt, Space, left Shift
    20, 34, 33,  35, 31,  32,  17, 18,   // R F D G A S Q W
    2,  3,  4,   5,  110, 43,  16, 26,   // 1 2 3 4 Escape Enter Tab P
    21, 46, 47,  64, 6,   7,   8,  9,    // T Z X right Control 5 6 7 8
    11, 10, 48,  49, 24,  37,  38, 39,   // 0 9 C V I J K L
    19, 57, 50,  36, 52,  51,  25, 23,   // E right Shift B H M N O U
    22, 75, 76,  80, 81,  85,  86, 101,  // Y Insert Delete Home End PgUp PgDn Num 9
    93, 98, 103, 92, 97,  102, 91, 96,   // Num 1 2 3 4 5 6 7 8
};

}  // namespace

UnitSettings FactorySettings() {
  UnitSettings s{};
  s.keyBounce = FactoryKeyBounce;
  for (int i = 0; i < ButtonCount; ++i) s.keys[i] = FactoryKeys[i];
  return s;
}

}  // namespace unit
