// vrlunit's command lines.
#include <gtest/gtest.h>

#include "unit/unit_console.h"

namespace unittest {
namespace {

using unit::ConsoleVerb;

// A line and what parsing it should give. A blank line and a refused one both give the verb None
// with button 0; the error flag tells them apart.
struct ParseCase {
  const char* line;
  ConsoleVerb verb;
  int button;
  bool error;
};

TEST(VrlunitConsole, ParsesCommandsAndNamesErrors) {
  // The button numbers lie on both sides of the range 1 to 64. The refused lines also cover
  // trailing characters, leading zeros, a missing or surplus argument, and capitals.
  const ParseCase cases[] = {
      {"press 1", ConsoleVerb::Press, 1, false},  {"  release   64  ", ConsoleVerb::Release, 64, false},
      {"tap 17", ConsoleVerb::Tap, 17, false},    {"show", ConsoleVerb::Show, 0, false},
      {"help", ConsoleVerb::Help, 0, false},      {"quit", ConsoleVerb::Quit, 0, false},
      {"", ConsoleVerb::None, 0, false},          {"   ", ConsoleVerb::None, 0, false},
      {"press 0", ConsoleVerb::None, 0, true},    {"press 65", ConsoleVerb::None, 0, true},
      {"press -1", ConsoleVerb::None, 0, true},   {"press 1x", ConsoleVerb::None, 0, true},
      {"press 0001", ConsoleVerb::None, 0, true}, {"press", ConsoleVerb::None, 0, true},
      {"press 1 2", ConsoleVerb::None, 0, true},  {"show 1", ConsoleVerb::None, 0, true},
      {"PRESS 1", ConsoleVerb::None, 0, true},    {"jump", ConsoleVerb::None, 0, true},
  };
  for (const ParseCase& c : cases) {
    unit::ConsoleCommand got = unit::ConsoleParse(c.line);
    EXPECT_EQ(got.verb, c.verb) << '"' << c.line << '"';
    EXPECT_EQ(got.button, c.verb == ConsoleVerb::None ? 0 : c.button) << '"' << c.line << '"';
    // Whether there is an error text is compared, not its wording, so messages can be reworded
    // without touching the table.
    EXPECT_EQ(!got.error.empty(), c.error) << '"' << c.line << "\": " << got.error;
  }
}

TEST(VrlunitConsole, HelpNamesEveryCommand) {
  const std::string help = unit::ConsoleHelp();
  for (const char* verb : {"press", "release", "tap", "show", "help", "quit"}) {
    // The line break, two spaces and closing space make the verb stand as the first word of an
    // indented help line; a mention inside another command's description does not count.
    EXPECT_NE(help.find(std::string("\n  ") + verb + " "), std::string::npos) << verb << " missing from:\n" << help;
  }
}

TEST(VrlunitConsole, ShowListsEightButtonsARow) {
  unit::UnitSettings s = unit::FactorySettings();
  // Three-digit values show that the columns hold at full width: a key number is right-aligned in
  // three places after a space. Index 63 is button 64, the last entry of the last row.
  s.keyBounce = 127;
  s.keys[63] = 255;
  std::string text = unit::ConsoleShow(s);
  EXPECT_EQ(text.substr(0, text.find('\n')), "key bounce 127 ms");
  EXPECT_NE(text.find("buttons  1.. 8:  83  84  79  89  58  60  61  44\n"), std::string::npos) << text;
  EXPECT_NE(text.find("buttons 57..64:  93  98 103  92  97 102  91 255\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace unittest
