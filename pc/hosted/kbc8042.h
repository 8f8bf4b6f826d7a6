// 8042 keyboard controller, keyboard side only, as a PC/AT's BIOS leaves it.
//
// Modelled: the status register (bit 0 output buffer full, bit 1 input
// buffer full, bit 2 system flag, bit 3 last write was a command), commands
// 0xAD/0xAE (keyboard interface off/on: while off the device's bytes wait on
// the line), 0x20/0x60 (read/write the command byte), 0xAA (self test); a data
// write with no command pending goes down the keyboard line; one byte from the
// line at a time enters the output buffer and raises IRQ 1; reading port 0x60
// takes it. The controller takes a written byte after two microseconds: long
// enough that a status poll just after a write sees the input-buffer bit (on
// the virtual clock too, where a platform call takes one), short enough that
// the line, not the controller, sets the pace of an exchange.
// Left out: the auxiliary (mouse) port, scan code translation (the line
// already carries set 1), the output port, parity and timeout errors.
// Facts: IBM PC/AT technical reference; dosbox-staging intel8042.cpp notes;
// the keyboard line notes of this project.
#pragma once

#include <stdint.h>
#include "line/keyboard_line.h"

namespace hosted {

class Kbc8042 {
 public:
  enum class Port : uint16_t { Data = 0x60, Status = 0x64 };
  enum class Status : uint8_t {
    OutputFull = 0x01,
    InputFull = 0x02,
    SystemFlag = 0x04,
    CommandLast = 0x08,
    Unlocked = 0x10,
  };
  enum class Command : uint8_t {
    ReadCommandByte = 0x20,
    WriteCommandByte = 0x60,
    SelfTest = 0xAA,
    DisableKeyboard = 0xAD,
    EnableKeyboard = 0xAE,
  };
  enum class CommandByte : uint8_t {
    KeyboardInterrupt = 0x01,
    SystemFlag = 0x04,
    KeyboardDisabled = 0x10,
    Translate = 0x40,
  };
  static constexpr uint8_t kSelfTestPassed = 0x55;
  static constexpr uint64_t kTakeNs = 2000;  // time to take a written byte

  uint8_t In(uint16_t port, uint64_t now);
  void Out(uint16_t port, uint8_t value, uint64_t now, line::KeyboardLine& line);

  // Moves the next byte from the line into an empty output buffer while the
  // interface is on. True when a byte entered it: an edge on IRQ 1.
  bool Update(uint64_t now, line::KeyboardLine& line);
  // When the input buffer empties, or emptied: a moment already past tells
  // an idle that the buffer changed since the program saw it full.
  uint64_t NextDue() const;

  bool KeyboardEnabled() const;
  bool OutputFull() const { return outputFull_; }

  // Test probes.
  bool forceInputFull = false;  // status bit 1 stays set
  uint32_t dataReads = 0;

  uint8_t commandByte =
      uint8_t(CommandByte::KeyboardInterrupt) | uint8_t(CommandByte::SystemFlag) | uint8_t(CommandByte::Translate);

 private:
  void Output(uint8_t byte);

  bool outputFull_ = false;
  uint8_t output_ = 0;
  bool pendingIrq_ = false;
  bool commandLast_ = false;
  uint64_t inputFullUntil_ = 0;
  bool awaitingCommandByte_ = false;
};

}  // namespace hosted
