// VRLSCR's entry: start-up of the shared units, command line, banner, script.
#include "link/clock.h"
#include "link/link.h"
#include "runtime/exit.h"
#include "runtime/program.h"
#include "script/script.h"

void ProgramMain() {
  LinkInit();
  ClockInit();
  ScriptName.length = 0;
  SilentMode = false;
  ParseCommandLine();
  PrintUnlessSilent(kScriptBanner);
  PrintUnlessSilent("");
  RunScript();
  ExitProgram(static_cast<uint8_t>(ScriptExit::Done));
}
