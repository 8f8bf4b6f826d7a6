// main() of the hosted configurator: the program in a window. The window's
// own options are taken off the command line before the program sees it:
//   --scale=N   picture scale (default 3, lowered to fit the screen)
//   --aspect    4:3 aspect, 200 lines shown as 240
//   --version   the version, and nothing else
// Without a display the program runs all the same and finds no VGA.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "pc/hosted/machine.h"
#include "pc/hosted/program_image.h"
#include "pc/hosted/run_program.h"
#include "pc/hosted/window.h"

namespace {

// Takes the window's options out of argv; the rest stays for the program.
hosted::WindowOptions TakeWindowOptions(int& argc, char** argv) {
  hosted::WindowOptions options;
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--scale=", 8) == 0) {
      options.scale = atoi(argv[i] + 8);
    } else if (strcmp(argv[i], "--aspect") == 0) {
      options.aspect = true;
    } else if (strcmp(argv[i], "--version") == 0) {
      printf("vrlgui %s\n", VRL_VERSION);
      exit(0);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return options;
}

// The machine loads the program image from the program's image library.
// Naming it here lets the linker take that library where the program lists
// it (after this one), before it reaches the machine that needs it.
__attribute__((used)) const auto kImage = &hosted::ProgramImage;

}  // namespace

int main(int argc, char** argv) {
  static hosted::Window window(TakeWindowOptions(argc, argv));   // lives until the process ends
  bool open = window.Open();
  return hosted::RunProgram(argc, argv, open ? &window : nullptr,
                            [open](hosted::Machine& machine) { machine.vga.displayPresent = open; });
}
