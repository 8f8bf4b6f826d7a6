// The unit panel on the web page: the simulated unit's picture
// (panel/panel_picture.h) put on the page's second canvas, and the page's
// pointer and keys on that canvas worked through unit::PanelControl, the same
// hands as the SDL panel's. It composes only when the unit's state changed
// and puts a picture up at most kShowEveryNs apart; while nothing changes it
// asks for no service, so an idle page keeps sleeping.
#pragma once

#include <stdint.h>

#include <array>
#include <vector>

#include "pc/hosted/front_end.h"
#include "panel/panel_control.h"

namespace hosted {

class PagePanel : public FrontEnd {
 public:
  static constexpr uint64_t kShowEveryNs = 16'000'000;

  explicit PagePanel(unit::SimulatedUnit& unit) : control(unit), palette_(unit::PanelPalette()) {}
  void Service(Machine& machine, uint64_t now) override;
  uint64_t NextDue() const override;

  unit::PanelControl control;
  uint32_t presents = 0;

 private:
  void Present();

  std::array<uint8_t, 768> palette_;
  bool pending_ = false;  // a composed picture waits for its time
  uint64_t nextShow_ = 0;
  std::vector<uint8_t> rgba_ = std::vector<uint8_t>(unit::PanelPixels * 4);
};

}  // namespace hosted
