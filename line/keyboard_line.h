// The far end of the keyboard line, as the 8042 sees it: a byte stream each
// way. The simulated unit, a stream socket and a character device all fit it.
// Machine time is in nanoseconds since the machine was built.
#pragma once

#include <stdint.h>

namespace line {

class KeyboardLine {
 public:
  virtual ~KeyboardLine() = default;

  // A byte the 8042 sends down the line at machine time now.
  virtual void Send(uint8_t byte, uint64_t now) = 0;

  // The next byte from the device whose time has come by now; false when none.
  // The 8042 asks only when it can take a byte, so bytes wait on the line
  // while its interface is disabled or its output buffer is full.
  virtual bool Receive(uint64_t now, uint8_t& byte) = 0;

  // Machine time at which the next byte is due, UINT64_MAX when none is
  // scheduled; a line may name an earlier time at which it wants to be asked
  // again (a line reopening a far end that went away). A line fed from
  // outside the process with nothing read yet answers UINT64_MAX and names a
  // descriptor that becomes readable when bytes come in.
  virtual uint64_t NextDue() const = 0;
  virtual int WaitDescriptor() const { return -1; }
  // When the last of the bytes the line already holds is due, each taken
  // at its time: NextDue() but for a line that reads bytes ahead.
  virtual uint64_t LastDue() const { return NextDue(); }
  // A line fed from outside the process: takes in what has come by now,
  // without waiting, as a wake on WaitDescriptor would; true when a byte is
  // there to be received (when its time comes, as NextDue then says).
  virtual bool Look(uint64_t now) {
    (void)now;
    return false;
  }
};

}  // namespace line
