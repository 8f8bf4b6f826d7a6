// VRLDBG.EXE in DOSBox under Xvfb: keys typed with xdotool reach the
// program as the controller's scan codes, and the release of Escape ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/pc/dos/dosbox_session.h"

namespace {

using namespace std::chrono_literals;

const std::filesystem::path kMonitor = std::filesystem::path(VRL_DOS_DIR) / "VRLDBG.EXE";

const char* const kHeader =
    "Vorrel Debug Tool version 1.0 by Quennard.\r\n"
    "\r\n"
    "This program will echo all scan, make and break codes, press Esc to Quit.\r\n"
    "\r\n";

TEST(ScanMonitor, KeysGiveScanMakeAndBreakLinesUntilEscapeIsReleased) {
  if (!std::filesystem::exists(kMonitor)) GTEST_SKIP() << "VRLDBG.EXE not built";
  dostest::DosBoxSession dos;
  dos.CopyIn(kMonitor, "VRLDBG.EXE");
  dos.Mark("STARTED.TXT");
  dos.Add("VRLDBG");
  dos.Start();
  ASSERT_TRUE(dos.WaitForWindow(60s)) << dos.Log();
  // The program takes the keyboard 100 ms after its start, in DOSBox's
  // time. Its output goes to a file DOSBox writes only at the end, so the
  // window tells: its title names the program once it runs, and four
  // blinks of the cursor later more than 400 ms of DOSBox's time have passed.
  ASSERT_TRUE(dos.WaitForFile("STARTED.TXT", 30s));
  ASSERT_TRUE(dos.WaitForProgram("VRLDBG", 30s));
  ASSERT_TRUE(dos.WaitForScreenChanges(4, 30s)) << "the cursor does not blink";
  dos.Key("a");
  dos.Key("Right");
  dos.Key("KP_Enter");
  dos.Key("Escape");
  auto r = dos.Finish(20s);
  ASSERT_EQ(r.size(), 1u);
  const std::string expected = std::string(kHeader) +
                               "# Scan  0x1E (30)\r\n+ Make  31\r\n\r\n"
                               "# Scan  0x9E (158)\r\n- Break 31\r\n\r\n"
                               "# Scan  0xE0 (224)\r\n# Scan  0x4D (77)\r\n+ Make  89\r\n\r\n"
                               "# Scan  0xE0 (224)\r\n# Scan  0xCD (205)\r\n- Break 89\r\n\r\n"
                               "# Scan  0xE0 (224)\r\n# Scan  0x1C (28)\r\n+ Make  108\r\n\r\n"
                               "# Scan  0xE0 (224)\r\n# Scan  0x9C (156)\r\n- Break 108\r\n\r\n"
                               "# Scan  0x01 (1)\r\n+ Make  110\r\n\r\n"
                               "# Scan  0x81 (129)\r\n- Break 110\r\n\r\n";
  EXPECT_EQ(r[0].output, expected);
  EXPECT_EQ(r[0].exitCode, 0);
}

}  // namespace
