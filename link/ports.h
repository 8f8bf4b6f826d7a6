// Ports, commands and bits of the PC chips the link and the clock drive.
#pragma once

#include <stdint.h>
#include "pc/pc.h"

// 8042 keyboard controller
constexpr uint16_t kKbcDataPort = 0x60;
constexpr uint16_t kKbcStatusPort = 0x64;      // read: status
constexpr uint16_t kKbcCommandPort = 0x64;     // write: command
constexpr uint8_t kKbcInputBufferFull = 0x02;  // status bit 1: last byte not yet taken
constexpr uint8_t kKbcDisableKeyboard = 0xAD;
constexpr uint8_t kKbcEnableKeyboard = 0xAE;

// 8259 interrupt controller
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint8_t kPicEndOfInterrupt = 0x20;  // non-specific
constexpr uint8_t kKeyboardVector = 9;        // IRQ 1

// 8253/8254 interval timer, channel 0
constexpr uint16_t kTimerChannel0Port = 0x40;
constexpr uint16_t kTimerControlPort = 0x43;
constexpr uint8_t kTimerLatchChannel0 = 0x04;
constexpr uint8_t kTimerChannel0Mode2 = 0x34;  // low then high byte, rate generator, binary
constexpr uint8_t kTimerChannel0Mode3 = 0x36;  // low then high byte, square wave, binary

// BIOS data area: the timer tick count, reset after 0x1800B0 ticks at midnight
constexpr pc::Far kBiosTickCount = {0x0040, 0x006C};
constexpr uint32_t kTicksPerDay = 0x1800B0;
