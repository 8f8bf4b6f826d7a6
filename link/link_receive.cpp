// The receiving half of the keyboard-port link: the 8042 command access, the
// handler that takes IRQ 1 while the link is open, and the queue it fills.
#include "link/link.h"

#include "link/ports.h"
#include "runtime/exit.h"

ReceiveQueue LinkQueue;
bool LinkHeld = false;
pc::Far SavedKeyboardVector = {0, 0};

namespace {
ExitStep savedExitStep = nullptr;

void LinkExitStep() {
  ExitStepSet(savedExitStep);
  LinkClose();
}
}  // namespace

// A 16-bit counter from 0, decremented after each read: at most 65536 reads.
void KbcWait() {
  uint16_t countdown = 0;
  uint8_t status;
  do {
    status = pc::In(kKbcStatusPort);
    --countdown;
  } while ((status & kKbcInputBufferFull) != 0 && countdown != 0);
}

// Ends with interrupts enabled, whatever they were before.
void KbcCommand(uint8_t byte) {
  pc::Cli();
  KbcWait();
  pc::Out(kKbcCommandPort, byte);
  pc::Sti();
}

// Entered with interrupts disabled; the DOS entry stub saves the registers and
// reaches the program's data before calling it.
void KeyboardHandler() {
  KbcCommand(kKbcDisableKeyboard);
  pc::Cli();
  uint8_t byte = pc::In(kKbcDataPort);  // the interrupt itself says a byte is there
  QueuePut(LinkQueue, byte);            // a byte that finds the queue full is lost
  KbcCommand(kKbcEnableKeyboard);
  pc::Out(kPicCommandPort, kPicEndOfInterrupt);
}

void LinkInit() {
  LinkHeld = false;
  savedExitStep = ExitStepGet();
  ExitStepSet(LinkExitStep);
}

void LinkOpen() {
  if (LinkHeld) return;
  LinkFlush();
  SavedKeyboardVector = pc::DosGetVector(kKeyboardVector);
  pc::DosSetVector(kKeyboardVector, pc::HandlerAddress(KeyboardHandler));
  LinkHeld = true;
}

void LinkClose() {
  if (!LinkHeld) return;
  pc::DosSetVector(kKeyboardVector, SavedKeyboardVector);
  LinkHeld = false;
}

bool LinkReceive(uint8_t& byte) { return QueueGet(LinkQueue, byte); }

void LinkFlush() { QueueClear(LinkQueue); }
