// The mouse driver: int 33h's functions the programs call (0 reset, 1 show,
// 2 hide, 3 position and buttons) over the BIOS's pointing-device services
// (int 15h, C2xx) for a PS/2 mouse. The position runs 0..639 (even) by
// 0..199, as in mode 13h; shown in mode 13h, the pointer is drawn over the
// screen with what it covers kept, and put back when it moves or hides.
#include <stdint.h>

#include "pc/boot/system.h"

extern "C" {
void vrl_int33();
void vrl_mouse_packet();
void MouseCall();
void MouseEvent();
boot::Frame vrl_mouse_frame;
uint16_t vrl_mouse_ss, vrl_mouse_irq_ss;
uint32_t vrl_mouse_esp, vrl_mouse_irq_esp;
uint16_t vrl_mouse_bytes[3];  // status, x, y as the BIOS hands them
alignas(16) uint8_t vrl_mouse_stack[1024];
alignas(16) uint8_t vrl_mouse_irq_stack[1024];
}

// int 33h: like int 21h's entry, on a stack of its own. The BIOS's packet
// call: far, with status, x, y and z words on the stack, on the interrupted
// code's stack; the handler switches to a stack of its own too.
asm(R"(
    .section .text.vrl_mouse,"ax",@progbits
    .code16
    .globl vrl_int33, vrl_mouse_packet
vrl_int33:
    movl %eax, %cs:vrl_mouse_frame+0
    movl %ebx, %cs:vrl_mouse_frame+4
    movl %ecx, %cs:vrl_mouse_frame+8
    movl %edx, %cs:vrl_mouse_frame+12
    pushw %ds
    pushw %es
    pushal
    movw %ss, %cs:vrl_mouse_ss
    movl %esp, %cs:vrl_mouse_esp
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cli
    movw %ax, %ss
    movl $vrl_mouse_stack+1024, %esp
    sti
    cld
    calll MouseCall
    cli
    movw vrl_mouse_ss, %ss
    movl vrl_mouse_esp, %esp
    popal
    popw %es
    popw %ds
    movl %cs:vrl_mouse_frame+0, %eax
    movl %cs:vrl_mouse_frame+4, %ebx
    movl %cs:vrl_mouse_frame+8, %ecx
    movl %cs:vrl_mouse_frame+12, %edx
    iret

vrl_mouse_packet:
    pushw %ds
    pushw %es
    pushal
    movw %sp, %bp
    movw %ss:46(%bp), %ax
    movw %ss:44(%bp), %bx
    movw %ss:42(%bp), %cx
    movw %cs, %dx
    movw %dx, %ds
    movw %dx, %es
    movw %ax, vrl_mouse_bytes
    movw %bx, vrl_mouse_bytes+2
    movw %cx, vrl_mouse_bytes+4
    movw %ss, vrl_mouse_irq_ss
    movl %esp, vrl_mouse_irq_esp
    movw %dx, %ss
    movl $vrl_mouse_irq_stack+1024, %esp
    cld
    calll MouseEvent
    cli
    movw vrl_mouse_irq_ss, %ss
    movl vrl_mouse_irq_esp, %esp
    popal
    popw %es
    popw %ds
    lret
    .code16gcc
    .text
)");

namespace {

enum class Function : uint16_t { Reset = 0, Show = 1, Hide = 2, Status = 3 };

constexpr uint16_t kWidth = 320, kHeight = 200;
constexpr uint16_t kVideoSegment = 0xA000;
constexpr uint8_t kMode13 = 0x13;
constexpr uint16_t kBiosVideoMode = 0x0049;  // in segment 0040h
constexpr uint8_t kLeft = 0x01, kRight = 0x02, kXSign = 0x10, kYSign = 0x20, kOverflow = 0xC0;
constexpr uint16_t kRows = 11, kColumns = 8;
// The pointer: 'X' its outline (colour 0), 'W' its inside (colour 15).
const char kArrow[kRows][kColumns + 1] = {"X.......", "XX......", "XWX.....", "XWWX....", "XWWWX...", "XWWWWX..",
                                          "XWWWWWX.", "XWWWWWWX", "XWWXXXXX", "XWX.....", "XX......"};

bool present;
int16_t x = 320, y = 100;  // x in 0..639
uint8_t buttons;
int16_t shown = -1;  // the pointer is drawn while 0
bool drawn;
int16_t drawnX, drawnY;
uint8_t under[kRows][kColumns];

bool Mode13() { return boot::Peek8(0x40, kBiosVideoMode) == kMode13; }

void Erase() {
  if (!drawn) return;
  for (uint16_t r = 0; r < kRows; ++r)
    for (uint16_t c = 0; c < kColumns; ++c) {
      int16_t px = static_cast<int16_t>(drawnX + c), py = static_cast<int16_t>(drawnY + r);
      if (kArrow[r][c] == '.' || px >= kWidth || py >= kHeight) continue;
      boot::Poke8(kVideoSegment, static_cast<uint16_t>(py * kWidth + px), under[r][c]);
    }
  drawn = false;
}

void Draw() {
  if (shown < 0 || !Mode13()) return;
  drawnX = static_cast<int16_t>(x / 2);
  drawnY = y;
  for (uint16_t r = 0; r < kRows; ++r)
    for (uint16_t c = 0; c < kColumns; ++c) {
      int16_t px = static_cast<int16_t>(drawnX + c), py = static_cast<int16_t>(drawnY + r);
      if (kArrow[r][c] == '.' || px >= kWidth || py >= kHeight) continue;
      uint16_t at = static_cast<uint16_t>(py * kWidth + px);
      under[r][c] = boot::Peek8(kVideoSegment, at);
      boot::Poke8(kVideoSegment, at, kArrow[r][c] == 'W' ? 15 : 0);
    }
  drawn = true;
}

int16_t Clamp(int16_t v, int16_t low, int16_t high) { return v < low ? low : v > high ? high : v; }

// int 15h function C2xx with BH; true when the BIOS reports success.
bool Pointing(uint8_t al, uint8_t bh, uint16_t es = 0, uint16_t bx = 0) {
  uint16_t ax = static_cast<uint16_t>(0xC200 | al);
  uint16_t failed;
  uint16_t b = static_cast<uint16_t>(bh << 8 | (bx & 0xFF));
  if (al == 0x07) b = bx;
  asm volatile(
      "pushw %%es\n\t"
      "movw %3, %%es\n\t"
      "int $0x15\n\t"
      "sbb %%si, %%si\n\t"
      "popw %%es"
      : "+a"(ax), "+b"(b), "=S"(failed)
      : "r"(es)
      : "memory", "cc", "ecx", "edx", "edi");
  return !failed;
}

}  // namespace

extern "C" void MouseEvent() {
  uint8_t status = static_cast<uint8_t>(vrl_mouse_bytes[0]);
  if (status & kOverflow) return;
  int16_t dx = static_cast<int16_t>((status & kXSign ? 0xFF00 : 0) | (vrl_mouse_bytes[1] & 0xFF));
  int16_t dy = static_cast<int16_t>((status & kYSign ? 0xFF00 : 0) | (vrl_mouse_bytes[2] & 0xFF));
  buttons = status & (kLeft | kRight);
  int16_t nx = Clamp(static_cast<int16_t>(x + dx * 2), 0, 638);
  int16_t ny = Clamp(static_cast<int16_t>(y - dy), 0, kHeight - 1);
  if (nx == x && ny == y) return;
  Erase();
  x = nx;
  y = ny;
  Draw();
}

extern "C" void MouseCall() {
  boot::Frame& f = vrl_mouse_frame;
  asm volatile("cli");
  switch (static_cast<Function>(f.eax & 0xFFFF)) {
    case Function::Reset:
      Erase();
      shown = -1;
      x = 320;
      y = 100;
      f.eax = (f.eax & 0xFFFF0000u) | (present ? 0xFFFF : 0);
      f.ebx = (f.ebx & 0xFFFF0000u) | 2;
      break;
    case Function::Show:
      if (shown < 0 && ++shown == 0) Draw();
      break;
    case Function::Hide:
      if (shown-- == 0) Erase();
      break;
    case Function::Status:
      f.ebx = (f.ebx & 0xFFFF0000u) | buttons;
      f.ecx = (f.ecx & 0xFFFF0000u) | static_cast<uint16_t>(x);
      f.edx = (f.edx & 0xFFFF0000u) | static_cast<uint16_t>(y);
      break;
  }
  asm volatile("sti");
}

namespace boot {

void InstallMouse() {
  uint16_t at = 0x33 * 4;
  Poke16(0, at, Offset(reinterpret_cast<const void*>(vrl_int33)));
  Poke16(0, static_cast<uint16_t>(at + 2), SystemSegment());
  // Initialise for 3-byte packets, hand over the packet call, enable.
  present = Pointing(0x05, 3) &&
            Pointing(0x07, 0, SystemSegment(), Offset(reinterpret_cast<const void*>(vrl_mouse_packet))) &&
            Pointing(0x00, 1);
}

}  // namespace boot
