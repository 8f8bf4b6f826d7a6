/*
 * Port reads and writes work on a few flags and a one-byte buffer, at times the caller passes in.
 * A byte enters the buffer through Output, from a command's reply in Out or from the line in
 * Update, and a data port read in In frees it; its interrupt is only noted until Update reports
 * it.
 */
#include "pc/hosted/kbc8042.h"

namespace hosted {

namespace {
constexpr uint8_t Val(Kbc8042::Status s) { return uint8_t(s); }
constexpr uint8_t Val(Kbc8042::CommandByte b) { return uint8_t(b); }
}  // namespace

bool Kbc8042::KeyboardEnabled() const { return !(commandByte & Val(CommandByte::KeyboardDisabled)); }

uint8_t Kbc8042::In(uint16_t port, uint64_t now) {
  if (port == uint16_t(Port::Data)) {
    ++dataReads;
    outputFull_ = false;
    return output_;  // with the buffer empty, the last byte again
  }
  uint8_t status = Val(Status::Unlocked);
  if (commandByte & Val(CommandByte::SystemFlag)) status |= Val(Status::SystemFlag);
  if (outputFull_) status |= Val(Status::OutputFull);
  if (forceInputFull || now < inputFullUntil_) status |= Val(Status::InputFull);
  if (commandLast_) status |= Val(Status::CommandLast);
  return status;
}

void Kbc8042::Output(uint8_t byte) {
  output_ = byte;
  outputFull_ = true;
  // Assigned, not or-ed: a byte placed while interrupts are off also drops a request not yet
  // reported.
  pendingIrq_ = (commandByte & Val(CommandByte::KeyboardInterrupt)) != 0;
}

void Kbc8042::Out(uint16_t port, uint8_t value, uint64_t now, line::KeyboardLine& line) {
  // Writes to either port restart the time: one at 5000 shows the input buffer full through 6999.
  inputFullUntil_ = now + kTakeNs;
  if (port == uint16_t(Port::Status)) {
    commandLast_ = true;
    // A new command cancels a pending 0x60, so the next data byte goes to the line.
    awaitingCommandByte_ = false;
    switch (Command(value)) {
      case Command::DisableKeyboard: commandByte |= Val(CommandByte::KeyboardDisabled); break;
      case Command::EnableKeyboard: commandByte &= uint8_t(~Val(CommandByte::KeyboardDisabled)); break;
      case Command::ReadCommandByte: Output(commandByte); break;
      case Command::WriteCommandByte: awaitingCommandByte_ = true; break;
      case Command::SelfTest: Output(kSelfTestPassed); break;
      default: break;  // other commands are taken and do nothing here
    }
    return;
  }
  commandLast_ = false;
  if (awaitingCommandByte_) {
    awaitingCommandByte_ = false;
    commandByte = value;
    return;
  }
  line.Send(value, now);
}

bool Kbc8042::Update(uint64_t now, line::KeyboardLine& line) {
  if (!outputFull_ && KeyboardEnabled()) {
    uint8_t byte;
    if (line.Receive(now, byte)) Output(byte);
  }
  // This also reports a command's reply placed since the last call.
  bool irq = pendingIrq_;
  pendingIrq_ = false;
  return irq;
}

uint64_t Kbc8042::NextDue() const { return forceInputFull ? UINT64_MAX : inputFullUntil_; }

}  // namespace hosted
