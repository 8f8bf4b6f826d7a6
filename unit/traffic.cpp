/*
 * Puts the line's bytes into words, for the traffic entries and their printed form.
 * TrafficFromPcMeaning reads the protocol as it stands, so it has to be called before ProtocolTake
 * moves the state on, as SimulatedUnit does in TakeFromPc. Command and answer bytes without a name
 * of their own get a general wording.
 */
#include "unit/traffic.h"

#include <cstdio>
#include "link/keys.h"

namespace unit {

namespace {

const char* KeyboardCommandName(uint8_t byte) {
  // Any byte can be cast, as the enum is based on uint8_t; one that matches no case reaches the
  // general text below.
  switch (static_cast<KeyboardCommand>(byte)) {
    case KeyboardCommand::SetLeds: return "set LEDs command";
    case KeyboardCommand::Echo: return "echo request";
    case KeyboardCommand::Identify: return "identify command";
    case KeyboardCommand::SetTypematic: return "set typematic command";
    case KeyboardCommand::Resend: return "resend request";
    case KeyboardCommand::Reset: return "reset command";
  }
  return "keyboard command";
}

// "30 A", or "no key" for 0.
std::string KeyText(uint8_t key) {
  if (key == 0) return "no key";
  return std::to_string(key) + " " + KeyName(key);
}

}  // namespace

std::string TrafficLine(const TrafficEntry& e) {
  char head[48];
  // Whole milliseconds, the rest cut off: 12345678901 ns gives 12345, printed as 12.345.
  uint64_t ms = e.at / 1000000;
  std::snprintf(head, sizeof head, "%5llu.%03llu %s %02X ", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000), e.way == TrafficWay::FromPc ? "PC>UNIT" : "UNIT>PC",
                e.byte);
  return head + e.meaning;
}

std::string TrafficFromPcMeaning(const Protocol& p, ExchangeStep step, uint8_t byte) {
  switch (step) {
    case ExchangeStep::Idle:
      if (byte == static_cast<uint8_t>(UnitCommand::KeyBounce)) return "key-bounce command";
      if (byte == static_cast<uint8_t>(UnitCommand::KeyTable)) return "key-table command";
      // Comes after the two unit commands, as in ProtocolTake: a 0xC1 after 0xED opens a key table
      // and leaves the keyboard still waiting.
      if (p.keyboard.awaitingParameter) return "keyboard command's parameter";
      return KeyboardCommandName(byte);
    case ExchangeStep::KeyBounceValue: return "key bounce " + std::to_string(byte) + " ms";
    case ExchangeStep::KeyTableCount: return "key count " + std::to_string(byte);
    case ExchangeStep::KeyTableKeys:
      // taken counts the bytes before this one: at 63 this is the key of button 64, at 64 it is
      // dropped.
      if (p.taken >= ButtonCount) return "beyond button 64, dropped";
      return "button " + std::to_string(p.taken + 1) + " key " + KeyText(byte);
  }
  return "";
}

const char* TrafficKeyboardReply(uint8_t byte) {
  switch (static_cast<KeyboardReply>(byte)) {
    case KeyboardReply::Acknowledge: return "acknowledge";
    case KeyboardReply::Echo: return "echo";
    case KeyboardReply::SelfTestPassed: return "self-test passed";
    case KeyboardReply::IdentityFirst:
    case KeyboardReply::IdentitySecond: return "keyboard identity";
  }
  return "keyboard answer";
}

std::string TrafficKeyCode(uint8_t key, bool make, bool prefix) {
  if (prefix) return "prefix";
  return std::string(make ? "make " : "break ") + KeyName(key);
}

}  // namespace unit
