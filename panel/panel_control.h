// The unit panel's hands: what a pointer and the keys do to the simulated
// unit's buttons, and when the picture needs composing again. No window
// system here; the front ends turn their events into these calls.
//
// A left press on a button closes its contact, the release opens it; the
// unit's own debounce and make/break logic then decide what the PC sees, as
// for a finger. A right click latches a button down, the next right click on
// it lets it go. Tab and Shift+Tab, the arrow keys move the focus ring; Space
// presses the button under it while held.
#pragma once

#include <stdint.h>
#include <vector>

#include "panel/panel_picture.h"
#include "unit/simulated_unit.h"

namespace unit {

enum class PanelKey { Tab, BackTab, Left, Right, Up, Down, Space };

class PanelControl {
 public:
  explicit PanelControl(SimulatedUnit& unit);

  // Framebuffer coordinates; now is the unit's (machine) time.
  void PointerDown(int x, int y, bool right, uint64_t now);
  void PointerUp(bool right, uint64_t now);
  void KeyDown(PanelKey key, uint64_t now);
  void KeyUp(PanelKey key, uint64_t now);
  // Lets go of everything held by the pointer or the keys (the window lost
  // the focus); latched buttons stay down.
  void LetGo(uint64_t now);

  // A note on the PC's side shown with the line's state.
  void SetConnection(const std::string& note);

  // Composes the picture when something it shows changed since the last
  // time; true then. The first call always composes.
  bool Refresh(uint64_t now);
  // When the picture changes by time alone (a run timing out), UINT64_MAX if not.
  uint64_t NextDue() const;

  const std::vector<uint8_t>& Frame() const { return frame_; }
  const PanelView& View() const { return view_; }
  bool Latched(int button) const { return button >= 1 && button <= ButtonCount && latched_[button - 1]; }
  int Focus() const { return focus_; }

 private:
  bool Holding(int button) const;
  void Update(int button, uint64_t now);  // press or release the unit's button to match

  SimulatedUnit& unit_;
  bool latched_[ButtonCount] = {};
  int pointerButton_ = 0;  // held by the left pointer button
  int spaceButton_ = 0;    // held by Space
  int focus_ = 0;
  std::string connection_;
  bool dirty_ = true;
  uint64_t shownChanges_ = 0;
  PanelView view_;
  std::vector<uint8_t> frame_ = std::vector<uint8_t>(PanelPixels);
};

}  // namespace unit
