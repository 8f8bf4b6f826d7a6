// A keyboard line whose far end is outside the process: a stream socket or a
// character device (a pty, /dev/serio_raw0), used as a raw byte stream each way.
// Bytes that come in are read into an unbounded buffer, so none is lost while
// the 8042 keeps its interface off, and are handed on one per wire time.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <deque>
#include "pc/hosted/keyboard_line.h"

namespace hosted {

class StreamLine : public KeyboardLine {
 public:
  static constexpr uint64_t kWireByteNs = 880000;
  static constexpr uint64_t kReadEveryNs = 20000;   // how often a busy machine looks for bytes

  explicit StreamLine(int fd);   // takes the descriptor, made non-blocking
  ~StreamLine() override;

  void Send(uint8_t byte, uint64_t now) override;
  bool Receive(uint64_t now, uint8_t& byte) override;
  uint64_t NextDue() const override;
  int WaitDescriptor() const override { return ended_ ? -1 : fd_; }

  bool Ended() const { return ended_; }   // the far end closed
  size_t Waiting() const { return in_.size(); }

 private:
  struct Byte {
    uint8_t value;
    uint64_t due;
  };
  void Pump(uint64_t now);

  int fd_;
  bool tty_;
  bool socket_;
  bool ended_ = false;
  std::deque<Byte> in_;
  uint64_t lastDue_ = 0;
  uint64_t nextRead_ = 0;
};

}  // namespace hosted
