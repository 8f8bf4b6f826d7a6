// The DOS floppy VORREL.IMG in DOSBox, mounted as drive A: the programs run
// from it as a DOS user runs them from the disk; and booted, with DOSBox's
// BIOS under the disk's own system.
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

// DOSBox's boot command starts the disk's boot sector on DOSBox's BIOS. The
// menu is text that a read of the window cannot tell apart, so what shows it
// came up is what it does: the key 1 starts VRLGUI, loaded by the disk's
// system, whose main screen then shows. Keys typed before the menu reads
// wait in the BIOS's buffer.
TEST(DosDiskBootedInDosBox, MenuStartsTheConfigurator) {
  if (!fs::exists(kImage)) GTEST_SKIP() << "VORREL.IMG not built";
  const testsupport::ScreenAssets assets = testsupport::AssetsIn(kAssets.string());
  ASSERT_TRUE(assets.Valid()) << "painted assets missing in " << kAssets;
  dostest::DosBoxSession dos;
  dos.CopyIn(kImage, "VORREL.IMG");
  dos.Mark("BOOTING.TXT");
  dos.Batch("boot VORREL.IMG");
  dos.Start();
  ASSERT_TRUE(dos.WaitForWindow(60s)) << dos.Log();
  ASSERT_TRUE(dos.WaitForFile("BOOTING.TXT", 30s));
  auto shown = [&](const testsupport::ScreenPicture& p) {
    return testsupport::ShowsMainScreenBesidesPointer(p, assets);
  };
  bool started = false;
  for (int tries = 0; tries < 6 && !started; ++tries) {
    dos.Key("1");
    started = shown(dos.GrabUntil(shown, 10s));
  }
  EXPECT_TRUE(started) << "no main screen after the menu's key 1\n" << dos.Log();
}

}  // namespace
