/*
 * Compares the machine's picture with shown_, the last one taken, and sends a changed one to the
 * canvas. A change before nextPresent_ only sets pending_, which makes NextDue ask for a service
 * at that time.
 */
#include "web/page_screen.h"

#include <emscripten.h>
#include <string.h>

#include "pc/hosted/machine.h"
#include "host/png.h"

namespace hosted {

void PageScreen::Service(Machine& machine, uint64_t now) {
  if (!pending_ && !Changed(machine)) return;
  if (now < nextPresent_) {
    pending_ = true;
    return;
  }
  pending_ = false;
  nextPresent_ = now + Vga::FrameNs();
  // Compared again, since a change that waited may have been undone meanwhile.
  if (Changed(machine)) Present(machine);
}

uint64_t PageScreen::NextDue() const { return pending_ ? nextPresent_ : UINT64_MAX; }

bool PageScreen::Changed(const Machine& machine) const {
  return shown_.ChangedFrom(machine.vga, machine.memory, machine.mouse);
}

void PageScreen::Present(Machine& machine) {
  const Vga& vga = machine.vga;
  const MouseDriver& mouse = machine.mouse;
  // Taken before the mode check, so that a change in text mode is not reported again at each
  // service.
  shown_.Take(vga, machine.memory, mouse);
  // Text mode has nothing the page shows: the canvas keeps the last picture
  // (the credits, once the program has ended).
  if (vga.mode != Vga::kGraphics320x200) return;

  PictureCompose(vga, machine.memory, picture_.data());
  output_ = picture_;
  if (shown_.pointerShown) PictureDrawPointer(output_.data(), mouse);
  for (int i = 0; i < kPictureWidth * kPictureHeight; i++) {
    memcpy(&rgba_[4 * i], &output_[3 * i], 3);
    rgba_[4 * i + 3] = 0xFF;
  }
  EM_ASM({ Module.vrlPresent(HEAPU8.subarray($0, $0 + $1)); }, rgba_.data(), int(rgba_.size()));
  presents++;
}

std::vector<uint8_t> PageScreen::Capture(Machine& machine) {
  // Reuses picture_ but leaves shown_ alone, so a capture never hides a change from Service.
  PictureCompose(machine.vga, machine.memory, picture_.data());
  return host::PngEncodeRgb(kPictureWidth, kPictureHeight, picture_.data());
}

}  // namespace hosted
