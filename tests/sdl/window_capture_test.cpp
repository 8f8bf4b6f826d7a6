// The SDL windows' capture names: the first free <stem>_NNN.png in the
// folder, written without ever taking the place of what is there, a name
// taken between the look and the write passed over, and an end to trying;
// the names each window gives its captures.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "front/window.h"
#include "pc/hosted/machine.h"
#include "sdl/window_capture.h"
#include "tests/support/host_io.h"
#include "tests/support/temp_dir.h"

namespace hosted {
namespace {

const std::vector<uint8_t> kPng = {0x89, 'P', 'N', 'G', 1, 2, 3};

// What a folder holds before the capture: files by their names, "dir:" a
// folder, "taken:" a link to nothing. A link to nothing is a name that looks
// free (stat finds nothing) but cannot be made exclusively: to the writer it
// is a name another writer took between the look and the write.
using Before = std::vector<std::string>;
constexpr const char* kFolder = "dir:";
constexpr const char* kTaken = "taken:";

bool Is(const std::string& entry, const char* kind, std::string& name) {
  size_t n = strlen(kind);
  if (entry.compare(0, n, kind) != 0) return false;
  name = entry.substr(n);
  return true;
}

Before Numbered(const std::string& stem, int from, int to, Before more = {}) {
  Before names;
  for (int n = from; n < to; n++) names.push_back(CapturePath(CaptureNames{"", stem}, n));
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

void Make(const testsupport::TempDir& dir, const Before& before) {
  for (const std::string& entry : before) {
    std::string name;
    if (Is(entry, kFolder, name)) ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0) << name;
    else if (Is(entry, kTaken, name)) ASSERT_EQ(symlink((dir / ("gone_" + name)).c_str(), (dir / name).c_str()), 0);
    else ASSERT_TRUE(std::ofstream(dir / entry) << "there before") << entry;
  }
}

TEST(WindowCapture, TheFirstFreeNumberIsWrittenAndNothingThereIsReplaced) {
  struct Case {
    const char* what;
    std::string stem;
    int numbers;
    Before before;
    std::string want;  // the name written, empty: none
  } const cases[] = {
      {"an empty folder", "vrlunit", 1000, {}, "vrlunit_000.png"},
      {"after two", "vrlunit", 1000, {"vrlunit_000.png", "vrlunit_001.png"}, "vrlunit_002.png"},
      {"a gap first", "vrlgui", kCaptureNumbersAny, {"vrlgui_000.png", "vrlgui_002.png"}, "vrlgui_001.png"},
      {"other names count not", "vrlgui", kCaptureNumbersAny, {"vrlunit_000.png", "vrlgui_00.png"}, "vrlgui_000.png"},
      {"a folder of that name", "vrlunit", 1000, {"dir:vrlunit_000.png"}, "vrlunit_001.png"},
      {"taken before the write", "vrlunit", 1000, {"taken:vrlunit_000.png"}, "vrlunit_001.png"},
      {"taken, there, taken", "shot", 9, {"taken:shot_000.png", "shot_001.png", "taken:shot_002.png"}, "shot_003.png"},
      {"a thousand: no more", "vrlunit", 1000, Numbered("vrlunit", 0, 1000), ""},
      {"the last one taken", "vrlunit", 1000, Numbered("vrlunit", 0, 999, {"taken:vrlunit_999.png"}), ""},
      {"a thousand: then four digits", "vrlgui", kCaptureNumbersAny, Numbered("vrlgui", 0, 1000), "vrlgui_1000.png"},
      {"only three", "shot", 3, {"shot_000.png", "taken:shot_001.png", "taken:shot_002.png"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir("vrl_capture_");
    ASSERT_FALSE(dir.Path().empty());
    Make(dir, c.before);
    std::string path = CaptureWrite(CaptureNames{dir.Path(), c.stem, c.numbers}, kPng);
    EXPECT_EQ(path, c.want.empty() ? "" : dir / c.want);
    if (!path.empty()) {
      EXPECT_EQ(testsupport::ReadText(path), std::string(kPng.begin(), kPng.end()));
    }
    for (const std::string& entry : c.before) {
      std::string name;
      struct stat st;
      if (Is(entry, kTaken, name)) {
        EXPECT_NE(stat((dir / ("gone_" + name)).c_str(), &st), 0) << "written through " << name;
      } else if (!Is(entry, kFolder, name)) {
        EXPECT_EQ(testsupport::ReadText(dir / entry), "there before") << entry;
      }
    }
  }
}

TEST(WindowCapture, WithoutADirTheCaptureGoesToTheCurrentFolder) {
  testsupport::TempDir dir("vrl_capture_");
  ASSERT_TRUE(std::ofstream(dir / "vrlgui_000.png") << "there before");
  testsupport::CurrentDir in(dir.Path());
  ASSERT_TRUE(in.Entered());
  EXPECT_EQ(CaptureWrite(CaptureNames{"", "vrlgui", kCaptureNumbersAny}, kPng), "vrlgui_001.png");
  EXPECT_EQ(testsupport::ReadText(dir / "vrlgui_001.png"), std::string(kPng.begin(), kPng.end()));
}

TEST(WindowCapture, AFolderThatCannotBeWrittenEndsTheTrying) {
  testsupport::TempDir dir("vrl_capture_");
  // Every name looks free there and none can be made, however many numbers.
  for (int numbers : {1000, kCaptureNumbersAny})
    EXPECT_EQ(CaptureWrite(CaptureNames{dir / "missing", "vrlgui", numbers}, kPng), "") << numbers;
  EXPECT_EQ(CaptureFreeNumber(CaptureNames{dir / "missing", "vrlgui", kCaptureNumbersAny}, 5000), 5000);
}

// The configurator's window, not opened (no display needed), through its
// own Capture: the names are vrlgui_NNN.png without an end, and a name it
// cannot make is passed over. Before the names were shared, each of its
// tries looked again from vrlgui_000.png and found the same name free, so a
// link to nothing there made every capture fail.
TEST(WindowCapture, TheConfiguratorsWindowNamesItsCapturesVrlgui) {
  struct Case {
    const char* what;
    Before before;
    std::string want;
  } const cases[] = {
      {"an empty folder", {}, "vrlgui_000.png"},
      {"after two", {"vrlgui_000.png", "vrlgui_001.png"}, "vrlgui_002.png"},
      {"taken before the write", {"taken:vrlgui_000.png"}, "vrlgui_001.png"},
      {"past a thousand", Numbered("vrlgui", 0, 1000), "vrlgui_1000.png"},
  };
  auto machine = std::make_unique<Machine>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir("vrl_capture_");
    Make(dir, c.before);
    WindowOptions options;
    options.captureDir = dir.Path();
    Window window(options);
    std::string path = window.Capture(*machine);
    EXPECT_EQ(path, dir / c.want);
    // A PNG of 320x200: its header's width and height, big-endian.
    std::string png = testsupport::ReadText(dir / c.want);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x01\x40\0\0\0\xC8", 8));
  }
}

}  // namespace
}  // namespace hosted
