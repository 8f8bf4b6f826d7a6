// VRLGUI, the configurator: the program's main sequence.
#include "configurator/vrlgui_main.h"

#include <stdint.h>
#include "configurator/assets.h"
#include "configurator/config.h"
#include "configurator/display.h"
#include "configurator/programming.h"
#include "configurator/screen.h"
#include "link/clock.h"
#include "link/link.h"
#include "runtime/console.h"
#include "runtime/exit.h"
#include "runtime/program.h"
#include "runtime/str.h"

// Runs the program from set-up through the click loop and the credits to the final save. Left
// clicks act on the settings or the unit, while right clicks only show information. ConfigChanged
// says whether there is something to save, and SettingsSaved keeps the exit step from repeating a
// save that ShutDown has already tried.
bool ExitRequested = false;
const char VersionText[] = "1.0";
bool SettingsSaved = false;

namespace {

constexpr int32_t kCreditsTime = 2000;  // ms

// Indexed by ScreenError. Entry 0 is never printed, because StartUp returns on kScreenOpened
// before the lookup.
const char* const ScreenErrorLines[] = {
    nullptr,
    "Unable to allocate back buffer.",
    "This application requires a VGA-adaptor",
    "This application requires a mouse.",
};
const char kUnknownErrorLine[] = "Unknown error.";
const char kSaveFailedLine[] = "Unable to save VRLGUI.CFG.";

ExitStep SavedExitStep = nullptr;

// Ends the program after a message, or with the output's error code when the
// message cannot be written.
[[noreturn]] void EndWithLine(const char* line, uint8_t code) {
  uint16_t error = ConsoleWriteLine(line);
  ExitProgram(error != 0 ? static_cast<uint8_t>(error) : code);
}

void KeepSettingsStep() {
  ExitStepSet(SavedExitStep);
  if (!ConfigChanged || SettingsSaved) return;
  // Set before the attempt, so a failed save is not tried a second time.
  SettingsSaved = true;
  if (SaveConfig(CurrentConfig, ConfigFileName)) return;
  // Give the console back before the message; the rest of the chain still
  // runs, from the step registered again above.
  if (BackBuffer != kNoFrame) ScreenClose();
  ConsoleWriteLine(kSaveFailedLine);
  ExitProgram(kExitSaveFailed);
}

bool IsButtonCode(uint8_t code) { return code >= kFirstButtonCode && code <= kLastButtonCode; }

void LeftClick(uint8_t code) {
  if (IsButtonCode(code)) {
    // A button's hot-spot code is also its index in CurrentConfig, so it is passed on unchanged.
    CaptureKey(code);
    return;
  }
  int16_t step = 0;
  switch (static_cast<Hotspot>(code)) {
    case Hotspot::BounceDown10: step = -10; break;
    case Hotspot::BounceDown1: step = -1; break;
    case Hotspot::BounceUp1: step = 1; break;
    case Hotspot::BounceUp10: step = 10; break;
    case Hotspot::Program: RunProgramming(); return;
    case Hotspot::Exit: ExitRequested = true; return;
    default: return;  // the value box, corners and background start nothing
  }
  // At a limit, such as +1 at 127, nothing changes and the redraw is skipped.
  if (AdjustBounce(step)) DrawMainScreen(CurrentConfig);
}

void RightClick(uint8_t code) {
  if (IsButtonCode(code)) ShowKeyInfo(CurrentConfig[code]);
  else ShowVersion(StrFrom(VersionText));
  WaitAnyClick();
  // The dialog has replaced the main screen in the back buffer, so it is composed again.
  DrawMainScreen(CurrentConfig);
}

}  // namespace

void KeepSettingsInit() {
  SavedExitStep = ExitStepGet();
  ExitStepSet(KeepSettingsStep);
}

void StartUp() {
  // The result is not needed: CurrentConfig starts as the defaults, and settings that were not
  // read keep them.
  LoadConfig(CurrentConfig, ConfigFileName);
  KeepSettingsInit();
  ScreenOpen();
  if (ScreenError == kScreenOpened) {
    DrawMainScreen(CurrentConfig);
    return;
  }
  const char* line = ScreenError < sizeof ScreenErrorLines / sizeof ScreenErrorLines[0] ? ScreenErrorLines[ScreenError]
                                                                                        : kUnknownErrorLine;
  EndWithLine(line, kExitNoScreen);
}

void MainLoop() {
  // The flag is tested between clicks, so an action that has begun runs to its end.
  while (!ExitRequested) {
    uint8_t button, code;
    WaitClick(button, code);
    if (button == 0) LeftClick(code);
    else RightClick(code);
  }
}

// Ends on a button press or after 2000 ms. The click on the exit spot cannot end it early, because
// WaitClick returned only after that button was released.
void ShowCreditsAndWait() {
  ShowCredits();
  MsTime start = ClockNow();
  pc::TimerMoment deadline = ClockDeadline(start, kCreditsTime);
  for (;;) {
    if (MouseButton(kMouseLeft)) return;
    if (MouseButton(kMouseRight)) return;
    if (ClockExpired(start, kCreditsTime)) return;
    pc::IdleUntil(deadline);
  }
}

void ShutDown() {
  bool saved = true;
  if (ConfigChanged) saved = SaveConfig(CurrentConfig, ConfigFileName);
  // Set even when the save failed, since ExitProgram in EndWithLine may still run the exit step.
  // The screen is closed next so that the message lands on the text screen.
  SettingsSaved = true;
  ScreenClose();
  if (!saved) EndWithLine(kSaveFailedLine, kExitSaveFailed);
}

void ProgramMain() {
  // Must precede StartUp, whose ScreenOpen relies on the exit step registered here to free the
  // frame.
  ScreenInit();
  LinkInit();
  ClockInit();
  StartUp();
  MainLoop();
  ShowCreditsAndWait();
  ShutDown();
  ExitProgram(0);
}
