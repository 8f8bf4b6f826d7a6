// A front end of the hosted PC: what stands for its keyboard, mouse and
// display on the host (the terminal, the window, a test's script of inputs).
#pragma once

#include <stdint.h>

namespace hosted {

class Machine;

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Called from the machine's platform calls about once a millisecond of
  // machine time and at every idle: take host input, show output.
  virtual void Service(Machine& machine, uint64_t now) = 0;
  // Machine time of the next thing this front end wants to do, UINT64_MAX if none.
  virtual uint64_t NextDue() const { return UINT64_MAX; }
  // A descriptor that becomes readable on host input, or -1.
  virtual int WaitDescriptor() const { return -1; }
  // Give the host's terminal or display back; called at program end and on
  // a forced end. Must be safe to call more than once.
  virtual void Restore() {}
};

}  // namespace hosted
