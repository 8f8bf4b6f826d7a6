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

// The only way a program ends: runs the exit chain, writes out console
// output still buffered, closes standard input and output and hands the code
// to DOS.
[[noreturn]] void ExitProgram(uint8_t code);
