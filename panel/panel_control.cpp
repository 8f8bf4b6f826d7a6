/*
 * Turns pointer and key events into presses and releases on the simulated unit. A latch, the
 * pointer and Space can each hold a button, and its contact stays closed while at least one does.
 * Each event changes its own holder first and then calls Update, which compares the result with
 * the contact.
 */
#include "panel/panel_control.h"

namespace unit {

PanelControl::PanelControl(SimulatedUnit& unit) : unit_(unit) {}

bool PanelControl::Holding(int button) const {
  return latched_[button - 1] || pointerButton_ == button || spaceButton_ == button;
}

void PanelControl::Update(int button, uint64_t now) {
  // Button 0 means nothing held, so LetGo can pass it on without a test.
  if (button < 1 || button > ButtonCount) return;
  bool hold = Holding(button);
  // If a latched button is also pressed and let go by the pointer, the hold never ends and no
  // Release is sent.
  if (hold != unit_.ContactClosed(button)) {
    if (hold) unit_.Press(button, now);
    else unit_.Release(button, now);
  }
  dirty_ = true;
}

void PanelControl::PointerDown(int x, int y, bool right, uint64_t now) {
  int button = PanelButtonAt(x, y);
  if (button == 0) return;
  if (right) {
    latched_[button - 1] = !latched_[button - 1];
  } else {
    if (pointerButton_ != 0) return;  // one button under the pointer at a time
    pointerButton_ = button;
  }
  Update(button, now);
}

void PanelControl::PointerUp(bool right, uint64_t now) {
  if (right || pointerButton_ == 0) return;
  int button = pointerButton_;
  pointerButton_ = 0;
  Update(button, now);
}

void PanelControl::KeyDown(PanelKey key, uint64_t now) {
  // Without a focus the arrows count from button 1, so Right goes to 2 and Left wraps to 8.
  int f = focus_ == 0 ? 1 : focus_;
  int row = (f - 1) / 8, col = (f - 1) % 8;
  switch (key) {
    case PanelKey::Tab: f = focus_ == 0 ? 1 : f % ButtonCount + 1; break;
    case PanelKey::BackTab: f = focus_ == 0 ? ButtonCount : (f + ButtonCount - 2) % ButtonCount + 1; break;
    case PanelKey::Left: f = row * 8 + (col + 7) % 8 + 1; break;
    case PanelKey::Right: f = row * 8 + (col + 1) % 8 + 1; break;
    case PanelKey::Up: f = ((row + 7) % 8) * 8 + col + 1; break;
    case PanelKey::Down: f = ((row + 1) % 8) * 8 + col + 1; break;
    case PanelKey::Space:
      // Repeated key-down events for a held Space stop here. The button is remembered apart from
      // the focus, which may move before Space comes up.
      if (focus_ == 0 || spaceButton_ != 0) return;
      spaceButton_ = focus_;
      Update(spaceButton_, now);
      return;
  }
  focus_ = f;
  dirty_ = true;
}

void PanelControl::KeyUp(PanelKey key, uint64_t now) {
  if (key != PanelKey::Space || spaceButton_ == 0) return;
  int button = spaceButton_;
  spaceButton_ = 0;
  Update(button, now);
}

void PanelControl::LetGo(uint64_t now) {
  int pointer = pointerButton_, space = spaceButton_;
  // Both holders are cleared before either Update; otherwise a button held by both would still
  // count as held in the first call.
  pointerButton_ = spaceButton_ = 0;
  Update(pointer, now);
  Update(space, now);
}

void PanelControl::SetConnection(const std::string& note) {
  if (note == connection_) return;
  connection_ = note;
  dirty_ = true;
}

bool PanelControl::Refresh(uint64_t now) {
  unit_.Advance(now);
  bool held = unit_.LineHeld(now);
  ExchangeReport exchange = unit_.LastExchange(now);
  if (!dirty_ && unit_.Changes() == shownChanges_ && held == view_.lineHeld && exchange == view_.exchange) return false;
  view_ = PanelViewOf(unit_, now);
  // PanelViewOf builds a new view from the unit alone, so the panel's own state must be put back
  // each time.
  for (int i = 0; i < ButtonCount; ++i) view_.latched[i] = latched_[i];
  view_.focus = focus_;
  view_.connection = connection_;
  PanelCompose(view_, frame_.data());
  shownChanges_ = unit_.Changes();
  dirty_ = false;
  return true;
}

uint64_t PanelControl::NextDue() const { return unit_.LastExchangeTimesOutAt(); }

}  // namespace unit
