// The unit panel for the console tools (VRLSCR, VRLDBG): its window lives in
// the module vrlpanel.so, loaded only when asked, so a run without the panel
// carries no SDL2 nor the display libraries SDL2 brings. The module takes the
// machine and the simulated unit from the executable, which exports them.
#pragma once

namespace hosted {

class Machine;

// Whether the setting VORREL_UNIT_PANEL asks for the panel ("1").
bool UnitPanelAsked();

// Loads vrlpanel.so from the executable's own folder, or else from the
// installed private folder ../lib/vorrel/modules beside it, and opens the panel on
// machine's line (the module's UnitPanelAttach, fetching SDL's events).
// False, with one line on standard error, when the module cannot be loaded
// or the panel cannot be opened.
bool UnitPanelLoad(Machine& machine);

}  // namespace hosted

// The module's entry, named alike in the loader and the module.
extern "C" bool VrlPanelAttach(hosted::Machine* machine);
