// The unit panel as its users meet it: a window on an X display (Xvfb),
// clicked at with xdotool, read back through its own Ctrl+F5 captures and
// through what the PC's programs print.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_io.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"
#include "tests/support/child.h"
#include "panel/panel_picture.h"

namespace {

using testsupport::ReadText;
using testsupport::ShellOutput;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testsupport::Child;
using testsupport::ChildCommand;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// A panel capture as RGB, 640 x 360.
struct Picture {
  std::string rgb;
  bool Valid() const { return rgb.size() == size_t(unit::PanelPixels * 3); }
  uint32_t At(int x, int y) const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&rgb[3 * (y * unit::PanelWidth + x)]);
    return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
  }
};

uint32_t Colour(uint8_t index) {
  static const std::array<uint8_t, 768> palette = unit::PanelPalette();
  return uint32_t(palette[3 * index]) << 16 | palette[3 * index + 1] << 8 | palette[3 * index + 2];
}

// The pixels of a rectangle of the capture that differ from the framebuffer composed for view.
int Mismatches(const Picture& p, const unit::PanelView& view, int x0, int y0, int w, int h) {
  std::vector<uint8_t> frame(unit::PanelPixels);
  unit::PanelCompose(view, frame.data());
  int bad = 0;
  for (int y = y0; y < y0 + h; y++)
    for (int x = x0; x < x0 + w; x++)
      if (p.At(x, y) != Colour(frame[y * unit::PanelWidth + x])) bad++;
  return bad;
}

testsupport::Xvfb* display = nullptr;

class PanelWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testsupport::OnPath("Xvfb") && testsupport::OnPath("xdotool")) display = new testsupport::Xvfb;
  }
  static void TearDownTestSuite() {
    delete display;
    display = nullptr;
  }

  void SetUp() override {
    if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool") || !testsupport::OnPath("convert"))
      GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    ASSERT_TRUE(display && display->Running()) << "Xvfb did not start";
  }

  std::string Xdo(const std::string& args) { return testsupport::Xdotool(*display, args); }
  std::string Env() { return "DISPLAY=" + display->Name(); }

  unsigned long FindWindow(const std::string& name) {
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
      std::string found = Xdo("search --name '^" + name + "$'");
      if (!found.empty()) return std::stoul(found);
      std::this_thread::sleep_for(milliseconds(100));
    }
    return 0;
  }

  // The panel's window and its scale (window pixels per framebuffer pixel).
  void FindPanel() {
    panel = FindWindow("vrlunit");
    ASSERT_NE(panel, 0u) << "no window named vrlunit";
    std::string geometry = Xdo("getwindowgeometry " + std::to_string(panel));
    size_t at = geometry.find("Geometry: ");
    ASSERT_NE(at, std::string::npos) << geometry;
    scale = std::max(1, std::stoi(geometry.substr(at + 10)) / unit::PanelWidth);
  }

  void PanelClick(int button, int mouseButton) {
    int x, y;
    unit::PanelButtonOrigin(button, x, y);
    x += unit::PanelButtonWidth / 2;
    y += unit::PanelButtonHeight / 2;
    Xdo("mousemove --window " + std::to_string(panel) + " " + std::to_string(x * scale) + " " +
        std::to_string(y * scale));
    // Held well beyond the factory key bounce (10 ms), as a finger would.
    Xdo("mousedown " + std::to_string(mouseButton));
    std::this_thread::sleep_for(milliseconds(80));
    Xdo("mouseup " + std::to_string(mouseButton));
    std::this_thread::sleep_for(milliseconds(50));
  }

  std::vector<std::string> Captures() {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.Path().c_str())) {
      while (dirent* e = readdir(d))
        if (strncmp(e->d_name, "vrlunit_", 8) == 0) names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }

  // Ctrl+F5 in the panel, then the new capture decoded.
  Picture Capture() {
    std::vector<std::string> before = Captures();
    Xdo("windowfocus --sync " + std::to_string(panel));
    Xdo("key ctrl+F5");
    auto until = Clock::now() + std::chrono::seconds(5);
    Picture p;
    while (Clock::now() < until) {
      std::this_thread::sleep_for(milliseconds(100));
      for (const std::string& name : Captures()) {
        if (std::find(before.begin(), before.end(), name) != before.end()) continue;
        std::string path = dir / name;
        p.rgb = ShellOutput("convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
        if (!p.Valid()) continue;  // still being written
        EXPECT_EQ(ShellOutput("identify -format '%wx%h %[type]' '" + path + "'"), "640x360 Palette");
        lastCapture = path;
        return p;
      }
    }
    return p;
  }

  Picture CaptureUntil(const std::function<bool(const Picture&)>& wanted, int seconds = 10) {
    auto until = Clock::now() + std::chrono::seconds(seconds);
    Picture p;
    do {
      p = Capture();
      if (p.Valid() && wanted(p)) return p;
      std::this_thread::sleep_for(milliseconds(150));
    } while (Clock::now() < until);
    return p;
  }

  // vrlunit with its panel, and VRLDBG on its socket showing the codes.
  void StartUnitAndMonitor() {
    std::string socket = dir / "line";
    unitProcess = std::make_unique<Child>(ChildCommand(std::vector<std::string>{
        "/usr/bin/env", "-C", dir.Path(), Env(), VRLUNIT_PATH, socket, "--window", "--trace", dir / "trace.txt"}));
    ASSERT_TRUE(unitProcess->WaitError("serving")) << unitProcess->Error();
    unitProcess->WaitError("panel", milliseconds(0));
    ASSERT_NO_FATAL_FAILURE(FindPanel()) << "vrlunit: " << unitProcess->Error();
    monitor = std::make_unique<Child>(ChildCommand(
        std::vector<std::string>{"/usr/bin/env", "-C", dir.Path(), "VORREL_LINE=unix:" + socket, VRLDBG_PATH}));
    ASSERT_TRUE(unitProcess->WaitError("PC connected"));
    ASSERT_TRUE(monitor->WaitOutput("press Esc to Quit.")) << monitor->Output();
  }

  void TearDown() override {
    if (HasFailure() && !lastCapture.empty()) {
      std::string kept = "/tmp/vrl_panel_failed_" + std::to_string(getpid()) + ".png";
      ShellOutput("cp '" + lastCapture + "' '" + kept + "'");
      fprintf(stderr, "last capture kept as %s\n", kept.c_str());
    }
  }

  testsupport::TempDir dir;
  std::string lastCapture;
  std::unique_ptr<Child> unitProcess, monitor;
  unsigned long panel = 0;
  int scale = 1;
};

// Button 5 holds key 58 (LEFT CONTROL, scan code 0x1D) from the factory.
TEST_F(PanelWindowTest, AClickOnButtonFiveShowsItsMakeAndBreakInVrldbg) {
  ASSERT_NO_FATAL_FAILURE(StartUnitAndMonitor());
  // The monitor takes the line a little after its banner; until then the
  // BIOS has the keys. Click until it shows them.
  bool seen = false;
  for (int i = 0; i < 20 && !seen; ++i) {
    PanelClick(5, 1);
    seen = monitor->WaitOutput("+ Make  58", milliseconds(400));
  }
  ASSERT_TRUE(seen) << monitor->Output();
  EXPECT_TRUE(monitor->WaitOutput("# Scan  0x9D (157)\r\n- Break 58\r\n")) << monitor->Output();
  std::string trace = ReadText(dir / "trace.txt");
  EXPECT_NE(trace.find("UNIT>PC 1D make LEFT CONTROL\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("UNIT>PC 9D break LEFT CONTROL\n"), std::string::npos) << trace;
}

// The unit has no typematic: a latched button gives one make, and its break
// only when the second right click lets it go. Button 6 holds key 60 (LEFT ALT).
TEST_F(PanelWindowTest, ALatchedButtonRepeatsNoMakeUntilReleased) {
  ASSERT_NO_FATAL_FAILURE(StartUnitAndMonitor());
  bool seen = false;
  for (int i = 0; i < 20 && !seen; ++i) {
    PanelClick(5, 1);
    seen = monitor->WaitOutput("- Break 58", milliseconds(400));
  }
  ASSERT_TRUE(seen) << monitor->Output();

  PanelClick(6, 3);  // xdotool's button 3 is the right button
  ASSERT_TRUE(monitor->WaitOutput("+ Make  60")) << monitor->Output();
  const size_t afterMake = monitor->Output().find("+ Make  60") + 1;
  int bx, by;
  unit::PanelButtonOrigin(6, bx, by);
  Picture p = Capture();
  ASSERT_TRUE(p.Valid());
  EXPECT_EQ(p.At(bx + 20, by + unit::PanelButtonHeight - 3), Colour(unit::PanelLitFace)) << "lit while latched";
  EXPECT_EQ(p.At(bx + unit::PanelButtonWidth - 4, by + unit::PanelButtonHeight - 4), Colour(unit::PanelLatchMark));
  // Held past a keyboard's longest typematic delay (1 s) and its first
  // repeat: a repeated make fails at once.
  EXPECT_FALSE(monitor->WaitOutput("+ Make  60", milliseconds(1500), afterMake)) << monitor->Output();
  // The line keeps the order of its bytes: once another button's make and
  // break have reached the monitor, so has everything the latch sent.
  const size_t beforeMarker = monitor->Output().size();
  PanelClick(5, 1);
  ASSERT_TRUE(monitor->WaitOutput("- Break 58", std::chrono::seconds(5), beforeMarker))
      << "button 5's click never reached the monitor:\n"
      << monitor->Output();
  EXPECT_EQ(Count(monitor->Output(), "+ Make  60"), 1u) << monitor->Output();
  EXPECT_EQ(Count(monitor->Output(), "- Break 60"), 0u) << monitor->Output();

  PanelClick(6, 3);
  EXPECT_TRUE(monitor->WaitOutput("- Break 60")) << monitor->Output();
  EXPECT_EQ(Count(monitor->Output(), "+ Make  60"), 1u) << monitor->Output();
}

// VRLGUI with the unit in its own process: a new key for button 1 and a key
// bounce one higher, programmed, show on the panel at once.
TEST_F(PanelWindowTest, ProgrammingFromVrlguiChangesTheLabels) {
  std::ifstream in(HOTSPOT_FILE, std::ios::binary);
  std::string hotspots((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(hotspots.size(), 64000u);
  auto centre = [&](uint8_t code, int& x, int& y) {
    long sx = 0, sy = 0, n = 0;
    for (int i = 0; i < 64000; i++)
      if (uint8_t(hotspots[i]) == code) sx += i % 320, sy += i / 320, n++;
    x = n ? int(sx / n) : 0;
    y = n ? int(sy / n) : 0;
    return n > 0 && uint8_t(hotspots[y * 320 + x]) == code;
  };

  auto gui = std::make_unique<Child>(ChildCommand(std::vector<std::string>{
      "/usr/bin/env", "-C", dir.Path(), "-u", "VORREL_LINE", Env(), VRLGUI_PATH, "--unit-panel"}));
  unsigned long window = FindWindow("VRLGUI");
  ASSERT_NE(window, 0u) << gui->Error();
  ASSERT_NO_FATAL_FAILURE(FindPanel());
  // The panel out of the way of the configurator's picture (partly off the
  // screen: its captures come from its framebuffer all the same).
  Xdo("windowmove " + std::to_string(panel) + " 0 620");
  Xdo("windowmove " + std::to_string(window) + " 0 0");
  std::string geometry = Xdo("getwindowgeometry " + std::to_string(window));
  int guiScale = std::max(1, std::stoi(geometry.substr(geometry.find("Geometry: ") + 10)) / 320);
  auto click = [&](uint8_t code) {
    int x = 0, y = 0;
    ASSERT_TRUE(centre(code, x, y)) << "no hot spot " << int(code);
    Xdo("windowraise " + std::to_string(window));
    Xdo("windowfocus --sync " + std::to_string(window));
    Xdo("mousemove --window " + std::to_string(window) + " " + std::to_string(x * guiScale + 1) + " " +
        std::to_string(y * guiScale + 1));
    std::this_thread::sleep_for(milliseconds(50));
    Xdo("mousedown 1");
    std::this_thread::sleep_for(milliseconds(80));
    Xdo("mouseup 1");
    std::this_thread::sleep_for(milliseconds(300));
  };

  unit::PanelView factory;
  factory.settings = unit::FactorySettings();
  Picture before = CaptureUntil([&](const Picture& p) {
    return Mismatches(p, factory, unit::PanelGridX, unit::PanelGridY, 8 * unit::PanelCellWidth,
                      8 * unit::PanelCellHeight) == 0;
  });
  ASSERT_TRUE(before.Valid());

  // The configurator's main screen is up once its own capture shows a picture.
  bool mainScreen = false;
  for (auto until = Clock::now() + std::chrono::seconds(10); !mainScreen && Clock::now() < until;) {
    Xdo("windowfocus --sync " + std::to_string(window));
    Xdo("key ctrl+F5");
    std::this_thread::sleep_for(milliseconds(300));
    std::string mean = ShellOutput("cd '" + dir.Path() +
                                   "' && for f in vrlgui_*.png; do convert \"$f\" -format '%[fx:mean]\\n' info:; done "
                                   "2>/dev/null | sort -n | tail -1");
    mainScreen = !mean.empty() && atof(mean.c_str()) > 0.05;
  }
  ASSERT_TRUE(mainScreen) << "VRLGUI's main screen never came";
  click(1);
  std::this_thread::sleep_for(milliseconds(700));
  Xdo("key F1");  // key number 112
  std::this_thread::sleep_for(milliseconds(300));
  click(0x43);  // key bounce up by one: 11
  click(0x45);  // program

  unit::PanelView programmed = factory;
  programmed.settings.keys[0] = 112;
  programmed.settings.keyBounce = 11;
  programmed.exchange = {unit::ExchangeReport::Kind::Programmed, unit::ProgrammingRunBytes};
  Picture after = CaptureUntil([&](const Picture& p) {
    return Mismatches(p, programmed, 0, 0, unit::PanelGridX + 8 * unit::PanelCellWidth, unit::PanelHeight) == 0;
  });
  ASSERT_TRUE(after.Valid());
  EXPECT_EQ(Mismatches(after, programmed, 0, 0, unit::PanelGridX + 8 * unit::PanelCellWidth, unit::PanelHeight), 0)
      << "button 1 labelled F1 112, the key bounce 11 ms, the run programmed 68 of 68";
}

}  // namespace

namespace {

// A window's place on the screen as xdotool reads it (no window manager
// under Xvfb: the place is the window's own).
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Overlaps(const Rect& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
  bool Inside(int screenWidth, int screenHeight) const {
    return x >= 0 && y >= 0 && x + width <= screenWidth && y + height <= screenHeight;
  }
};

bool ReadRect(const std::string& geometry, Rect& r) {
  size_t at = geometry.find("Position: "), size = geometry.find("Geometry: ");
  if (at == std::string::npos || size == std::string::npos) return false;
  return sscanf(geometry.c_str() + at, "Position: %d,%d", &r.x, &r.y) == 2 &&
         sscanf(geometry.c_str() + size, "Geometry: %dx%d", &r.width, &r.height) == 2;
}

}  // namespace

// VRLGUI --unit-panel on the 1024x768 screen: the panel opens beside the
// configurator where both fit side by side, else below it, lowering the
// configurator's scale only as far as that needs; neither covers the other,
// both are whole on the screen and keep their titles.
TEST_F(PanelWindowTest, TheUnitPanelOpensBesideTheConfiguratorNotOverIt) {
  struct Case {
    const char* option;
    int guiWidth, guiHeight;  // the configurator's window
    bool beside;
  };
  const Case cases[] = {
      {"--scale=3", 640, 400, false},  // 960x600 leaves no room for 640x360 beside or below; at 2 it fits below
      {"--scale=1", 320, 200, true},
      {"--aspect", 320, 240, true},  // 4:3 at 2 is 640x480: 360 more do not fit below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    auto gui = std::make_unique<Child>(ChildCommand(std::vector<std::string>{
        "/usr/bin/env", "-C", dir.Path(), "-u", "VORREL_LINE", Env(), VRLGUI_PATH, "--unit-panel", c.option}));
    unsigned long window = FindWindow("VRLGUI");
    ASSERT_NE(window, 0u) << "no window named VRLGUI: " << gui->Error();
    ASSERT_NO_FATAL_FAILURE(FindPanel());
    // Both are in place once the configurator's window has its size.
    Rect g, p;
    for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;) {
      ASSERT_TRUE(ReadRect(Xdo("getwindowgeometry " + std::to_string(window)), g));
      ASSERT_TRUE(ReadRect(Xdo("getwindowgeometry " + std::to_string(panel)), p));
      if (g.width == c.guiWidth && g.height == c.guiHeight) break;
      std::this_thread::sleep_for(milliseconds(50));
    }
    std::string where = "VRLGUI at " + std::to_string(g.x) + "," + std::to_string(g.y) + " " + std::to_string(g.width) +
                        "x" + std::to_string(g.height) + ", vrlunit at " + std::to_string(p.x) + "," +
                        std::to_string(p.y) + " " + std::to_string(p.width) + "x" + std::to_string(p.height);
    EXPECT_EQ(g.width, c.guiWidth) << where;
    EXPECT_EQ(g.height, c.guiHeight) << where;
    EXPECT_EQ(p.width, unit::PanelWidth) << where;
    EXPECT_EQ(p.height, unit::PanelHeight) << where;
    EXPECT_FALSE(g.Overlaps(p)) << where;
    EXPECT_TRUE(g.Inside(1024, 768)) << where;
    EXPECT_TRUE(p.Inside(1024, 768)) << where;
    if (c.beside) EXPECT_GE(p.x, g.x + g.width) << "beside: " << where;
    else EXPECT_GE(p.y, g.y + g.height) << "below: " << where;
    // The titles are the windows' own.
    EXPECT_EQ(Xdo("getwindowname " + std::to_string(window)), "VRLGUI\n");
    EXPECT_EQ(Xdo("getwindowname " + std::to_string(panel)), "vrlunit\n");
    gui.reset();
    // The next case finds its own windows, not these going away.
    for (auto until = Clock::now() + std::chrono::seconds(5);
         Clock::now() < until && !Xdo("search --name '^vrlunit$'").empty();)
      std::this_thread::sleep_for(milliseconds(50));
  }
}
