// VRLSCR, the script runner: plays a script of byte exchanges on the keyboard
// line. Each line either sends a byte (">" and two hex digits) or waits up to
// 2000 ms for one ("<" and two hex digits); everything else is a comment.
#pragma once

#include <stdint.h>
#include "runtime/str.h"

// Exit codes of the program.
enum class ScriptExit : uint8_t {
  Done = 0,        // the end of the script was reached
  Help = 1,        // the help page was printed
  CannotOpen = 2,  // the script cannot be opened or read, or is the console
  TimedOut = 3,    // a wait ran past its limit
};

// The first line of every run that is not silent, and of the help page.
constexpr char kScriptBanner[] = "Vorrel Scripting Tool version 1.0 by Quennard.";

constexpr int32_t kLinkPauseMs = 100;   // before the link is taken
constexpr int32_t kWaitLimitMs = 2000;  // of one wait, from its start

extern Str ScriptName;   // the last parameter that is not a switch; empty: standard input
extern bool SilentMode;  // set by the switch S

void ParseCommandLine();
[[noreturn]] void ShowHelp();
void PrintUnlessSilent(const Str& text);
void PrintUnlessSilent(const char* text);
void RunScript();
void ExecuteLine(const Str& text);
void SendCode(uint8_t code);
void WaitForCode(uint8_t code);
uint8_t ParseHexByte(const Str& pair);  // the first two characters of pair
Str StripChar(const Str& text, char c);
