// The exit chain and the one way a program ends.
#include "runtime/exit.h"

#include "pc/pc.h"
#include "runtime/console.h"

namespace {
ExitStep registered = nullptr;
bool held = false;
}  // namespace

ExitStep ExitStepGet() { return registered; }

void ExitStepSet(ExitStep step) { registered = step; }

void ExitChainRun() {
  while (registered != nullptr) {
    ExitStep step = registered;
    registered = nullptr;
    step();
  }
}

void ExitHoldBegin() { held = true; }

void ExitHoldEnd() { held = false; }

bool ExitHeld() { return held; }

void ExitProgram(uint8_t code) {
  held = false;  // the work the hold was for ends here, whether it was done or not
  ExitChainRun();
  ConsoleFlush();
  pc::DosClose(pc::kStdIn);
  pc::DosClose(pc::kStdOut);
  pc::DosExit(code);
}

// A forced end that arrives while the chain runs goes on with the steps not
// yet taken; the registration was cleared before each step was called, so no
// step runs twice. (The hosted PC starts no second forced end while one
// runs, and none while a hold is on.)
void ExitForced(uint8_t code) { ExitProgram(code); }
