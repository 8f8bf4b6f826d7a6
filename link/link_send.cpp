// The sending half of the link (the scan monitor carries none).
#include "link/link.h"

#include "link/ports.h"

// Ends with interrupts enabled, whatever they were before.
void KbcData(uint8_t byte) {
  pc::Cli();
  KbcWait();
  pc::Out(kKbcDataPort, byte);
  pc::Sti();
}

// The controller holds the line while the byte goes out; interrupts are
// enabled between the writes, so the handler may run in between.
void LinkSend(uint8_t byte) {
  KbcCommand(kKbcDisableKeyboard);
  KbcData(byte);
  KbcCommand(kKbcEnableKeyboard);
}
