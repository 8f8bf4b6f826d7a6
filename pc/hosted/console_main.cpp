// main() of the hosted console tools (VRLSCR, VRLDBG). With
// VORREL_UNIT_PANEL=1 the simulated unit's panel opens in a window beside.
#include "pc/hosted/run_program.h"
#if VRL_UNIT_PANEL
#include "pc/hosted/unit_panel_front_end.h"
#endif

int main(int argc, char** argv) {
#if VRL_UNIT_PANEL
  if (hosted::UnitPanelAsked())
    return hosted::RunProgram(argc, argv, nullptr, [](hosted::Machine& m) { hosted::UnitPanelAttach(m, true); });
#endif
  return hosted::RunProgram(argc, argv, nullptr);
}
