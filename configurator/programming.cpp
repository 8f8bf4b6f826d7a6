// Programming the unit and capturing keys, over the link.
//
// Every byte to the unit is acknowledged by the unit's echo of the command
// byte of its exchange; each echo is awaited for at most EchoTimeout. The link
// is held only for the length of one exchange, so between exchanges the
// keyboard belongs to the PC's own handling.
#include "configurator/programming.h"

#include "configurator/config.h"
#include "configurator/screen.h"
#include "link/clock.h"
#include "link/keys.h"
#include "link/link.h"
#include "pc/pc.h"

namespace {

constexpr uint8_t kBreakBit = 0x80;

bool SendAndWait(uint8_t byte, uint8_t echo) {
  LinkSend(byte);
  return WaitEcho(echo);
}

}  // namespace

bool WaitEcho(uint8_t expected) {
  MsTime start = ClockNow();
  pc::TimerMoment deadline = ClockDeadline(start, EchoTimeout);
  for (;;) {
    uint8_t byte;
    if (LinkReceive(byte)) {
      if (byte == expected) return true;
      continue;  // anything else is dropped; the limit still runs from start
    }
    if (ClockExpired(start, EchoTimeout)) return false;
    pc::IdleUntil(deadline);
  }
}

bool SendKeyBounce() {
  LinkOpen();
  bool ok = SendAndWait(KeyBounceCommand, KeyBounceCommand);
  if (ok) ok = SendAndWait(CurrentConfig[0], KeyBounceCommand);
  LinkClose();
  return ok;
}

bool SendKeyTable() {
  LinkOpen();
  bool ok = SendAndWait(KeyTableCommand, KeyTableCommand) && SendAndWait(kKeyTableCount, KeyTableCommand);
  for (uint8_t button = 1; ok && button <= 64; ++button) ok = SendAndWait(CurrentConfig[button], KeyTableCommand);
  LinkClose();
  return ok;
}

bool ProgramUnit() { return SendKeyBounce() && SendKeyTable(); }

void RunProgramming() {
  ShowProgramming();
  if (ProgramUnit()) ShowComplete();
  else ShowTimeout();
  WaitAnyClick();
  DrawMainScreen(CurrentConfig);
}

void CaptureKey(uint8_t button) {
  uint8_t byte;
  while (LinkReceive(byte)) {
  }
  ShowAssignPrompt();
  LinkOpen();
  // The key is taken on its release: a make code only clears the prefix.
  bool extended = false;
  bool stored = false;
  while (!stored) {
    if (!LinkReceive(byte)) {
      pc::Idle();
      continue;
    }
    if (byte == kExtendedPrefix) {
      extended = true;
    } else if (byte & kBreakBit) {
      KeyNumber k = ScanToKeyNumber(static_cast<uint8_t>(byte & ~kBreakBit), extended);
      if (k != 0) {
        CurrentConfig[button] = k;
        ConfigChanged = true;
        stored = true;
      }
      extended = false;
    } else {
      extended = false;
    }
  }
  LinkClose();
  DrawMainScreen(CurrentConfig);
}
