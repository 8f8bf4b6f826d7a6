// --help and --version of every hosted command: the usage or the version on
// standard output, nothing on standard error, exit code 0, and nothing run
// (no monitor waiting for keys, no script read from the terminal, no unit
// serving), with standard input /dev/null or a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/child.h"

namespace {

using testsupport::ChildInput;
using testsupport::ChildOptions;
using testsupport::ChildResult;

struct Command {
  const char* name;  // the installed command's name, as --version gives it
  const char* path;
};

const Command kCommands[] = {
    {"vrlscr", VRLSCR_PATH},
    {"vrldbg", VRLDBG_PATH},
    {"vrlgui", VRLGUI_PATH},
    {"vrlunit", VRLUNIT_PATH},
};

ChildResult RunWith(const Command& command, const std::string& option, ChildInput input) {
  ChildOptions o;
  o.program = command.path;
  o.args = {option};
  o.env = {"DISPLAY", "WAYLAND_DISPLAY", "VORREL_LINE", "VORREL_UNIT_PANEL"};
  o.input = input;
  return testsupport::ChildRun(o, "", std::chrono::seconds(5));
}

TEST(HelpAndVersion, EveryCommandAnswersAndEndsWithExitCode0) {
  for (const Command& c : kCommands) {
    for (ChildInput input : {ChildInput::Null, ChildInput::Terminal}) {
      const char* on = input == ChildInput::Null ? " (stdin /dev/null)" : " (stdin a terminal)";
      ChildResult version = RunWith(c, "--version", input);
      EXPECT_EQ(version.exitCode, 0) << c.name << on << ": " << version.out << version.err;
      EXPECT_EQ(version.out, std::string(c.name) + " " VRL_VERSION "\n") << c.name << on;
      EXPECT_EQ(version.err, "") << c.name << on;

      ChildResult help = RunWith(c, "--help", input);
      EXPECT_EQ(help.exitCode, 0) << c.name << on << ": " << help.out << help.err;
      EXPECT_NE(help.out.find("sage: "), std::string::npos) << c.name << on << ": " << help.out;
      EXPECT_NE(help.out.find("--version"), std::string::npos) << c.name << on << ": " << help.out;
      EXPECT_EQ(help.err, "") << c.name << on;
    }
  }
}

}  // namespace
