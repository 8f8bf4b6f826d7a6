// VGA of the hosted PC, as the configurator meets it.
//
// Models: the BIOS video services set mode (AH=0x00: modes 0x03 and 0x13,
// screen memory cleared unless bit 7 of AL asks to keep it), get mode
// (AH=0x0F) and read display combination code (AX=0x1A00: AL=0x1A, BL=0x08,
// VGA with analogue colour display); the DAC's write index (0x3C8), read index
// (0x3C7) and data port (0x3C9) with 6-bit components and the index advancing
// after every third data access; input status register 1 (0x3DA) with bit 3 set
// during vertical retrace and bit 0 set during vertical blanking, on the
// 640x400 70 Hz timing (31.46875 kHz lines, 449 lines a frame, retrace from
// line 412, blanking from line 400).
// One liberty: the real retrace bit falls again after two lines (64 us); here
// it stays up to the end of the frame (1.2 ms), because the hosted program
// runs on a host that may wake from a wait a little late, and a wait for the
// retrace that missed it would lose a whole frame. The retrace still begins
// where it does on the real card, and 70 times a second.
// Leaves out: the sequencer, CRTC, graphics and attribute controllers, planar
// modes, the pixel mask, horizontal retrace, the default palette a real BIOS
// loads at a mode set (the DAC keeps what was written).
// Without a display (displayPresent false) the BIOS answers 0x1A00 as a BIOS
// without that function does: the registers come back unchanged, so AL is not
// 0x1A and no VGA is found.
// Facts: IBM VGA Technical Reference; Ralf Brown's interrupt list (int 0x10
// functions 0x00, 0x0F, 0x1A); the 640x400 timing of the VGA's 25.175 MHz clock.
#include "pc/hosted/vga.h"

#include <string.h>

namespace hosted {
namespace {

enum class Port : uint16_t {
  DacReadIndex = 0x3C7,  // write: index for reading; read: DAC state
  DacWriteIndex = 0x3C8,
  DacData = 0x3C9,
  InputStatus1 = Vga::kInputStatus1Port,
};

enum class Status1 : uint8_t {
  DisplayDisabled = 0x01,  // blanking (here: vertical only)
  VerticalRetrace = 0x08,
};

enum class DacState : uint8_t {  // port 0x3C7 read
  Write = 0x00,
  Read = 0x03,
};

enum class VideoFunction : uint8_t {  // AH of int 0x10
  SetMode = 0x00,
  GetMode = 0x0F,
  DisplayCombination = 0x1A,
};

constexpr uint8_t kKeepMemory = 0x80;       // AL bit 7 of set mode
constexpr uint8_t kReadCombination = 0x00;  // AL of function 0x1A
constexpr uint8_t kCombinationSupported = 0x1A;
constexpr uint8_t kVgaColourDisplay = 0x08;
constexpr uint8_t kComponentMask = 0x3F;  // 6-bit DAC

// BIOS data area
constexpr uint32_t kBdaVideoMode = 0x449;
constexpr uint32_t kBdaColumns = 0x44A;

constexpr uint32_t kTextMemory = 0xB8000;
constexpr uint32_t kTextCells = 80 * 25;
constexpr uint8_t kBlank = 0x20, kGreyOnBlack = 0x07;

// One scan line of the 640x400 timing in picoseconds, and the frame around it.
constexpr uint64_t kLinePs = 31777557;  // 1 / 31468.75 Hz
constexpr uint64_t kLinesPerFrame = 449;
constexpr uint64_t kBlankFirstLine = 400;
constexpr uint64_t kRetraceFirstLine = 412;
constexpr uint64_t kRetraceEndLine = kLinesPerFrame;  // the real bit: line 414

constexpr uint64_t LineStartNs(uint64_t line) { return line * kLinePs / 1000; }

uint8_t StatusAt(uint64_t now) {
  uint64_t frame = LineStartNs(kLinesPerFrame);
  uint64_t into = now % frame;
  uint8_t status = 0;
  if (into >= LineStartNs(kBlankFirstLine)) status |= uint8_t(Status1::DisplayDisabled);
  if (into >= LineStartNs(kRetraceFirstLine) && into < LineStartNs(kRetraceEndLine))
    status |= uint8_t(Status1::VerticalRetrace);
  return status;
}

}  // namespace

uint64_t Vga::FrameNs() { return LineStartNs(kLinesPerFrame); }

uint8_t Vga::In(uint16_t port, uint64_t now) {
  switch (Port(port)) {
    case Port::InputStatus1: return StatusAt(now);
    case Port::DacReadIndex: return uint8_t(dacReading ? DacState::Read : DacState::Write);
    case Port::DacWriteIndex: return dacWriteIndex;
    case Port::DacData: {
      uint8_t v = dac[dacReadIndex * 3 + dacReadComponent];
      if (++dacReadComponent == 3) {
        dacReadComponent = 0;
        dacReadIndex++;
      }
      return v;
    }
  }
  return 0xFF;  // nothing answers: the bus floats high
}

void Vga::Out(uint16_t port, uint8_t value, uint64_t) {
  switch (Port(port)) {
    case Port::DacWriteIndex:
      dacWriteIndex = value;
      dacComponent = 0;
      dacReading = false;
      break;
    case Port::DacReadIndex:
      dacReadIndex = value;
      dacReadComponent = 0;
      dacReading = true;
      break;
    case Port::DacData:
      dac[dacWriteIndex * 3 + dacComponent] = value & kComponentMask;
      dacWrites++;
      if (++dacComponent == 3) {
        dacComponent = 0;
        dacWriteIndex++;
      }
      break;
    case Port::InputStatus1: break;  // feature control on write: nothing to model
  }
}

pc::Regs Vga::Int10(pc::Regs in, Memory& memory) {
  pc::Regs out = in;
  uint8_t ah = uint8_t(in.ax >> 8), al = uint8_t(in.ax & 0xFF);
  switch (VideoFunction(ah)) {
    case VideoFunction::SetMode: {
      uint8_t wanted = al & ~kKeepMemory;
      bool keep = al & kKeepMemory;
      if (wanted == kGraphics320x200) {
        if (!keep) memset(memory.bytes + Memory::kGraphicsFirst, 0, Memory::kGraphicsEnd - Memory::kGraphicsFirst);
        memory.bytes[kBdaColumns] = 40;
      } else if (wanted == kText80x25) {
        if (!keep)
          for (uint32_t i = 0; i < kTextCells; i++) {
            memory.bytes[kTextMemory + 2 * i] = kBlank;
            memory.bytes[kTextMemory + 2 * i + 1] = kGreyOnBlack;
          }
        memory.bytes[kBdaColumns] = 80;
      } else {
        return out;  // a mode this VGA does not offer: nothing changes
      }
      mode = wanted;
      memory.bytes[kBdaVideoMode] = wanted;
      modeChanges++;
      break;
    }
    case VideoFunction::GetMode:
      out.ax = uint16_t((mode == kGraphics320x200 ? 40 : 80) << 8) | mode;
      out.bx &= 0x00FF;  // active page 0
      break;
    case VideoFunction::DisplayCombination:
      if (al == kReadCombination && displayPresent) {
        out.ax = (in.ax & 0xFF00) | kCombinationSupported;
        out.bx = kVgaColourDisplay;  // BH: no alternate display
      }
      break;
  }
  return out;
}

uint64_t Vga::NextDue(uint64_t now) const {
  uint64_t frame = FrameNs();
  uint64_t base = now - now % frame;
  uint64_t edges[] = {LineStartNs(kBlankFirstLine), LineStartNs(kRetraceFirstLine), LineStartNs(kRetraceEndLine),
                      frame};
  for (uint64_t e : edges)
    if (base + e > now) return base + e;
  return base + frame;
}

}  // namespace hosted
