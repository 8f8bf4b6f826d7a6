/*
 * Puts the simulated unit's panel on screen for a hosted machine, beside the PC's own window.
 * UnitPanelAttach takes the unit from the machine's line, settles where both windows go, opens the
 * panel and registers it as a front end last, so a failed attempt adds nothing to the machine.
 * From then on the machine's calls reach the window with the machine's time.
 */
#include "panel/unit_panel_front_end.h"

#include <SDL2/SDL.h>
#include <stdio.h>

#include <algorithm>

#include "panel/panel_placement.h"
#include "pc/hosted/machine.h"

namespace hosted {

void UnitPanelFrontEnd::Service(Machine&, uint64_t now) { window.Service(now); }

namespace {

// Air between the two windows, besides their frames.
constexpr int kAir = 8;

// Moves the PC's window and places the panel's so that neither covers the other.
void PlaceBeside(UnitPanelWindow& panel, const PanelBeside& beside) {
  if (!beside.window || beside.pictureWidth <= 0 || beside.pictureHeight <= 0) return;
  int width = 0, height = 0;
  SDL_GetWindowSize(beside.window, &width, &height);
  // The scale comes from the window's present size: 1300 x 820 around a 640 x 400 picture gives
  // min(2, 2) = 2, and a window smaller than its picture counts as 1.
  int scale = std::max(1, std::min(width / beside.pictureWidth, height / beside.pictureHeight));
  int display = std::max(0, SDL_GetWindowDisplayIndex(beside.window));
  SDL_Rect usable{0, 0, 1024, 768};
  SDL_GetDisplayUsableBounds(display, &usable);
  // The window manager's frames, where it tells them (none without one).
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(beside.window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  // PlacePanel knows nothing of frames, so the area loses one frame and the gaps gain one: side
  // borders of 2 pixels leave 8 + 2 + 2 = 12 between the pictures.
  ScreenArea area{usable.x + left, usable.y + top, usable.w - left - right, usable.h - top - bottom};
  PanelPlacement at = PlacePanel(area, beside.pictureWidth, beside.pictureHeight, scale, unit::PanelWidth,
                                 unit::PanelHeight, panel.AskedScale(), kAir + left + right, kAir + top + bottom);
  if (at.main.scale != scale)
    SDL_SetWindowSize(beside.window, beside.pictureWidth * at.main.scale, beside.pictureHeight * at.main.scale);
  SDL_SetWindowPosition(beside.window, at.main.x, at.main.y);
  panel.PlaceAt(at.panel.x, at.panel.y, at.panel.scale);
}

}  // namespace

bool UnitPanelAttach(Machine& machine, bool pumpsEvents, const PanelBeside& beside) {
  auto* unit = dynamic_cast<unit::SimulatedUnit*>(machine.Line());
  if (!unit) {
    fprintf(stderr, "unit panel: the line leads out of the process (VORREL_LINE); run vrlunit --window there\n");
    return false;
  }
  static UnitPanelFrontEnd* panel = new UnitPanelFrontEnd(*unit);  // lives until the process ends
  PlaceBeside(panel->window, beside);
  if (!panel->window.Open(pumpsEvents)) {
    fprintf(stderr, "unit panel: no display to open it on\n");
    return false;
  }
  machine.AddFrontEnd(panel);
  return true;
}

}  // namespace hosted
