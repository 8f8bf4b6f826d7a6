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
#include "tests/support/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kW = 320, kH = 200;
constexpr int kScale = 3;   // the window's default scale fits Xvfb's 1024x768

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// A picture as RGB triples, 320 x 200.
struct Picture {
  std::vector<uint8_t> rgb;
  bool Valid() const { return rgb.size() == size_t(kW * kH * 3); }
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[3 * (y * kW + x)];
    return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
  }
};

// The painted assets, as the program carries them.
struct Assets {
  std::vector<uint8_t> palette, background, atlas, hotspots;
  Assets()
      : palette(ReadFile(PALETTE_FILE)),
        background(ReadFile(BACKGROUND_FILE)),
        atlas(ReadFile(ATLAS_FILE)),
        hotspots(ReadFile(HOTSPOT_FILE)) {}
  bool Valid() const {
    return palette.size() == 768 && background.size() == 64000 && atlas.size() == 64000 &&
           hotspots.size() == 64000;
  }
  // A palette index as the window shows it: 6-bit components spread to 8 bits.
  uint32_t Colour(uint8_t index) const {
    uint32_t c = 0;
    for (int i = 0; i < 3; i++) {
      uint8_t v = palette[3 * index + i];
      c = c << 8 | uint8_t((v << 2) | (v >> 4));
    }
    return c;
  }
  uint32_t Background(int x, int y) const { return Colour(background[y * kW + x]); }
  uint32_t Atlas(int x, int y) const { return Colour(atlas[y * kW + x]); }
  // A pixel of the hot-spot map holding code, near the middle of its region.
  bool Find(uint8_t code, int& x, int& y) const {
    long sx = 0, sy = 0, n = 0;
    for (int i = 0; i < 64000; i++)
      if (hotspots[i] == code) sx += i % kW, sy += i / kW, n++;
    if (!n) return false;
    long best = -1;
    for (int i = 0; i < 64000; i++) {
      if (hotspots[i] != code) continue;
      long dx = i % kW - sx / n, dy = i / kW - sy / n, d = dx * dx + dy * dy;
      if (best < 0 || d < best) best = d, x = i % kW, y = i / kW;
    }
    return true;
  }
};

// Where DrawMainScreen puts the key numbers: right edge and top of each.
struct NumberBox {
  int right, top;
};
NumberBox ButtonBox(int button) {  // 1..64
  int i = button - 1;
  return {51 + 35 * (i % 8), 32 + 13 * (i / 8)};
}
constexpr NumberBox kBounceBox{168, 145};
constexpr int kNumberWidth = 15, kGlyphW = 5, kGlyphH = 6;

bool InNumberBox(int x, int y) {
  auto in = [&](NumberBox b) { return x >= b.right - kNumberWidth && x < b.right && y >= b.top && y < b.top + kGlyphH; };
  for (int b = 1; b <= 64; b++)
    if (in(ButtonBox(b))) return true;
  return in(kBounceBox);
}

// Pixels of the main screen's background, outside the number boxes, that the
// picture does not show as painted.
int BackgroundMismatches(const Picture& p, const Assets& a) {
  int bad = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++)
      if (!InNumberBox(x, y) && p.At(x, y) != a.Background(x, y)) bad++;
  return bad;
}

// The number text drawn with its right edge at box.right, as glyph cells of the atlas.
bool ShowsNumber(const Picture& p, const Assets& a, NumberBox box, const std::string& digits) {
  int x0 = box.right - kGlyphW * int(digits.size());
  for (size_t i = 0; i < digits.size(); i++) {
    int glyph = digits[i] - '0';
    for (int dy = 0; dy < kGlyphH; dy++)
      for (int dx = 0; dx < kGlyphW; dx++)
        if (p.At(x0 + kGlyphW * int(i) + dx, box.top + dy) != a.Atlas(kGlyphW * glyph + dx, dy)) return false;
  }
  return true;
}

// The upper part of the dialog panel, above its message, as the atlas holds it.
bool ShowsDialogPanel(const Picture& p, const Assets& a) {
  for (int y = 18; y < 75; y++)
    for (int x = 18; x < 300; x++)
      if (p.At(x, y) != a.Atlas(x - 18, y - 18 + 10)) return false;
  return true;
}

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
  void Close(unsigned long window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, window, False, NoEventMask, &e);
    XFlush(x_);
  }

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
    if (!dir.empty() && !HasFailure()) Shell("rm -rf '" + dir + "'");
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
    program = std::make_unique<testsupport::Child>(o);
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
      std::string found = Xdo("search --name '^VRLGUI$'");
      if (!found.empty()) {
        window = std::stoul(found);
        break;
      }
      std::this_thread::sleep_for(milliseconds(100));
    }
    ASSERT_NE(window, 0u) << "no window named VRLGUI";
    Xdo("windowfocus " + std::to_string(window));
    std::this_thread::sleep_for(milliseconds(200));
  }

  // Picture coordinates to the middle of the window pixels that show them.
  void MoveTo(int x, int y) {
    int wy = aspect ? (y * 240 + 120) * kScale / 200 : y * kScale + 1;
    Xdo("mousemove --window " + std::to_string(window) + " " + std::to_string(x * kScale + 1) + " " +
        std::to_string(wy));
    std::this_thread::sleep_for(milliseconds(50));
  }
  void Click(int x, int y, int button = 1) {
    MoveTo(x, y);
    Xdo("mousedown " + std::to_string(button));
    std::this_thread::sleep_for(milliseconds(80));
    Xdo("mouseup " + std::to_string(button));
    std::this_thread::sleep_for(milliseconds(80));
  }
  void ClickCode(uint8_t code, int button = 1) {
    int x = 0, y = 0;
    ASSERT_TRUE(assets.Find(code, x, y)) << "no hot spot " << int(code);
    Click(x, y, button);
  }
  void Key(const std::string& key) {
    Xdo("key " + key);
    std::this_thread::sleep_for(milliseconds(80));
  }

  std::vector<std::string> CaptureFiles() {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (strncmp(e->d_name, "vrlgui_", 7) == 0) names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }

  // Ctrl+F5, then the new capture, decoded by ImageMagick.
  Picture Capture() {
    std::vector<std::string> before = CaptureFiles();
    Key("ctrl+F5");
    auto until = Clock::now() + std::chrono::seconds(5);
    Picture p;
    while (Clock::now() < until) {
      std::this_thread::sleep_for(milliseconds(100));
      for (const std::string& name : CaptureFiles()) {
        if (std::find(before.begin(), before.end(), name) != before.end()) continue;
        std::string path = dir + "/" + name;
        std::string raw = Shell("convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
        p.rgb.assign(raw.begin(), raw.end());
        if (!p.Valid()) continue;   // still being written
        EXPECT_EQ(Shell("identify -format '%wx%h' '" + path + "'"), "320x200");
        lastCapture = name;
        return p;
      }
    }
    return p;
  }

  // Captures until one shows what is wanted, for at most the given time.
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

  Picture WaitMainScreen() {
    return CaptureUntil([&](const Picture& p) { return BackgroundMismatches(p, assets) == 0; });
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
  bool aspect = false;   // the window shows 200 lines as 240
  std::string lastCapture;
  std::string dir;
  std::unique_ptr<testsupport::Child> program;
  unsigned long window = 0;
};

TEST_F(WindowTest, MainScreenShowsTheBackgroundAndTheDefaultBounce) {
  Start();
  Picture p = WaitMainScreen();
  ASSERT_TRUE(p.Valid()) << "no capture";
  EXPECT_EQ(BackgroundMismatches(p, assets), 0);
  // Without a settings file the defaults stand; every button shows a number,
  // so its box is not plain background.
  int plain = 0;
  for (int b = 1; b <= 64; b++) {
    NumberBox box = ButtonBox(b);
    bool same = true;
    for (int y = box.top; y < box.top + kGlyphH; y++)
      for (int x = box.right - kGlyphW; x < box.right; x++) same = same && p.At(x, y) == assets.Background(x, y);
    plain += same;
  }
  EXPECT_EQ(plain, 0);
}

TEST_F(WindowTest, ALeftClickOnACellAndAKeyStoreTheKey) {
  Start();
  ASSERT_TRUE(WaitMainScreen().Valid());
  ClickCode(1);
  // The prompt takes the next key released; it is only waited for, not
  // captured (Ctrl+F5 at the prompt is tested in window_ends_test.cpp).
  std::this_thread::sleep_for(milliseconds(700));
  Key("F1");
  Picture p = CaptureUntil([&](const Picture& p) {
    return BackgroundMismatches(p, assets) == 0 && ShowsNumber(p, assets, ButtonBox(1), "112");
  });
  ASSERT_TRUE(p.Valid());
  EXPECT_TRUE(ShowsNumber(p, assets, ButtonBox(1), "112")) << "F1 is key number 112";

  // Keypad Enter (E0 1C) and Home (E0 47) come through with their prefixes.
  ClickCode(2);
  std::this_thread::sleep_for(milliseconds(700));
  Key("KP_Enter");
  p = CaptureUntil([&](const Picture& p) { return ShowsNumber(p, assets, ButtonBox(2), "108"); });
  EXPECT_TRUE(ShowsNumber(p, assets, ButtonBox(2), "108")) << "keypad Enter is key number 108";
  ClickCode(3);
  std::this_thread::sleep_for(milliseconds(700));
  Key("Home");
  p = CaptureUntil([&](const Picture& p) { return ShowsNumber(p, assets, ButtonBox(3), "80"); });
  EXPECT_TRUE(ShowsNumber(p, assets, ButtonBox(3), "80")) << "Home is key number 80";
}

// A key still down when the window loses the focus is let go on the PC at
// once (SDL sends its key-up as the focus leaves). The window is closed while
// still unfocused, so only that release can have stored the key.
TEST_F(WindowTest, AKeyHeldWhileTheFocusGoesIsReleasedAndStored) {
  Start();
  ASSERT_TRUE(WaitMainScreen().Valid());
  ClickCode(4);
  std::this_thread::sleep_for(milliseconds(700));
  Xdo("keydown F1");
  std::this_thread::sleep_for(milliseconds(200));
  display->Unfocus();
  std::this_thread::sleep_for(milliseconds(300));
  display->Close(window);
  EXPECT_EQ(WaitEnd(5), 0);
  Xdo("keyup F1");
  std::vector<std::string> lines = ConfigLines();
  ASSERT_EQ(lines.size(), 65u) << "no key stored, so nothing saved";
  EXPECT_EQ(lines[3], "112") << "F1 on button 4";
}

TEST_F(WindowTest, AspectWindowIsFourByThreeAndClicksLandOnTheirCells) {
  aspect = true;
  Start("--aspect");
  EXPECT_NE(Xdo("getwindowgeometry " + std::to_string(window)).find("960x720"), std::string::npos);
  ASSERT_TRUE(WaitMainScreen().Valid());   // captures stay 320x200
  ClickCode(64);
  std::this_thread::sleep_for(milliseconds(700));
  Key("F1");
  Picture p = CaptureUntil([&](const Picture& p) { return ShowsNumber(p, assets, ButtonBox(64), "112"); });
  EXPECT_TRUE(ShowsNumber(p, assets, ButtonBox(64), "112"));
}

TEST_F(WindowTest, ARightClickShowsADialogAndAClickTakesItAway) {
  Start();
  ASSERT_TRUE(WaitMainScreen().Valid());
  ClickCode(5, 3);   // xdotool's button 3 is the right button
  Picture p = CaptureUntil([&](const Picture& p) { return ShowsDialogPanel(p, assets); });
  EXPECT_TRUE(ShowsDialogPanel(p, assets));
  Click(160, 120);
  p = WaitMainScreen();
  EXPECT_EQ(BackgroundMismatches(p, assets), 0);
}

TEST_F(WindowTest, ExitWritesTheSettingsAndEndsWithCodeZero) {
  Start();
  ASSERT_TRUE(WaitMainScreen().Valid());
  ClickCode(0x43);   // key bounce up by 1
  Picture p = CaptureUntil([&](const Picture& p) { return ShowsNumber(p, assets, kBounceBox, "11"); });
  EXPECT_TRUE(ShowsNumber(p, assets, kBounceBox, "11")) << "the default bounce 10 raised by 1";
  ClickCode(0x46);
  EXPECT_EQ(WaitEnd(10), 0);
  std::vector<std::string> lines = ConfigLines();
  ASSERT_EQ(lines.size(), 65u);
  EXPECT_EQ(lines[64], "11");
}

TEST_F(WindowTest, ClosingTheWindowEndsTheProgramWithTheSettingsSaved) {
  Start();
  ASSERT_TRUE(WaitMainScreen().Valid());
  ClickCode(0x44);   // key bounce up by 10
  Picture p = CaptureUntil([&](const Picture& p) { return ShowsNumber(p, assets, kBounceBox, "20"); });
  ASSERT_TRUE(ShowsNumber(p, assets, kBounceBox, "20"));
  auto closed = Clock::now();
  display->Close(window);
  EXPECT_EQ(WaitEnd(5), 0);
  auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - closed).count();
  printf("program ended %lld ms after the window was closed\n", (long long)took);
  std::vector<std::string> lines = ConfigLines();
  ASSERT_EQ(lines.size(), 65u);
  EXPECT_EQ(lines[64], "20");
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
  std::string out = Shell("cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u VORREL_LINE '" VRLGUI_PATH
                          "' </dev/null 2>/dev/null; echo \"rc=$?\"");
  EXPECT_EQ(out, "This application requires a VGA-adaptor\r\nrc=1\n");
  EXPECT_NE(access((dir + "/VRLGUI.CFG").c_str(), F_OK), 0);
  Shell("rm -rf '" + dir + "'");
}

}  // namespace
