// The console tools with vrlunit at the far end of a unix: line, in real time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/child.h"
#include "tests/unit/vrlunit_process.h"

namespace unittest {
namespace {

namespace fs = std::filesystem;

using testsupport::Child;
using testsupport::ChildInput;
using testsupport::ChildOptions;

std::string Hex(int b) {
  char t[3];
  snprintf(t, sizeof t, "%02X", b);
  return t;
}

// Runs a program in dir with the line on the socket; what it printed.
std::unique_ptr<Child> RunOnLine(const std::string& program, const std::string& dir, const std::string& socket,
                                 std::vector<std::string> args = {}) {
  ChildOptions o;
  o.program = program;
  o.args = std::move(args);
  o.dir = dir;
  o.env = {"VORREL_LINE=unix:" + socket};
  o.input = ChildInput::Pipe;
  return std::make_unique<Child>(o);
}

TEST(ProgramsOnVrlunit, ScriptProgramsTheWholeTable) {
  VrlunitOnSocket unit;
  ASSERT_TRUE(unit.Serving());

  std::string script = "> C2\r\n< C2\r\n> 14\r\n< C2\r\n> C1\r\n< C1\r\n> 40\r\n< C1\r\n";
  for (int b = 1; b <= 64; ++b) script += "> " + Hex(b + 10) + "\r\n< C1\r\n";
  { std::ofstream(unit.dir / "PROG.SCR", std::ios::binary) << script; }

  auto run = RunOnLine(VRLSCR_PATH, unit.dir.Path(), unit.path, {"PROG.SCR"});
  EXPECT_EQ(run->Wait(std::chrono::milliseconds(10000)), 0) << run->Output();
  EXPECT_NE(run->Output().find("-> 0x4A\r\n<- 0xC1\r\n"), std::string::npos) << run->Output();

  unit.Write("show\n");
  EXPECT_TRUE(unit.WaitOutput("key bounce 20 ms")) << unit.Output();
  EXPECT_TRUE(unit.WaitOutput("buttons 57..64:  67  68  69  70  71  72  73  74\n")) << unit.Output();
}

TEST(ProgramsOnVrlunit, MonitorEndsAtTheReleaseOfEscape) {
  VrlunitOnSocket unit;
  ASSERT_TRUE(unit.Serving());

  auto monitor = RunOnLine(VRLDBG_PATH, unit.dir.Path(), unit.path);
  ASSERT_TRUE(unit.WaitError("PC connected"));
  ASSERT_TRUE(monitor->WaitOutput("press Esc to Quit.")) << monitor->Output();
  // The monitor takes the line 100 ms after its banner; until then the keys
  // go to the BIOS. Tap R until the monitor shows it, then Escape.
  bool seen = false;
  for (int i = 0; i < 20 && !seen; ++i) {
    unit.Write("tap 9\n");
    seen = monitor->WaitOutput("+ Make  20", std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(seen) << monitor->Output();
  unit.Write("tap 21\n");
  EXPECT_EQ(monitor->Wait(std::chrono::milliseconds(5000)), 0) << monitor->Output();
  const std::string& out = monitor->Output();
  EXPECT_NE(out.find("# Scan  0x13 (19)\r\n+ Make  20\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("# Scan  0x81 (129)\r\n- Break 110\r\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace unittest
