// What the program tests of VRLSCR share: the help page and banner as the
// program must print them, and a temporary folder for script files.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace scripttest {

inline const std::string kBanner = "Vorrel Scripting Tool version 1.0 by Quennard.\r\n\r\n";

inline const std::string kHelpPage =
    "Vorrel Scripting Tool version 1.0 by Quennard.\r\n"
    "\r\n"
    "Syntax: VRLSCR [/?|/H] [/S] <ScriptFile>\r\n"
    "\r\n"
    "-[Switches]-------\r\n"
    "/? = This help page.\r\n"
    "/S = Silent mode.\r\n"
    "\r\n"
    "-[Script File Format]-------\r\n"
    "Script files are regular text files with one command per line.\r\n"
    "\r\n"
    "Format of valid commands:\r\n"
    "<Operation> <Code>\r\n"
    "\r\n"
    "Format of valid operations:\r\n"
    "> = Send \"Code\" to the keyboard micro controller\r\n"
    "< = Wait for \"Code\" from the on-board micro controller\r\n"
    "\r\n"
    "Format of valid codes:\r\n"
    "Any byte in hex format XX where X = <0|1|2|3|4|5|6|7|8|9|A|B|C|D|E|F>\r\n"
    "\r\n"
    "-[Exit Codes]-------\r\n"
    "0 = Sript executed with no errors.\r\n"
    "1 = Program terminated with this help page.\r\n"
    "2 = Unable to open script file.\r\n"
    "3 = Operation timed out.\r\n"
    "\r\n";

// A run's folder, with the files a test puts in it.
class TempDir : public testsupport::TempDir {
 public:
  TempDir() : testsupport::TempDir("vrlscr_test_") {}
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(*this / name, std::ios::binary) << bytes;
    return name;
  }
};

}  // namespace scripttest
