// A program ended from outside leaves DOS in text mode: each forced end of
// the DOS platform (the BIOS's Ctrl-Break call, DOS's Ctrl-C exit, a divide
// error), met in the configurator's mode 0x13, puts the screen back into
// text mode before the exit chain runs, so the chain and the DOS prompt
// after it are readable. The probe's exit step reports the mode it finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/pc/dos/dosbox_session.h"

namespace {

namespace fs = std::filesystem;
const fs::path kProbe = fs::path(VRL_DOS_DIR) / "VRLPROBE.EXE";

TEST(ForcedEnd, EveryForcedEndInGraphicsModeLeavesTextMode) {
  if (!fs::exists(kProbe)) GTEST_SKIP() << "VRLPROBE.EXE not built";
  struct Case {
    const char* how;
    int code;
  };
  const Case cases[] = {{"BIOSBREAK", 255}, {"DOSBREAK", 255}, {"DIVIDE", 200}};
  dostest::DosBoxSession dos;
  dos.CopyIn(kProbe, "VRLPROBE.EXE");
  for (const Case& c : cases) dos.Add(std::string("VRLPROBE GRAPHICS ") + c.how);
  auto results = dos.Run();
  ASSERT_EQ(results.size(), std::size(cases));
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].exitCode, cases[i].code) << cases[i].how;
    EXPECT_EQ(results[i].output, "ending in mode 13\r\nexit step in mode 0003\r\n") << cases[i].how;
  }
}

}  // namespace
