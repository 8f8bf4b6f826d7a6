#include "front/configurator_host.h"

#include <stdio.h>
#include <functional>
#include "pc/hosted/machine.h"

namespace hosted {

namespace {
// VRLGUI's exit code after its line "Unable to save VRLGUI.CFG."
// (kExitSaveFailed, configurator/vrlgui_main.h).
constexpr uint8_t kSaveFailedExit = 2;
}  // namespace

void ConfiguratorHost(Machine& machine) {
  machine.dos.regularFilesOnlyUpTo = kSettingsFileLongest;
  // The program's own line says that the save failed; standard error says
  // why, in the host's words.
  std::function<void(uint8_t)> before = machine.exitHook;
  machine.exitHook = [&machine, before](uint8_t code) {
    const std::string& why = machine.dos.WriteFault();
    if (code == kSaveFailedExit && !why.empty()) fprintf(stderr, "VRLGUI: cannot save VRLGUI.CFG: %s\n", why.c_str());
    if (before) before(code);
  };
}

}  // namespace hosted
