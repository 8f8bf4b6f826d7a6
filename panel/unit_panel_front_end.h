// The unit panel as a front end of the hosted PC, for the simulated unit
// inside the process (VORREL_LINE unset): VRLGUI --unit-panel, and VRLSCR,
// VRLDBG or VRLGUI with VORREL_UNIT_PANEL=1. The panel runs on the machine's
// time, from its platform calls, like the PC's own window.
#pragma once

#include <string>

#include "pc/hosted/front_end.h"
#include "panel/unit_panel_load.h"
#include "panel/unit_panel_window.h"
#include "sdl/display_watch.h"

namespace hosted {

class UnitPanelFrontEnd : public FrontEnd {
 public:
  explicit UnitPanelFrontEnd(unit::SimulatedUnit& unit) : window(unit) {}
  void Service(Machine& machine, uint64_t now) override;
  uint64_t NextDue() const override { return window.NextDue(); }
  int WaitDescriptor() const override { return window.Descriptor(); }
  void Restore() override {  // the program ends: the window goes with the process
    SdlDisplayEnd();
    window.Close();
  }

  UnitPanelWindow window;
};

// The PC's own window, which the panel opens beside (panel/panel_placement.h):
// its picture is pictureWidth x pictureHeight at scale 1, shown at a whole
// scale. The PC's window is moved (and its scale lowered, where the panel
// would not fit beside it or below it otherwise) to make room.
struct PanelBeside {
  SDL_Window* window = nullptr;  // none: the panel goes where the window manager puts it
  int pictureWidth = 0, pictureHeight = 0;
};

// Opens the panel on machine's line, which must be the simulated unit.
// pumpsEvents: no other window of the process fetches SDL's events. False,
// with a message on standard error, when there is no simulated unit in the
// process or no display.
bool UnitPanelAttach(Machine& machine, bool pumpsEvents, const PanelBeside& beside = PanelBeside());

}  // namespace hosted
