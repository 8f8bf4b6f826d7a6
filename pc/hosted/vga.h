// VGA of the hosted PC: display combination code, modes 0x13 and 0x03, the
// DAC, the retrace bit of input status register 1 on a 70 Hz frame timing;
// screen memory at 0xA000 lives in the machine's Memory.
// (Interface agreed between the machine and the display side; the display
// side fills in the model.)
#pragma once

#include <stdint.h>
#include "pc/pc.h"
#include "pc/hosted/memory.h"

namespace hosted {

class Vga {
 public:
  static constexpr uint16_t kPortFirst = 0x3C0;
  static constexpr uint16_t kPortLast = 0x3DF;
  static constexpr uint16_t kInputStatus1Port = 0x3DA;  // colour addressing
  // The modes there are (interrupt 0x10 function 0's AL).
  static constexpr uint8_t kText80x25 = 0x03;
  static constexpr uint8_t kGraphics320x200 = 0x13;

  // A display to show the picture on exists (a window could be opened, or a
  // test says so). Without one the BIOS reports no display, as a PC without VGA.
  bool displayPresent = true;

  uint8_t In(uint16_t port, uint64_t now);
  void Out(uint16_t port, uint8_t value, uint64_t now);
  pc::Regs Int10(pc::Regs in, Memory& memory);
  uint64_t NextDue(uint64_t now) const;  // the next edge of the retrace bit
  // A read of this port can give another value later with nothing written
  // (input status register 1 follows the frame timing).
  static bool ReadChangesWithTime(uint16_t port) { return port == kInputStatus1Port; }
  static uint64_t FrameNs();  // one frame of the 70 Hz timing

  uint8_t mode = kText80x25;
  uint8_t dac[768] = {};  // 6-bit components
  uint32_t modeChanges = 0;
  uint8_t dacWriteIndex = 0;
  uint8_t dacComponent = 0;
  uint8_t dacReadIndex = 0;
  uint8_t dacReadComponent = 0;
  bool dacReading = false;  // the last index written was the read index
  uint32_t dacWrites = 0;   // data writes so far: a display sees a change
};

}  // namespace hosted
