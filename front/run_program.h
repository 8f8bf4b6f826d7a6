// Start-up of a hosted program as its users run it: a machine on real time,
// the keyboard line as VORREL_LINE wires it, the command tail from argv, the
// forced-end signals; then the run time's set-up and the program's own entry.
#pragma once

#include <functional>
#include <string>
#include "pc/hosted/front_end.h"

namespace hosted {

class Machine;

// frontEnd: the program's front end (the window); null gives the terminal's,
// when a user sits at one. Returns only when the line cannot be opened (1).
int RunProgram(int argc, char** argv, FrontEnd* frontEnd);
// The same, with a step that sees the machine before the program starts.
int RunProgram(int argc, char** argv, FrontEnd* frontEnd, const std::function<void(Machine&)>& prepare);

// argv[1..] joined with single blanks, led by one blank as DOS keeps it.
std::string CommandTailOf(int argc, char** argv);

}  // namespace hosted
