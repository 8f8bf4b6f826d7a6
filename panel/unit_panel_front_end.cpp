#include "panel/unit_panel_front_end.h"

#include <stdio.h>

#include "pc/hosted/machine.h"

namespace hosted {

void UnitPanelFrontEnd::Service(Machine&, uint64_t now) { window.Service(now); }

bool UnitPanelAttach(Machine& machine, bool pumpsEvents) {
  auto* unit = dynamic_cast<unit::SimulatedUnit*>(machine.Line());
  if (!unit) {
    fprintf(stderr, "unit panel: the line leads out of the process (VORREL_LINE); run vrlunit --window there\n");
    return false;
  }
  static UnitPanelFrontEnd* panel = new UnitPanelFrontEnd(*unit);  // lives until the process ends
  if (!panel->window.Open(pumpsEvents)) {
    fprintf(stderr, "unit panel: no display to open it on\n");
    return false;
  }
  machine.AddFrontEnd(panel);
  return true;
}

}  // namespace hosted
