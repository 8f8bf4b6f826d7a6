/*
 * Turns a changed panel frame into RGBA for the page's script, holding a change that comes before
 * nextShow_ until then.
 */
#include "web/page_panel.h"

#include <emscripten.h>

#include <algorithm>

namespace hosted {

void PagePanel::Service(Machine&, uint64_t now) {
  if (control.Refresh(now)) pending_ = true;
  // Changes 5 ms and 9 ms after a show both wait for 16 ms and go up as one.
  if (!pending_ || now < nextShow_) return;
  pending_ = false;
  nextShow_ = now + kShowEveryNs;
  Present();
}

uint64_t PagePanel::NextDue() const {
  uint64_t due = control.NextDue();
  return pending_ ? std::min(due, nextShow_) : due;
}

void PagePanel::Present() {
  const std::vector<uint8_t>& frame = control.Frame();
  for (int i = 0; i < unit::PanelPixels; i++) {
    // Three bytes per colour: index 2 reads palette bytes 6 to 8.
    const uint8_t* rgb = &palette_[3 * frame[i]];
    uint8_t* out = &rgba_[4 * i];
    out[0] = rgb[0];
    out[1] = rgb[1];
    out[2] = rgb[2];
    out[3] = 0xFF;
  }
  EM_ASM({ Module.vrlPanelPresent(HEAPU8.subarray($0, $0 + $1)); }, rgba_.data(), int(rgba_.size()));
  presents++;
}

}  // namespace hosted
