// The exit chain and the end of the program.
//
// Each unit's initialisation saves the registered step and registers its own;
// each step registers the saved one again before it cleans up. The runner
// takes the registered step, clears the registration and calls it, until no
// step is registered, so the steps run newest first.
#pragma once

#include <stdint.h>

using ExitStep = void (*)();

ExitStep ExitStepGet();
void ExitStepSet(ExitStep step);
void ExitChainRun();

// Work that an end from outside must not cut in two: the settings save, whose
// rename would otherwise be left undone. Between ExitHoldBegin and
// ExitHoldEnd the platform may keep a forced end asked for meanwhile until
// the work is over (pc::ExitHeld; the hosted PC does, DOS ends at a
// Ctrl-Break as it always has). An end that begins releases a hold it cut
// short.
void ExitHoldBegin();
void ExitHoldEnd();

// The only way a program ends: runs the exit chain, writes out console
// output still buffered, closes standard input and output and hands the code
// to DOS.
[[noreturn]] void ExitProgram(uint8_t code);
