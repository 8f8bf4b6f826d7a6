// The unit panel in a window of its own (title "vrlunit"): the simulated
// unit's picture (panel/panel_picture.h) in a FrameWindow, the pointer and
// keys worked through unit::PanelControl, Ctrl+F5 for an exact capture
// (vrlunit_NNN.png). It wakes only for its own input and for a change of the
// unit's state; at most kShowEveryNs apart it puts a new picture up.
#pragma once

#include <stdint.h>
#include <string>

#include "sdl/frame_window.h"
#include "panel/panel_control.h"

namespace hosted {

class UnitPanelWindow {
 public:
  static constexpr uint64_t kShowEveryNs = 16'000'000;
  static constexpr uint64_t kPumpEveryNs = 100'000'000;

  explicit UnitPanelWindow(unit::SimulatedUnit& unit, int scale = 2, std::string captureDir = "");

  bool Open(bool pumpsEvents);  // false without a display
  // Where the window opens (or goes, when open): its top left corner, its scale.
  void PlaceAt(int x, int y, int scale) { window_.PlaceAt(x, y, scale); }
  int AskedScale() const { return scale_; }
  void Close() { window_.Close(); }
  bool IsOpen() const { return window_.IsOpen(); }
  int Descriptor() const { return window_.IsOpen() ? window_.Descriptor() : -1; }

  // Takes the panel's input and shows what changed; now is the unit's time.
  void Service(uint64_t now);
  // The unit's time of the next thing to do, UINT64_MAX when only input can bring one.
  uint64_t NextDue() const;

  std::string Capture();
  unit::PanelControl& Control() { return control_; }
  const FrameWindow& Window() const { return window_; }

 private:
  void Take(const SDL_Event& e, uint64_t now);

  unit::PanelControl control_;
  FrameWindow window_;
  std::array<uint8_t, 768> palette_;
  int scale_;
  bool pumps_ = false;
  bool exposed_ = true;
  bool pending_ = false;  // a composed picture waits for kShowEveryNs
  uint64_t nextShow_ = 0;
  uint64_t lastService_ = 0;
};

}  // namespace hosted
