// The run time's own set-up, run by the platform before the program's entry.
#include "runtime/exit.h"
#include "runtime/program.h"

void RuntimeInit() {
  // Standard input and output are the handles DOS gives every program; the
  // exit chain starts empty, whatever a previous run in this process left.
  ExitStepSet(nullptr);
}
