// The PC keyboard behind the unit: every byte from the PC that the unit does
// not take for itself is a keyboard command, answered as a keyboard does.
//
// Modelled: acknowledge 0xFA for every command, echo 0xEE, reset 0xFF (0xFA,
// then the self-test passed code 0xAA), resend 0xFE, identify 0xF2 (0xFA,
// then the MF2 identity 0xAB 0x83), and the two commands with a parameter
// byte, set LEDs 0xED and set typematic rate 0xF3, whose parameter is
// acknowledged too. Left out: scan code set selection, per-key modes, the
// self-test delay and any effect of the commands on the keys' behaviour.
// Facts: the usual PS/2 keyboard command set, as checked in platform-notes.
#pragma once

#include <stdint.h>
#include "unit/answer.h"

namespace unit {

enum class KeyboardCommand : uint8_t {
  SetLeds = 0xED,
  Echo = 0xEE,
  Identify = 0xF2,
  SetTypematic = 0xF3,
  Resend = 0xFE,
  Reset = 0xFF,
};

enum class KeyboardReply : uint8_t {
  Acknowledge = 0xFA,
  Echo = 0xEE,
  SelfTestPassed = 0xAA,
  IdentityFirst = 0xAB,
  IdentitySecond = 0x83,
};

struct PcKeyboard {
  bool awaitingParameter;  // the last command was 0xED or 0xF3
};

void KeyboardReset(PcKeyboard& kb);
Answer KeyboardTake(PcKeyboard& kb, uint8_t byte);

}  // namespace unit
