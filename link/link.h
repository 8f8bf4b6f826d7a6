// The keyboard-port link: the 8042, a keyboard handler of its own on vector 9
// while the link is open, and the receive queue it fills.
#pragma once

#include <stdint.h>
#include "link/queue.h"
#include "pc/pc.h"

extern ReceiveQueue LinkQueue;
extern bool LinkHeld;
extern pc::Far SavedKeyboardVector;

void LinkInit();
void LinkOpen();
void LinkClose();
void LinkSend(uint8_t byte);  // sending half (not in VRLDBG)
bool LinkReceive(uint8_t& byte);
void LinkFlush();

// Controller access and the handler, private to the link; visible for tests.
void KbcWait();
void KbcCommand(uint8_t byte);
void KbcData(uint8_t byte);  // sending half
void KeyboardHandler();
