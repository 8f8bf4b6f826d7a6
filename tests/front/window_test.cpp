// The hosted configurator as its users meet it: a window on an X display
// (Xvfb), clicked and typed at with xdotool, read back through the window's
// own Ctrl+F5 captures and compared with the painted assets.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/host_io.h"
#include "tests/support/screen_layout.h"
#include "tests/support/screen_picture.h"
#include "tests/support/xvfb.h"

namespace {

using testsupport::ShellOutput;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testsupport::CellNumber;
using testsupport::kBounceNumber;
using testsupport::kGlyphHeight;
using testsupport::kGlyphWidth;
using testsupport::NumberPlace;
using testsupport::ScreenPicture;
using testsupport::ScreenPoint;

constexpr int kW = testsupport::kScreenWidth, kH = testsupport::kScreenHeight;
constexpr int kScale = 3;  // the window's default scale fits Xvfb's 1024x768

using testsupport::ReadFile;

using testsupport::BackgroundMismatches;
using testsupport::PointerBox;
using testsupport::ShowsDialogPanel;
using testsupport::ShowsNumber;

struct Assets : testsupport::ScreenAssets {
  Assets() : ScreenAssets(PALETTE_FILE, BACKGROUND_FILE, ATLAS_FILE, HOTSPOT_FILE) {}
};

// The test's X server, and a connection to it for what xdotool cannot send.
class Display {
 public:
  bool Start() {
    if (!server_.Running()) return false;
    x_ = XOpenDisplay(server_.Name().c_str());
    return x_ != nullptr;
  }
  void Stop() {
    if (x_) XCloseDisplay(x_);
    x_ = nullptr;
    server_.Stop();
  }
  const testsupport::Xvfb& Server() const { return server_; }
  // Takes the keyboard focus away from every window, as switching to another
  // program does.
  void Unfocus() {
    XSetInputFocus(x_, None, RevertToNone, CurrentTime);
    XFlush(x_);
  }
  // What a window manager's close button sends: WM_DELETE_WINDOW.
  void Close(unsigned long window) { testsupport::SendCloseRequest(x_, window); }

 private:
  testsupport::Xvfb server_;
  ::Display* x_ = nullptr;
};

Display* display = nullptr;

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool")) return;
    display = new Display;
    if (!display->Start()) {
      delete display;
      display = nullptr;
    }
  }
  static void TearDownTestSuite() {
    if (display) display->Stop();
    delete display;
    display = nullptr;
  }

  void SetUp() override {
    if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    ASSERT_NE(display, nullptr) << "Xvfb did not start";
    ASSERT_TRUE(assets.Valid()) << "painted assets missing";
    char t[] = "/tmp/vrl_window_XXXXXX";
    dir = mkdtemp(t);
  }

  void TearDown() override {
    program.reset();
    if (!dir.empty() && !HasFailure()) ShellOutput("rm -rf '" + dir + "'");
    else if (!dir.empty()) fprintf(stderr, "captures kept in %s\n", dir.c_str());
  }

  std::string Xdo(const std::string& args) { return testsupport::Xdotool(display->Server(), args); }

  void Start(const char* option = nullptr) {
    testsupport::ChildOptions o;
    o.program = VRLGUI_PATH;
    o.argv0 = "VRLGUI";
    if (option) o.args.push_back(option);
    o.dir = dir;
    o.env = {"DISPLAY=" + display->Server().Name(), "VORREL_LINE"};
    o.outputFile = "stdout.txt";
    auto until = Clock::now() + std::chrono::seconds(20);
    // On a starved host Xvfb now and then turns a new client away while it
    // still serves the others; the program then ends as it should without a
    // display ("no display could be opened"), and is started once more.
    for (int attempt = 0; window == 0 && Clock::now() < until; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(milliseconds(1000));
      program = std::make_unique<testsupport::Child>(o);
      while (Clock::now() < until && window == 0 && program->Running()) {
        std::string found = Xdo("search --name '^VRLGUI$'");
        if (!found.empty()) window = std::stoul(found);
        else std::this_thread::sleep_for(milliseconds(100));
      }
      if (window == 0)
        fprintf(stderr, "VRLGUI showed no window: %s\n", ShellOutput("cat '" + dir + "/stdout.txt'").c_str());
    }
    ASSERT_NE(window, 0u) << "no window named VRLGUI: " << ShellOutput("cat '" + dir + "/stdout.txt'");
    // Keys go to the window with the focus; the capture key is one of them.
    until = Clock::now() + std::chrono::seconds(10);
    do {
      Xdo("windowfocus " + std::to_string(window));
      if (Xdo("getwindowfocus").find(std::to_string(window)) == 0) return;
      std::this_thread::sleep_for(milliseconds(100));
    } while (Clock::now() < until);
    FAIL() << "the window never got the keyboard focus";
  }

  // Picture coordinates to the middle of the window pixels that show them.
  void MoveTo(int x, int y) {
    int wy = aspect ? (y * 240 + 120) * kScale / 200 : y * kScale + 1;
    Xdo("mousemove --window " + std::to_string(window) + " " + std::to_string(x * kScale + 1) + " " +
        std::to_string(wy));
    pointer = {x, y};
  }
  // The program acts on the release, where the pointer is then: it stays
  // there until the test has seen what the click did.
  void Click(int x, int y, int button = 1) {
    MoveTo(x, y);
    Xdo("mousedown " + std::to_string(button));
    std::this_thread::sleep_for(milliseconds(80));
    Xdo("mouseup " + std::to_string(button));
  }
  void ClickCode(uint8_t code, int button = 1) {
    int x = 0, y = 0;
    ASSERT_TRUE(assets.Find(code, x, y)) << "no hot spot " << int(code);
    Click(x, y, button);
  }
  void Key(const std::string& key) { Xdo("key " + key); }

  // Ctrl+F5, then the new capture, decoded by ImageMagick. The capture is
  // screen memory: no pointer in it.
  ScreenPicture Capture() {
    Key("ctrl+F5");
    ScreenPicture p = testsupport::NewCapture(dir, captures, std::chrono::seconds(10));
    if (p.Valid()) {
      EXPECT_EQ(ShellOutput("identify -format '%wx%h' '" + captures.back() + "'"), "320x200");
      lastCapture = captures.back().substr(dir.size() + 1);
    }
    return p;
  }

  // Captures until one shows what is wanted, for at most the given time.
  ScreenPicture CaptureUntil(const std::function<bool(const ScreenPicture&)>& wanted, int seconds = 20) {
    auto until = Clock::now() + std::chrono::seconds(seconds);
    ScreenPicture p;
    do {
      p = Capture();
      if (p.Valid() && wanted(p)) return p;
      std::this_thread::sleep_for(milliseconds(100));
    } while (Clock::now() < until);
    return p;
  }

  ScreenPicture WaitMainScreen() {
    return CaptureUntil([&](const ScreenPicture& p) { return BackgroundMismatches(p, assets) == 0; });
  }

  // The key prompt, as the window shows it: read from the X server, so no
  // key reaches the prompt (Ctrl+F5 at the prompt is tested in
  // window_ends_test.cpp).
  bool WaitPrompt() {
    ScreenPicture p = testsupport::GrabUntil(
        display->Server(), window, [&](const ScreenPicture& p) { return ShowsDialogPanel(p, assets, pointer); });
    return p.Valid() && ShowsDialogPanel(p, assets, pointer);
  }

  // The program's exit code, -1 when it has not ended within the time.
  int WaitEnd(int seconds) { return program->Wait(std::chrono::seconds(seconds)); }

  std::vector<std::string> ConfigLines() {
    std::vector<uint8_t> bytes = ReadFile(dir + "/VRLGUI.CFG");
    std::vector<std::string> lines;
    std::string text(bytes.begin(), bytes.end());
    size_t at = 0, end;
    while ((end = text.find("\r\n", at)) != std::string::npos) {
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    EXPECT_EQ(at, text.size()) << "text after the last CR LF";
    return lines;
  }

  Assets assets;
  bool aspect = false;  // the window shows 200 lines as 240
  PointerBox pointer;   // where the test last put it
  std::vector<std::string> captures;
  std::string lastCapture;
  std::string dir;
  std::unique_ptr<testsupport::Child> program;
  unsigned long window = 0;
};

TEST_F(WindowTest, MainScreenShowsTheBackgroundAndTheDefaultBounce) {
  Start();
  ScreenPicture p = WaitMainScreen();
  ASSERT_TRUE(p.Valid()) << "no capture";
  EXPECT_EQ(BackgroundMismatches(p, assets), 0);
  // Without a settings file the defaults stand; every button shows a number,
  // so its box is not plain background.
  int plain = 0;
  for (int b = 1; b <= 64; b++) {
    NumberPlace box = CellNumber(b);
    bool same = true;
    for (int y = box.top; y < box.top + kGlyphHeight; y++)
      for (int x = box.right - kGlyphWidth; x < box.right; x++) same = same && p.At(x, y) == assets.Background(x, y);
    plain += same;
  }
  EXPECT_EQ(plain, 0);
}

// A click, the key it asks for (if any), the number the main screen then
// shows, and the settings file once the program has ended by the Exit
// button or by closing its window.
enum class End { ExitButton, CloseWindow };

struct ClickCase {
  const char* name;
  bool aspect;         // --aspect: 4:3, and the clicks still land on their cells
  uint8_t code;        // the hot spot clicked
  const char* key;     // xdotool's name of the key typed at the prompt; nullptr: none
  NumberPlace number;  // where the result shows
  const char* digits;
  End end;
  size_t line;  // the settings file's line that holds it
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class WindowClicks : public WindowTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(WindowClicks, ShowTheirResultAndSaveIt) {
  const ClickCase& c = GetParam();
  aspect = c.aspect;
  Start(c.aspect ? "--aspect" : nullptr);
  if (c.aspect) {
    EXPECT_NE(Xdo("getwindowgeometry " + std::to_string(window)).find("960x720"), std::string::npos);
  }
  ASSERT_TRUE(WaitMainScreen().Valid());  // captures stay 320x200 in either shape
  ClickCode(c.code);
  if (c.key != nullptr) {
    ASSERT_TRUE(WaitPrompt()) << "no key prompt after the click";
    Key(c.key);
  }
  ScreenPicture p = CaptureUntil([&](const ScreenPicture& p) {
    return BackgroundMismatches(p, assets) == 0 && ShowsNumber(p, assets, c.number, c.digits);
  });
  ASSERT_TRUE(p.Valid());
  EXPECT_TRUE(ShowsNumber(p, assets, c.number, c.digits)) << "want " << c.digits;

  auto ending = Clock::now();
  if (c.end == End::ExitButton) {
    ClickCode(0x46);
  } else {
    display->Close(window);
  }
  EXPECT_EQ(WaitEnd(30), 0);
  auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - ending).count();
  printf("program ended %lld ms after the %s\n", (long long)took, c.end == End::ExitButton ? "Exit click" : "close");
  std::vector<std::string> lines = ConfigLines();
  ASSERT_EQ(lines.size(), 65u);
  EXPECT_EQ(lines[c.line], c.digits);
}

// Keypad Enter (E0 1C) and Home (E0 47) come through with their prefixes.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowClicks,
    ::testing::Values(
        ClickCase{"F1OnButton1", false, 1, "F1", CellNumber(1), "112", End::ExitButton, 0},
        ClickCase{"KeypadEnterOnButton2", false, 2, "KP_Enter", CellNumber(2), "108", End::CloseWindow, 1},
        ClickCase{"HomeOnButton3", false, 3, "Home", CellNumber(3), "80", End::ExitButton, 2},
        ClickCase{"AspectF1OnButton64", true, 64, "F1", CellNumber(64), "112", End::CloseWindow, 63},
        ClickCase{"BounceUpBy1ThenExit", false, 0x43, nullptr, kBounceNumber, "11", End::ExitButton, 64},
        ClickCase{"BounceUpBy10ThenClose", false, 0x44, nullptr, kBounceNumber, "20", End::CloseWindow, 64}),
    [](const auto& info) { return std::string(info.param.name); });

// A key still down when the window loses the focus is let go on the PC at
// once (SDL sends its key-up as the focus leaves). The window is closed while
// still unfocused, so only that release can have stored the key.
TEST_F(WindowTest, AKeyHeldWhileTheFocusGoesIsReleasedAndStored) {
  Start();
  ASSERT_TRUE(WaitMainScreen().Valid());
  ClickCode(4);
  ASSERT_TRUE(WaitPrompt()) << "no key prompt after the click";
  // xdotool ends once the server has taken the key down, so the window has
  // its make before the focus goes.
  Xdo("keydown F1");
  display->Unfocus();
  MoveTo(testsupport::kOffEveryButton.x, testsupport::kOffEveryButton.y);  // off the number read back
  ScreenPicture p = testsupport::GrabUntil(display->Server(), window, [&](const ScreenPicture& p) {
    return BackgroundMismatches(p, assets, pointer) == 0 && ShowsNumber(p, assets, CellNumber(4), "112", pointer);
  });
  EXPECT_TRUE(ShowsNumber(p, assets, CellNumber(4), "112", pointer)) << "F1 let go as the focus left";
  display->Close(window);
  EXPECT_EQ(WaitEnd(30), 0);
  Xdo("keyup F1");
  std::vector<std::string> lines = ConfigLines();
  ASSERT_EQ(lines.size(), 65u) << "no key stored, so nothing saved";
  EXPECT_EQ(lines[3], "112") << "F1 on button 4";
}

TEST_F(WindowTest, ARightClickShowsADialogAndAClickTakesItAway) {
  Start();
  ASSERT_TRUE(WaitMainScreen().Valid());
  ClickCode(5, 3);  // xdotool's button 3 is the right button
  ScreenPicture p = CaptureUntil([&](const ScreenPicture& p) { return ShowsDialogPanel(p, assets); });
  EXPECT_TRUE(ShowsDialogPanel(p, assets));
  Click(160, 120);
  p = WaitMainScreen();
  EXPECT_EQ(BackgroundMismatches(p, assets), 0);
}

TEST_F(WindowTest, CapturesNeverReplaceAnEarlierOne) {
  Start();
  ASSERT_TRUE(WaitMainScreen().Valid());
  ASSERT_FALSE(lastCapture.empty());
  // The next free number is taken; a file standing at the one after it stays.
  int last = std::stoi(lastCapture.substr(7, 3));
  char earlier[32];
  snprintf(earlier, sizeof earlier, "vrlgui_%03d.png", last + 2);
  std::ofstream(dir + "/" + earlier) << "an earlier file";
  captures.push_back(dir + "/" + earlier);
  ASSERT_TRUE(Capture().Valid());
  std::string first = lastCapture;
  ASSERT_TRUE(Capture().Valid());
  char want1[32], want2[32];
  snprintf(want1, sizeof want1, "vrlgui_%03d.png", last + 1);
  snprintf(want2, sizeof want2, "vrlgui_%03d.png", last + 3);
  EXPECT_EQ(first, want1);
  EXPECT_EQ(lastCapture, want2);
  std::vector<uint8_t> kept = ReadFile(dir + "/" + earlier);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier file");
}

// Without a display the window cannot open: the program finds no VGA, says
// so on standard output and ends with exit code 1.
TEST(WindowWithoutDisplay, ProgramReportsNoVga) {
  char t[] = "/tmp/vrl_window_XXXXXX";
  std::string dir = mkdtemp(t);
  std::string out = ShellOutput("cd '" + dir +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY -u VORREL_LINE '" VRLGUI_PATH
                                "' </dev/null 2>/dev/null; echo \"rc=$?\"");
  EXPECT_EQ(out, "This application requires a VGA-adaptor\r\nrc=1\n");
  EXPECT_NE(access((dir + "/VRLGUI.CFG").c_str(), F_OK), 0);
  ShellOutput("rm -rf '" + dir + "'");
}

}  // namespace
