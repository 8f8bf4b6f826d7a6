/*
 * Answers each byte as a keyboard would, with nothing remembered between calls but whether the
 * next byte is a parameter.
 */
#include "unit/pc_keyboard.h"

namespace unit {

namespace {

uint8_t Byte(KeyboardReply r) { return static_cast<uint8_t>(r); }

}  // namespace

void KeyboardReset(PcKeyboard& kb) { kb.awaitingParameter = false; }

Answer KeyboardTake(PcKeyboard& kb, uint8_t byte) {
  Answer a{};
  // Comes before the switch so that a parameter is acknowledged whatever its value: after 0xED, a
  // 0xFF is data and resets nothing.
  if (kb.awaitingParameter) {
    kb.awaitingParameter = false;
    AnswerAdd(a, Byte(KeyboardReply::Acknowledge));
    return a;
  }
  switch (static_cast<KeyboardCommand>(byte)) {
    case KeyboardCommand::Echo: AnswerAdd(a, Byte(KeyboardReply::Echo)); break;
    // No sent byte is kept here, so the flag tells SimulatedUnit to put its last byte out again.
    case KeyboardCommand::Resend: a.resend = true; break;
    case KeyboardCommand::Reset:
      KeyboardReset(kb);
      AnswerAdd(a, Byte(KeyboardReply::Acknowledge));
      AnswerAdd(a, Byte(KeyboardReply::SelfTestPassed));
      break;
    case KeyboardCommand::Identify:
      AnswerAdd(a, Byte(KeyboardReply::Acknowledge));
      AnswerAdd(a, Byte(KeyboardReply::IdentityFirst));
      AnswerAdd(a, Byte(KeyboardReply::IdentitySecond));
      break;
    case KeyboardCommand::SetLeds:
    case KeyboardCommand::SetTypematic:
      kb.awaitingParameter = true;
      AnswerAdd(a, Byte(KeyboardReply::Acknowledge));
      break;
    default: AnswerAdd(a, Byte(KeyboardReply::Acknowledge)); break;
  }
  return a;
}

}  // namespace unit
