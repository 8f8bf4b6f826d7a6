// The entry of vrlpanel.so, the unit panel's window for the console tools.
#include "panel/unit_panel_front_end.h"
#include "panel/unit_panel_load.h"

// The console tools have no window of their own: the panel fetches SDL's events.
extern "C" __attribute__((visibility("default"))) bool VrlPanelAttach(hosted::Machine* machine) {
  return machine && hosted::UnitPanelAttach(*machine, true);
}
