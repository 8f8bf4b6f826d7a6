// The hosted PC's BIOS: its data area, the timer and keyboard interrupt
// handlers at ROM addresses, and the video service dispatch.
//
// Modelled: the tick count at 0040:006C kept by the timer handler on vector 8
// (one increment per IRQ 0, back to 0 with the midnight flag at 0040:0070
// set after 0x1800B0 ticks), started from the host's local time since
// midnight; the keyboard handler on vector 9 (reads port 0x60, keeps the last
// scan codes in a small buffer, ends the interrupt); int 0x10 handed to the VGA.
// Left out: interrupt 0x1C, the ASCII translation and the keyboard buffer in
// the data area, shift states, every other BIOS service.
// Facts: IBM PC/AT technical reference (BIOS data area, entry points F000:FEA5
// and F000:E987).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <deque>
#include "pc/pc.h"
#include "pc/hosted/memory.h"

namespace hosted {

class Machine;

class Bios {
 public:
  static constexpr uint16_t kRomSegment = 0xF000;
  enum class Rom : uint16_t {  // offsets in the ROM segment
    KeyboardHandler = 0xE987,
    TimerHandler = 0xFEA5,
    Iret = 0xFF53,  // a lone IRET: every other vector's default
  };
  static constexpr uint16_t kDataSegment = 0x0040;
  enum class Data : uint16_t {  // offsets in the BIOS data area
    TickCount = 0x006C,
    MidnightFlag = 0x0070,
  };
  static constexpr uint32_t kTicksPerDay = 0x1800B0;
  static constexpr size_t kKeyBufferSize = 16;
  static constexpr uint8_t kEoi = 0x20;
  static constexpr uint16_t kPicCommand = 0x20;
  static constexpr uint16_t kKbcData = 0x60;

  // The tick count the host's local time since midnight gives.
  static uint32_t TicksSinceMidnight();

  void Install(Memory& memory, uint32_t startTick);

  uint32_t Ticks(const Memory& memory) const;
  void SetTicks(Memory& memory, uint32_t ticks);

  void TimerInterrupt(Machine& machine);
  void KeyboardInterrupt(Machine& machine);

  std::deque<uint8_t> keys;  // scan codes the BIOS took, oldest first
};

}  // namespace hosted
