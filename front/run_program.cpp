#include "front/run_program.h"

#include <stdio.h>
#include <memory>
#include "front/line_wiring.h"
#include "pc/hosted/machine.h"
#include "front/signals.h"
#include "front/terminal.h"
#include "runtime/program.h"

namespace hosted {

std::string CommandTailOf(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    tail += ' ';
    tail += argv[i];
  }
  return tail;
}

int RunProgram(int argc, char** argv, FrontEnd* frontEnd) { return RunProgram(argc, argv, frontEnd, nullptr); }

int RunProgram(int argc, char** argv, FrontEnd* frontEnd, const std::function<void(Machine&)>& prepare) {
  // First of all: an end asked for from here on is only noted, and the first
  // platform call carries it out with the terminal given back, however early
  // it came (before the terminal is taken, before the machine exists).
  SignalsInstall();
  LineWiring wiring = WireLineFromEnvironment();
  if (!wiring.line) {
    fprintf(stderr, "%s\n", wiring.error.c_str());
    return 1;
  }
  MachineOptions options;
  options.time = TimeMode::Real;
  static Machine* machine = new Machine(options);  // lives until the process ends
  machine->SetLine(std::move(wiring.line));
  std::unique_ptr<TerminalFrontEnd> terminal;
  if (frontEnd) {
    machine->AddFrontEnd(frontEnd);
  } else {
    terminal.reset(TerminalFrontEnd::Open());
    if (terminal) machine->AddFrontEnd(terminal.release());  // given back at every end
  }
  machine->dos.SetCommandTail(CommandTailOf(argc, argv));
  if (prepare) prepare(*machine);
  static MachineScope scope(*machine);
  RuntimeInit();
  ProgramMain();
}

}  // namespace hosted
