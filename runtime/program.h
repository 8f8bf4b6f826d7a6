// The program's own entry, defined once by each program (script/, monitor/,
// configurator/). The platform's start-up runs the run time's set-up and then
// calls it; it ends through ExitProgram and never returns.
#pragma once

void RuntimeInit();  // the run time's own set-up: standard input and output
[[noreturn]] void ProgramMain();
