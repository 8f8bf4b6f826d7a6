// The commands vrlunit reads on its standard input, one a line.
#pragma once

#include <string>
#include "unit/settings.h"

namespace unit {

enum class ConsoleVerb { None, Press, Release, Tap, Show, Help, Quit };

struct ConsoleCommand {
  ConsoleVerb verb = ConsoleVerb::None;  // None: an empty line, or an error
  int button = 0;                        // 1..64 for press, release and tap
  std::string error;                     // set when the line is not a command
};

ConsoleCommand ConsoleParse(const std::string& line);

std::string ConsoleHelp();
// The key bounce and the key table, eight buttons a row.
std::string ConsoleShow(const UnitSettings& settings);

}  // namespace unit
