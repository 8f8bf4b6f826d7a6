// main() of the hosted configurator: the program in a window. The window's
// own options are the Linux program's, outside the DOS program's rules:
//   --scale=N   picture scale (default 3, lowered to fit the screen)
//   --aspect    4:3 aspect, 200 lines shown as 240
//   --unit-panel  the simulated unit's panel in a window of its own (also
//               with VORREL_UNIT_PANEL=1), when the unit is in the process
//   --help      the usage
//   --version   the version, and nothing else
// Every other parameter is left alone, as the DOS program ignores its
// command line ("VRLGUI /?" runs), but one led by "--" that names none of
// these options, or a value that is not one, is a usage error: one line on
// standard error and exit code 2 (1 means the screen could not be opened).
// Without a display the program runs all the same and finds no VGA;
// standard error says why there was none.
#include <SDL2/SDL.h>
#include <stdio.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <string>

#include "host/forced_end.h"
#include "pc/hosted/machine.h"
#include "pc/hosted/program_image.h"
#include "front/configurator_host.h"
#include "front/run_program.h"
#include "front/signals.h"
#include "panel/unit_panel_front_end.h"
#include "front/window.h"

namespace {

constexpr const char* kUsage = "usage: VRLGUI [--scale=N] [--aspect] [--unit-panel] [--help] [--version]";
constexpr int kUsageExit = 2;

[[noreturn]] void UsageError(std::string what) {
  for (char& c : what)
    if (c == '\n') c = ' ';
  fprintf(stderr, "VRLGUI: %s; %s\n", what.c_str(), kUsage);
  exit(kUsageExit);
}

bool unitPanel = false;

// Reads the window's options, which are all the program takes (the DOS
// program reads no parameters). Ends the process on --help, --version and a
// bad option.
hosted::WindowOptions TakeWindowOptions(int& argc, char** argv) {
  hosted::WindowOptions options;
  CLI::App app("VRLGUI, the Vorrel configurator, in a window of its own.", "VRLGUI");
  app.set_help_flag();  // --help is handled below, after the parse
  app.allow_extras();   // the DOS program's parameters, which it ignores
  bool help = false, version = false;
  app.add_flag("--help", help, "print this usage and end");
  app.add_flag("--version", version, "print the version and end");
  app.add_option("--scale", options.scale, "picture scale, lowered to fit the screen (default 3)")
      ->check(CLI::Range(1, 100));
  app.add_flag("--aspect", options.aspect, "4:3 aspect: 200 lines shown as 240");
  app.add_flag("--unit-panel", unitPanel, "the simulated unit's panel in a window of its own");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    UsageError(e.what());
  }
  for (const std::string& extra : app.remaining()) {
    if (extra.size() > 2 && extra.compare(0, 2, "--") == 0) UsageError("no option " + extra);
  }
  if (help) {
    printf("%s", app.help().c_str());
    exit(0);
  }
  if (version) {
    printf("vrlgui %s\n", VRL_VERSION);
    exit(0);
  }
  argc = 1;
  argv[argc] = nullptr;
  return options;
}

// Where no display is named at all, nothing is tried (and no library says
// anything about it). With only an X display named, SDL is held to X, so it
// does not go looking for a Wayland compositor and complain on the way.
bool DisplayNamed() {
  const char* xName = getenv("DISPLAY");
  const char* waylandName = getenv("WAYLAND_DISPLAY");
  bool x = xName && *xName;
  bool wayland = waylandName && *waylandName;
  bool asked = getenv("SDL_VIDEODRIVER") != nullptr;
  if (x && !wayland && !asked) setenv("SDL_VIDEODRIVER", "x11", 1);
  return x || wayland || asked;
}

// The machine loads the program image from the program's image library.
// Naming it here lets the linker take that library where the program lists
// it (after this one), before it reaches the machine that needs it.
__attribute__((used)) const auto kImage = &hosted::ProgramImage;

}  // namespace

int main(int argc, char** argv) {
  hosted::SignalsInstall();  // an end asked for while the window opens waits for the first platform call
  static hosted::Window window(TakeWindowOptions(argc, argv));  // lives until the process ends
  bool named = DisplayNamed();
  bool open = named && window.Open();
  if (!named) {
    fprintf(stderr, "VRLGUI: no display could be opened: DISPLAY is not set\n");
  } else if (!open && host::ForcedEndRequested() == host::kNoForcedEnd) {  // an end asked for opens none
    const char* why = SDL_GetError();
    fprintf(stderr, "VRLGUI: no display could be opened%s%s\n", why && *why ? ": " : "", why ? why : "");
  }
  return hosted::RunProgram(argc, argv, open ? &window : nullptr, [open](hosted::Machine& machine) {
    hosted::ConfiguratorHost(machine);
    machine.vga.displayPresent = open;
    // The PC's window fetches the events; the panel's are handed on. The
    // panel opens beside the PC's window, not over it.
    hosted::PanelBeside beside{open ? window.SdlWindow() : nullptr, hosted::kPictureWidth, window.PictureLines()};
    if (unitPanel || hosted::UnitPanelAsked()) hosted::UnitPanelAttach(machine, !open, beside);
  });
}
