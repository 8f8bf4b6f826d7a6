// The web page's front end of the hosted PC: the VGA picture, with the mouse
// driver's pointer over it, put on the page's canvas; the page's keys and
// pointer handed to the machine as they come (web/page.cpp takes them
// from the page's script). Like the window it looks at the picture once per
// VGA frame at most and puts it on the canvas only when it changed; unlike
// the window it asks for no service of its own while nothing is pending, so
// an idle page sleeps until its input or the machine's next due moment.
#pragma once

#include <stdint.h>
#include <vector>

#include "pc/hosted/front_end.h"
#include "front/window_picture.h"

namespace hosted {

class PageScreen : public FrontEnd {
 public:
  void Service(Machine& machine, uint64_t now) override;
  uint64_t NextDue() const override;

  // The picture shown now, without the pointer, as an exact 320x200 PNG.
  std::vector<uint8_t> Capture(Machine& machine);

  uint32_t presents = 0;

 private:
  bool Changed(const Machine& machine) const;
  void Present(Machine& machine);

  uint64_t nextPresent_ = 0;
  bool pending_ = false;                                                // a change waits for the next frame time
  PictureShown shown_;                                                  // what was put on the canvas last
  std::vector<uint8_t> picture_ = std::vector<uint8_t>(kPictureBytes);  // RGB, without the pointer
  std::vector<uint8_t> output_ = std::vector<uint8_t>(kPictureBytes);   // RGB, with it
  std::vector<uint8_t> rgba_ = std::vector<uint8_t>(kPictureWidth * kPictureHeight * 4);
};

}  // namespace hosted
