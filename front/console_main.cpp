// main() of the hosted console tools (VRLSCR, VRLDBG). With
// VORREL_UNIT_PANEL=1 the simulated unit's panel opens in a window beside,
// from the module vrlpanel.so, loaded only then.
#include "front/run_program.h"
#if VRL_UNIT_PANEL
#include "panel/unit_panel_load.h"
#endif

int main(int argc, char** argv) {
#if VRL_UNIT_PANEL
  if (hosted::UnitPanelAsked())
    return hosted::RunProgram(argc, argv, nullptr, [](hosted::Machine& m) { hosted::UnitPanelLoad(m); });
#endif
  return hosted::RunProgram(argc, argv, nullptr);
}
