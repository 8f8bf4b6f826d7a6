// A keyboard line whose far end is outside the process: a stream socket or a
// character device (a pty, /dev/serio_raw0), used as a raw byte stream each way.
//
// It behaves as a PS/2 cable does, whatever the far end does:
// - Floods: only a few bytes are read ahead of the 8042; the rest waits in the
//   kernel, as a device waits while the 8042 holds the clock line. Memory
//   stays flat and the machine goes on.
// - Pacing: a byte enters the 8042 no sooner than one wire time after the one
//   before was taken, so bytes that waited while the host was away (a stopped
//   process, a full output pipe) still come one per wire time.
// - Stalls: a byte the far end does not take within the time a device may
//   leave a host-to-device byte waiting is lost, as on an unplugged wire; a
//   requested end of the program ends that wait at once.
// - Vanishes: when the far end closes, the line is away; bytes sent are lost,
//   and the line is opened again every kRetryEveryNs of machine time (with a
//   way to reopen it, given by the wiring) until its far end is back. The
//   wiring is told of both moments, to tell the user.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <functional>
#include "line/keyboard_line.h"
#include "line/read_ahead.h"

namespace line {

class StreamLine : public KeyboardLine {
 public:
  static constexpr uint64_t kReadEveryNs = 20000;       // how often a busy machine looks for bytes
  static constexpr size_t kLookAhead = 16;              // bytes read ahead of the 8042
  static constexpr uint64_t kSendWaitNs = 15000000;     // a device clocks a byte in within 15 ms
  static constexpr uint64_t kRetryEveryNs = 200000000;  // reopen attempts while the far end is away

  // A fresh descriptor for the same far end, or -1 while it is not there.
  using Reopen = std::function<int()>;
  // Called with false when the far end goes away, with true when it is back.
  using Presence = std::function<void(bool back)>;

  // Takes the descriptor, made non-blocking. A read of nothing is taken for
  // the far end's close, so a tty must be set as the wiring sets it (VMIN 1:
  // an empty one answers EAGAIN). Without reopen a line whose far end went
  // away stays away.
  explicit StreamLine(int fd, Reopen reopen = nullptr, Presence presence = nullptr);
  ~StreamLine() override;
  StreamLine(const StreamLine&) = delete;
  StreamLine& operator=(const StreamLine&) = delete;

  void Send(uint8_t byte, uint64_t now) override;
  bool Receive(uint64_t now, uint8_t& byte) override;
  // The next byte's time; while away, the next reopen attempt's.
  uint64_t NextDue() const override;
  uint64_t LastDue() const override;
  // Waited on only while nothing read ahead is left: the kernel holds the rest.
  int WaitDescriptor() const override { return fd_ >= 0 && ahead_.Count() == 0 ? fd_ : -1; }
  bool Look(uint64_t now) override;

  bool Away() const { return fd_ < 0; }  // the far end closed and is not back yet
  size_t Waiting() const { return ahead_.Count(); }
  uint64_t Reopened() const { return reopened_; }  // times the far end came back

 private:
  void Adopt(int fd);
  void Fill(uint64_t now);
  void Lose(uint64_t now);
  void Retry(uint64_t now);

  int fd_ = -1;
  bool socket_ = false;
  Reopen reopen_;
  Presence presence_;
  ReadAhead<kLookAhead> ahead_;
  uint64_t nextRead_ = 0;
  uint64_t nextRetry_ = 0;
  uint64_t reopened_ = 0;
};

}  // namespace line
