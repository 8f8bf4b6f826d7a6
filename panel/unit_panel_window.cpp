/*
 * Turns SDL events into pointer and key calls on the panel control, and shows the control's frame
 * at a limited rate. Service takes the waiting input before it asks the control for changes, so a
 * click can show in the same pass. NextDue tells the caller when to come back, and must count a
 * picture still held back. Once the window is closed, Service does nothing and NextDue names no
 * time.
 */
#include "panel/unit_panel_window.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace hosted {
namespace {

// vrlunit_000.png to vrlunit_999.png, then no more.
constexpr int kPanelCaptureNumbers = 1000;

}  // namespace

UnitPanelWindow::UnitPanelWindow(unit::SimulatedUnit& unit, int scale, std::string captureDir)
    : control_(unit),
      window_(FrameWindowOptions{"vrlunit", unit::PanelWidth, unit::PanelHeight, scale,
                                 CaptureNames{std::move(captureDir), "vrlunit", kPanelCaptureNumbers}}),
      palette_(unit::PanelPalette()),
      scale_(scale) {}

bool UnitPanelWindow::Open(bool pumpsEvents) {
  pumps_ = pumpsEvents;
  // The first Service then draws at once, even when the control reports no change.
  exposed_ = true;
  return window_.Open(pumpsEvents);
}

void UnitPanelWindow::Service(uint64_t now) {
  if (!window_.IsOpen()) return;
  lastService_ = now;
  SDL_Event e;
  while (window_.IsOpen() && window_.NextEvent(e)) Take(e, now);
  // An event taken in the loop may have closed the window.
  if (!window_.IsOpen()) return;
  if (control_.Refresh(now)) pending_ = true;
  // After a picture at time t, changes before t + 16 ms only leave pending_ set and come out
  // together in one later picture. An exposed window skips that wait.
  if ((pending_ && now >= nextShow_) || exposed_) {
    window_.Show(control_.Frame().data(), palette_.data());
    pending_ = exposed_ = false;
    nextShow_ = now + kShowEveryNs;
  }
}

uint64_t UnitPanelWindow::NextDue() const {
  if (!window_.IsOpen()) return UINT64_MAX;
  uint64_t due = control_.NextDue();
  if (pending_) due = std::min(due, nextShow_);
  // Input the display connection delivered while someone else was talking
  // to it waits in the client's queue, where no descriptor shows it.
  if (pumps_) due = std::min(due, lastService_ + kPumpEveryNs);
  return due;
}

std::string UnitPanelWindow::Capture() { return window_.Capture(control_.Frame().data(), palette_.data()); }

namespace {

// Sets key only when it returns true, so the caller must drop the event on false.
bool PanelKeyOf(SDL_Scancode code, bool shift, unit::PanelKey& key) {
  switch (code) {
    case SDL_SCANCODE_TAB: key = shift ? unit::PanelKey::BackTab : unit::PanelKey::Tab; return true;
    case SDL_SCANCODE_LEFT: key = unit::PanelKey::Left; return true;
    case SDL_SCANCODE_RIGHT: key = unit::PanelKey::Right; return true;
    case SDL_SCANCODE_UP: key = unit::PanelKey::Up; return true;
    case SDL_SCANCODE_DOWN: key = unit::PanelKey::Down; return true;
    case SDL_SCANCODE_SPACE: key = unit::PanelKey::Space; return true;
    default: return false;
  }
}

}  // namespace

void UnitPanelWindow::Take(const SDL_Event& e, uint64_t now) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          // The panel goes; the program and the unit go on.
          control_.LetGo(now);
          window_.Close();
          return;
        case SDL_WINDOWEVENT_FOCUS_LOST: control_.LetGo(now); break;
        case SDL_WINDOWEVENT_ENTER:
          // The PC's window hides the host's pointer over its own picture.
          SDL_ShowCursor(SDL_ENABLE);
          break;
        default: break;
      }
      // Window events other than a close end up here, and each asks for a redraw.
      exposed_ = true;
      break;
    case SDL_MOUSEMOTION: SDL_ShowCursor(SDL_ENABLE); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) break;
      bool right = e.button.button == SDL_BUTTON_RIGHT;
      // A release carries no position, so it counts wherever the pointer has moved since the
      // press.
      if (e.type == SDL_MOUSEBUTTONUP) {
        control_.PointerUp(right, now);
        break;
      }
      int x = 0, y = 0;
      window_.ToFrame(e.button.x, e.button.y, x, y);
      control_.PointerDown(x, y, right, now);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      SDL_Scancode code = e.key.keysym.scancode;
      bool down = e.type == SDL_KEYDOWN;
      if (code == SDL_SCANCODE_F5 && (e.key.keysym.mod & KMOD_CTRL)) {
        if (down && !e.key.repeat) CaptureReport(Capture());
        break;
      }
      unit::PanelKey key;
      if (!PanelKeyOf(code, (e.key.keysym.mod & KMOD_SHIFT) != 0, key)) break;
      // A held Space gives one KeyDown, while the repeats of Tab and the arrows pass through.
      if (down && e.key.repeat && key == unit::PanelKey::Space) break;
      if (down) control_.KeyDown(key, now);
      else control_.KeyUp(key, now);
      break;
    }
    default: break;
  }
}

}  // namespace hosted
