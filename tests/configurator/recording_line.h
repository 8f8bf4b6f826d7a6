// A keyboard line between the 8042 and a device that records every byte the
// PC sends, with its machine time, and can cut the PC off from the device
// after a number of bytes (a unit that stops answering part way).
#pragma once

#include <stdint.h>
#include <functional>
#include <vector>
#include "line/keyboard_line.h"

namespace script {

class RecordingLine : public line::KeyboardLine {
 public:
  struct Sent {
    uint8_t byte;
    uint64_t time;
  };
  explicit RecordingLine(line::KeyboardLine& device) : device_(device) {}

  size_t passLimit = SIZE_MAX;  // bytes handed on to the device; the rest are lost
  std::vector<Sent> sent;
  std::function<void(uint8_t byte)> onSend;  // before the byte is recorded

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b;
    for (const Sent& s : sent) b.push_back(s.byte);
    return b;
  }

  void Send(uint8_t byte, uint64_t now) override {
    if (onSend) onSend(byte);
    sent.push_back(Sent{byte, now});
    if (sent.size() <= passLimit) device_.Send(byte, now);
  }
  bool Receive(uint64_t now, uint8_t& byte) override { return device_.Receive(now, byte); }
  uint64_t NextDue() const override { return device_.NextDue(); }
  int WaitDescriptor() const override { return device_.WaitDescriptor(); }

 private:
  line::KeyboardLine& device_;
};

// A device that answers given bytes at given times and ignores what it hears.
class TimedBytes : public line::KeyboardLine {
 public:
  struct Due {
    uint8_t byte;
    uint64_t at;
  };
  std::vector<Due> bytes;  // in order of time

  void Send(uint8_t, uint64_t) override {}
  bool Receive(uint64_t now, uint8_t& byte) override {
    if (next_ >= bytes.size() || bytes[next_].at > now) return false;
    byte = bytes[next_++].byte;
    return true;
  }
  uint64_t NextDue() const override { return next_ < bytes.size() ? bytes[next_].at : UINT64_MAX; }

 private:
  size_t next_ = 0;
};

}  // namespace script
