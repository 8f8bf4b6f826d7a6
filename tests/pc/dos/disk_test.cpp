// The DOS floppy VORREL.IMG in DOSBox, mounted as drive A: the programs run
// from it as a DOS user runs them from the disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/pc/dos/dosbox_session.h"
#include "tests/script/script_fixture.h"
#include "tests/support/screen_picture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kImage = fs::path(VRL_DOS_DIR) / "VORREL.IMG";
const fs::path kAssets = fs::path(VRL_BINARY_DIR) / "assets";
constexpr uint8_t kExitCode = 0x46;
constexpr int kTimedOut = 3;

class DosDiskInDosBox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kImage)) GTEST_SKIP() << "VORREL.IMG not built";
    dos.CopyIn(kImage, "VORREL.IMG");
    dos.Batch("imgmount a C:\\VORREL.IMG -t floppy");
  }
  dostest::DosBoxSession dos;
};

// The help page passes the processor check first; the sample script is
// opened from A: and waits for the unit's echo, which DOSBox's keyboard
// never sends (it answers 0xFA).
TEST_F(DosDiskInDosBox, ScriptRunnerFromDriveAShowsItsHelpAndRunsTheSample) {
  dos.Add("A:\\VRLSCR.EXE /?");
  dos.Add("A:\\VRLSCR.EXE A:\\SAMPLE.SCR");
  auto r = dos.Run();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].output, scripttest::kHelpPage);
  EXPECT_EQ(r[0].exitCode, 1);
  EXPECT_EQ(r[1].output, scripttest::kBanner + "-> 0xC2\r\n<- 0xFA\r\nTimed out trying to get: 0xC2\r\n");
  EXPECT_EQ(r[1].exitCode, kTimedOut);
}

TEST_F(DosDiskInDosBox, ConfiguratorFromDriveAEndsThroughExit) {
  const testsupport::ScreenAssets assets = testsupport::AssetsIn(kAssets.string());
  ASSERT_TRUE(assets.Valid()) << "painted assets missing in " << kAssets;
  int x = 0, y = 0;
  ASSERT_TRUE(assets.Find(kExitCode, x, y));
  dos.Mark("STARTED.TXT");
  dos.Add("A:\\VRLGUI.EXE");
  dos.Start();
  ASSERT_TRUE(dos.WaitForWindow(60s)) << dos.Log();
  ASSERT_TRUE(dos.WaitForFile("STARTED.TXT", 30s));
  auto shown = [&](const testsupport::ScreenPicture& p) {
    return testsupport::ShowsMainScreenBesidesPointer(p, assets);
  };
  ASSERT_TRUE(shown(dos.GrabUntil(shown, 60s))) << "no main screen in DOSBox";
  dos.Click(2 * x + 1, 2 * y + 1);
  auto r = dos.Finish(60s);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].exitCode, 0) << r[0].output;
  EXPECT_EQ(r[0].output, "");
}

}  // namespace
