// What the configurator's hosted PC has beyond every program's, for VRLGUI
// as its main runs it and as its tests run it.
//
// Its DOS reads nothing but the settings file, so only a regular file of at
// most kSettingsFileLongest bytes opens for reading (Dos::regularFilesOnlyUpTo):
// a FIFO, a device or a directory under VRLGUI.CFG or VRLGUI.$$B is no
// settings file, and the defaults stand, as for a file that cannot be opened.
// The DOS program reads whatever the file holds.
//
// When a save fails, the program ends with its line "Unable to save
// VRLGUI.CFG." and exit code 2; standard error then says why, as the host
// gave it (Dos::WriteFault): "VRLGUI: cannot save VRLGUI.CFG: Read-only file
// system", "... No space left on device", "... Permission denied".
#pragma once

#include <stdint.h>

namespace hosted {

class Machine;

// 65 lines of at most 255 characters, each with its CR LF: as much as a
// settings file holds, every line of it taken whole.
constexpr uint32_t kSettingsFileLongest = 65 * (255 + 2);

void ConfiguratorHost(Machine& machine);

}  // namespace hosted
