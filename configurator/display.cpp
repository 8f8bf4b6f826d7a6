// Display and mouse services over the BIOS video service (int 0x10), the VGA
// DAC and input status register, DOS memory and the mouse driver (int 0x33).
#include "configurator/display.h"

namespace {

enum class VideoCall : uint16_t {
  SetMode13 = 0x0013,  // 320x200, 256 colours; the BIOS clears the screen
  SetMode03 = 0x0003,  // 80x25 colour text
  DisplayCombination = 0x1A00,
};
constexpr uint8_t kDisplayCombinationOk = 0x1A;  // AL when the call is supported
constexpr uint8_t kFirstVgaDisplay = 0x07;       // 07/08 VGA, 0A..0C MCGA
constexpr uint8_t kNoDisplay = 0xFF;

enum class VgaPort : uint16_t {
  DacWriteIndex = 0x3C8,
  DacData = 0x3C9,
  InputStatus1 = 0x3DA,
};
constexpr uint8_t kVerticalRetrace = 0x08;  // input status 1, bit 3

enum class MouseCall : uint16_t {
  Reset = 0,
  Show = 1,
  Hide = 2,
  Status = 3,
};
constexpr uint16_t kLeftButtonBit = 0x01;
constexpr uint16_t kRightButtonBit = 0x02;

pc::Regs Video(VideoCall call) {
  pc::Regs r = {};
  r.ax = static_cast<uint16_t>(call);
  return pc::Int10(r);
}

pc::Regs Mouse(MouseCall call) {
  pc::Regs r = {};
  r.ax = static_cast<uint16_t>(call);
  return pc::Int33(r);
}

bool InRetrace() { return (pc::In(static_cast<uint16_t>(VgaPort::InputStatus1)) & kVerticalRetrace) != 0; }

pc::Far Offset(Frame frame, uint16_t bytes) {
  return pc::Far{frame.segment, static_cast<uint16_t>(frame.offset + bytes)};
}

}  // namespace

Frame FrameOf(FrameHandle handle) { return Frame{handle, 0}; }

bool VgaPresent() {
  pc::Regs r = Video(VideoCall::DisplayCombination);
  uint8_t al = static_cast<uint8_t>(r.ax & 0xFF);
  uint8_t bl = static_cast<uint8_t>(r.bx & 0xFF);
  return al == kDisplayCombinationOk && bl >= kFirstVgaDisplay && bl != kNoDisplay;
}

void SetGraphicsMode() { Video(VideoCall::SetMode13); }

void SetTextMode() { Video(VideoCall::SetMode03); }

void WaitRetrace() {
  // Let a retrace already under way pass, then catch the start of the next.
  while (InRetrace()) pc::Idle();
  while (!InRetrace()) pc::Idle();
}

void LoadPalette(pc::Far palette, uint8_t first, uint8_t last) {
  pc::Cli();
  pc::Out(static_cast<uint16_t>(VgaPort::DacWriteIndex), first);
  if (first <= last) {
    // An 8-bit counter that stops after entry last, so 255 does not wrap.
    uint8_t i = first;
    for (;;) {
      uint16_t at = static_cast<uint16_t>(3 * i);
      for (uint16_t c = 0; c < 3; ++c)
        pc::Out(static_cast<uint16_t>(VgaPort::DacData), pc::Peek8(Offset(palette, at + c)));
      if (i == last) break;
      ++i;
    }
  }
  pc::Sti();
}

FrameHandle FrameAlloc(uint8_t fill) {
  uint16_t segment = pc::DosAllocate(kFrameParagraphs);
  if (segment == 0) return kNoFrame;
  FrameFill(FrameOf(segment), fill);
  return segment;
}

void FrameFree(FrameHandle& handle) {
  if (handle == kNoFrame) return;
  pc::DosFree(handle);
  handle = kNoFrame;
}

void FrameCopy(Frame source, Frame destination) { pc::FarCopy(destination, source, kFrameBytes); }

void FrameFill(Frame frame, uint8_t value) { pc::FarFill(frame, value, kFrameBytes); }

void FramePresent(Frame frame) {
  WaitRetrace();
  FrameCopy(frame, kScreenMemory);
}

void RectCopy(Frame source, Frame destination, uint16_t srcX, uint16_t srcY, uint16_t dstX, uint16_t dstY,
              uint16_t width, uint16_t height) {
  for (uint16_t i = 0; i < height; ++i) {
    uint16_t from = static_cast<uint16_t>((srcY + i) * kFrameWidth + srcX);
    uint16_t to = static_cast<uint16_t>((dstY + i) * kFrameWidth + dstX);
    pc::FarCopy(Offset(destination, to), Offset(source, from), width);
  }
}

uint8_t FramePixel(Frame frame, int16_t x, int16_t y) {
  return pc::Peek8(Offset(frame, static_cast<uint16_t>(y * kFrameWidth + x)));
}

bool MouseReset() { return Mouse(MouseCall::Reset).ax != 0; }

void MouseShow() { Mouse(MouseCall::Show); }

void MouseHide() { Mouse(MouseCall::Hide); }

bool MouseButton(uint8_t which) {
  uint16_t bits = Mouse(MouseCall::Status).bx;
  return (bits & (which == kMouseLeft ? kLeftButtonBit : kRightButtonBit)) != 0;
}

void MousePosition(int16_t& x, int16_t& y) {
  pc::Regs r = Mouse(MouseCall::Status);
  x = static_cast<int16_t>(r.cx);
  y = static_cast<int16_t>(r.dx);
}
