// Where the keyboard line leads, from the setting VORREL_LINE:
//   unset or empty  the simulated Vorrel unit inside the process
//   unix:PATH       a stream socket; the peer at PATH plays the unit
//   anything else   a character device or pty, used as a raw byte stream; a
//                   tty (the bridge board's /dev/ttyUSB0) is set raw at the
//                   bridge's rate, line::BridgeSerialRate
// A line outside the process that goes away (its peer quits, the pty closes)
// is opened again at the same name while the program runs, when it comes back.
#pragma once

#include <memory>
#include <string>
#include "line/keyboard_line.h"

namespace hosted {

struct LineWiring {
  std::unique_ptr<line::KeyboardLine> line;  // none when it could not be opened
  std::string error;                         // "VORREL_LINE: cannot open ...: <reason>"
};

LineWiring WireLine(const char* setting);
LineWiring WireLineFromEnvironment();

}  // namespace hosted
