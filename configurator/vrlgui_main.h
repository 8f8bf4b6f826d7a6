// The configurator's run from start to end: set-up, the main loop that turns
// each click into an action, the credits and the way out.
#pragma once

extern bool ExitRequested;
extern const char VersionText[];

void StartUp();
void MainLoop();
void ShowCreditsAndWait();
void ShutDown();

// Settings changed in this run are never lost silently: when the program ends
// any other way than through ShutDown (the window closed, a forced end), an
// exit step saves them, and a save that fails is reported.
void KeepSettingsInit();
extern bool SettingsSaved;  // ShutDown has made its save (or had none to make)

constexpr unsigned char kExitNoScreen = 1;
constexpr unsigned char kExitSaveFailed = 2;
