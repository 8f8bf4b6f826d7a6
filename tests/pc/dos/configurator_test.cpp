// VRLGUI.EXE in DOSBox under Xvfb, held against the hosted build of the same
// program: the same screens pixel for pixel (DOSBox draws its mouse pointer
// into the picture, so one pointer-sized box may differ) and the same
// settings file after the same clicks and keys.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/pc/dos/dosbox_session.h"
#include "tests/support/child.h"
#include "tests/support/screen_layout.h"
#include "tests/support/screen_picture.h"
#include "tests/support/unix_listener.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::PointerBox;
using testsupport::ScreenPicture;

const fs::path kDosProgram = fs::path(VRL_DOS_DIR) / "VRLGUI.EXE";
const fs::path kHostedProgram = fs::path(VRL_BINARY_DIR) / "bin" / "VRLGUI";
const fs::path kAssets = fs::path(VRL_BINARY_DIR) / "assets";

constexpr int kHostedScale = 3;  // the hosted window's default scale
constexpr uint8_t kProgramCode = 0x45;
constexpr uint8_t kExitCode = 0x46;
// Where the pointer goes while a picture is read: the bottom right corner,
// where it hides the least.
constexpr PointerBox kPointerInCorner{310, 190};

const testsupport::ScreenAssets& Assets() {
  static const testsupport::ScreenAssets assets = testsupport::AssetsIn(kAssets.string());
  return assets;
}

// DOSBox draws its mouse pointer into the picture, so one pointer-sized box
// may differ; true when there is no larger difference.
bool SameBesidesPointer(const ScreenPicture& a, const ScreenPicture& b, std::string& why) {
  if (!a.Valid() || !b.Valid()) {
    why = "pictures missing";
    return false;
  }
  testsupport::PixelBox box = testsupport::Differences(a, b);
  why = box.Text();
  return box.Within(PointerBox::kSize);
}

bool ShowsMainScreen(const ScreenPicture& p) { return testsupport::ShowsMainScreenBesidesPointer(p, Assets()); }

// Keeps two pictures that should have matched, for a look afterwards.
std::string Keep(const std::string& name, const ScreenPicture& p) {
  fs::path path = fs::temp_directory_path() / ("vrl-dos-" + name + ".rgb");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
  return " (kept in " + path.string() + ")";
}

// A keyboard line that takes every byte and never answers.
class SilentLine {
 public:
  explicit SilentLine(const fs::path& path) : listener_(path.string()) {
    thread_ = std::thread([fd = listener_.Fd()] {
      int c = accept(fd, nullptr, nullptr);
      if (c < 0) return;
      char buffer[64];
      while (read(c, buffer, sizeof buffer) > 0) {
      }
      close(c);
    });
  }
  ~SilentLine() {
    listener_.Close();
    thread_.join();
  }

 private:
  testsupport::UnixListener listener_;
  std::thread thread_;
};

// The hosted program in its window on a display of its own, in a folder of
// its own (its captures and settings file land there).
class HostedRun {
 public:
  explicit HostedRun(const std::string& line = "") {
    char pattern[] = "/tmp/vrl-hosted-XXXXXX";
    dir_ = mkdtemp(pattern);
    testsupport::ChildOptions o;
    o.program = kHostedProgram.string();
    o.argv0 = "VRLGUI";
    o.dir = dir_.string();
    o.env = {"DISPLAY=" + display_.Name(), line.empty() ? "VORREL_LINE" : "VORREL_LINE=" + line};
    o.outputFile = "stdout.txt";
    program_ = std::make_unique<testsupport::Child>(o);
    auto end = std::chrono::steady_clock::now() + 20s;
    while (window_ == 0 && std::chrono::steady_clock::now() < end && program_->Running()) {
      std::string found = testsupport::Xdotool(display_, "search --name '^VRLGUI$'");
      if (!found.empty()) window_ = std::stoul(found);
      else std::this_thread::sleep_for(100ms);
    }
    // The capture key needs the focus; the window opens before its first
    // picture, so captures are taken until one shows the main screen.
    while (window_ != 0 && std::chrono::steady_clock::now() < end) {
      testsupport::Xdotool(display_, "windowfocus " + std::to_string(window_));
      if (testsupport::Xdotool(display_, "getwindowfocus").find(std::to_string(window_)) == 0) break;
      std::this_thread::sleep_for(100ms);
    }
    auto pictureEnd = std::chrono::steady_clock::now() + 30s;
    while (window_ != 0 && std::chrono::steady_clock::now() < pictureEnd) {
      ScreenPicture first = Capture();
      if (first.Valid() && testsupport::BackgroundMismatches(first, Assets()) == 0) {
        shown_ = true;
        break;
      }
    }
  }
  ~HostedRun() {
    program_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  bool Open() const { return shown_; }
  const fs::path& Dir() const { return dir_; }
  void MoveTo(int x, int y) {
    testsupport::Xdotool(display_, "mousemove --window " + std::to_string(window_) + " " +
                                       std::to_string(x * kHostedScale + 1) + " " +
                                       std::to_string(y * kHostedScale + 1));
    pointer_ = {x, y};
  }
  // The program acts on the release, where the pointer is then.
  void Click(int x, int y) {
    MoveTo(x, y);
    testsupport::Xdotool(display_, "mousedown 1");
    std::this_thread::sleep_for(100ms);
    testsupport::Xdotool(display_, "mouseup 1");
  }
  void Key(const std::string& key) { testsupport::Xdotool(display_, "key " + key); }
  ScreenPicture Capture() {
    Key("ctrl+F5");
    return testsupport::NewCapture(dir_.string(), known_);
  }
  // What the window shows now, with the pointer's box left out by the
  // predicates given it; no key goes to the program.
  ScreenPicture GrabUntil(const std::function<bool(const ScreenPicture&, PointerBox)>& wanted) {
    PointerBox pointer = pointer_;
    return testsupport::GrabUntil(display_, window_, [&](const ScreenPicture& p) { return wanted(p, pointer); });
  }
  int Wait(std::chrono::seconds limit) { return program_->Wait(limit); }

 private:
  testsupport::Xvfb display_;
  fs::path dir_;
  unsigned long window_ = 0;
  bool shown_ = false;
  PointerBox pointer_;
  std::unique_ptr<testsupport::Child> program_;
  std::vector<std::string> known_;
};

class Configurator : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDosProgram)) GTEST_SKIP() << "VRLGUI.EXE not built";
    if (!fs::exists(kHostedProgram)) GTEST_SKIP() << "hosted VRLGUI not built";
    ASSERT_TRUE(Assets().Valid()) << "painted assets missing in " << kAssets;
    for (const auto& [name, bytes] : filesBefore) dos.Write(name, bytes);
    dos.CopyIn(kDosProgram, "VRLGUI.EXE");
    dos.Mark("STARTED.TXT");
    dos.Add("VRLGUI");
    dos.Start();
    ASSERT_TRUE(dos.WaitForWindow(60s)) << dos.Log();
    ASSERT_TRUE(dos.WaitForFile("STARTED.TXT", 30s));
    ASSERT_TRUE(ShowsMainScreen(dos.GrabUntil(ShowsMainScreen, 60s))) << "no main screen in DOSBox";
    DosPointerToCorner();
  }

  // The pointer goes where it hides the least, and the picture shows it
  // there: what shows holds with only the corner left out.
  using Shows = std::function<bool(const ScreenPicture&, PointerBox)>;
  static bool MainScreen(const ScreenPicture& p, PointerBox pointer) {
    return testsupport::BackgroundMismatches(p, Assets(), pointer) == 0;
  }
  static bool Dialog(const ScreenPicture& p, PointerBox pointer) {
    return testsupport::ShowsDialogPanel(p, Assets(), pointer);
  }
  void DosPointerToCorner(const Shows& shows = MainScreen) {
    dos.MouseMove(638, 398);
    dosPointer = kPointerInCorner;
    ScreenPicture p = dos.GrabUntil([&](const ScreenPicture& p) { return shows(p, kPointerInCorner); }, 30s);
    EXPECT_TRUE(shows(p, kPointerInCorner)) << "the pointer did not move";
  }

  // Picture coordinates to DOSBox's 640x400 window. Returns the time the
  // button went up, when the program acts on the click.
  std::chrono::steady_clock::time_point DosClick(int x, int y) {
    dos.Click(2 * x + 1, 2 * y + 1);
    dosPointer = {x, y};
    return std::chrono::steady_clock::now();
  }
  std::chrono::steady_clock::time_point DosClickCode(uint8_t code) {
    int x = 0, y = 0;
    if (!Assets().Find(code, x, y)) ADD_FAILURE() << "no hot spot " << int(code);
    return DosClick(x, y);
  }
  ScreenPicture DosCapture() {
    dos.CaptureScreen();
    return testsupport::NewCapture((dos.Drive() / "CAPTURE").string(), dosKnown);
  }
  bool DosShowsDialog() {
    PointerBox pointer = dosPointer;
    ScreenPicture p =
        dos.GrabUntil([&](const ScreenPicture& p) { return testsupport::ShowsDialogPanel(p, Assets(), pointer); }, 60s);
    return testsupport::ShowsDialogPanel(p, Assets(), pointer);
  }

  // A click on button 1's cell, F1 at the key prompt, and Exit. Each step
  // waits for what the screen shows: the prompt (read from the window, since
  // in DOSBox the Control of Ctrl+F5 reaches DOS and would be the key the
  // prompt takes), then the main screen with the new number.
  void DosStoreF1InButton1AndExit() {
    int cx = 0, cy = 0, ex = 0, ey = 0;
    ASSERT_TRUE(Assets().Find(1, cx, cy));
    ASSERT_TRUE(Assets().Find(kExitCode, ex, ey));
    const testsupport::NumberPlace number = testsupport::CellNumber(1);
    DosClick(cx, cy);
    ASSERT_TRUE(DosShowsDialog()) << "no key prompt in DOSBox";
    DosPointerToCorner(Dialog);
    dos.Key("F1");
    ScreenPicture stored = dos.GrabUntil(
        [&](const ScreenPicture& p) {
          return testsupport::BackgroundMismatches(p, Assets(), kPointerInCorner) == 0 &&
                 testsupport::ShowsNumber(p, Assets(), number, "112");
        },
        60s);
    EXPECT_TRUE(testsupport::ShowsNumber(stored, Assets(), number, "112")) << "F1 is key 112";
    DosClick(ex, ey);
  }

  dostest::DosBoxSession dos;
  PointerBox dosPointer = kPointerInCorner;
  std::vector<std::string> dosKnown;
  std::vector<std::pair<std::string, std::string>> filesBefore;  // on the drive before the start
};

// Settings of 65 lines: buttons 1..64 holding the given first value, then
// 2..64, and the key bounce.
std::string SettingsText(int button1, int bounce) {
  std::string text = std::to_string(button1) + "\r\n";
  for (int b = 2; b <= 64; ++b) text += std::to_string(b) + "\r\n";
  return text + std::to_string(bounce) + "\r\n";
}

// A settings file there already, with what earlier stopped saves leave
// beside it: the new file must take its place under DOS's rename rule, which
// never replaces, by the backup name.
class ConfiguratorOverOldSettings : public Configurator {
 protected:
  void SetUp() override {
    filesBefore = {{"VRLGUI.CFG", SettingsText(1, 20)},
                   {"VRLGUI.$$$", "half a file from a stopped save"},
                   {"VRLGUI.$$B", SettingsText(9, 1)}};
    Configurator::SetUp();
  }
};

TEST_F(Configurator, MainScreenIsTheHostedBuildsPicture) {
  ScreenPicture dosPicture = DosCapture();
  HostedRun hosted;
  ASSERT_TRUE(hosted.Open());
  ScreenPicture hostedPicture = hosted.Capture();
  std::string why;
  EXPECT_TRUE(SameBesidesPointer(dosPicture, hostedPicture, why))
      << why << Keep("main-dos", dosPicture) << Keep("main-hosted", hostedPicture);
}

// DOSBox's controller answers 0xC2 with 0xFA, never with the echo, so the
// first exchange runs out after 2000 ms; the hosted build shows the same
// dialog on a line that never answers. DOSBox's clock never runs ahead of
// the host's, only behind it on a busy host: the dialog, once seen, must
// still stand 1.6 s after the click, and its end is looked for until well
// after 2 s.
TEST_F(Configurator, ProgramOnASilentLineShowsTheTimeOutAfterTwoSeconds) {
  ScreenPicture before = DosCapture();
  auto clicked = DosClickCode(kProgramCode);
  ASSERT_TRUE(DosShowsDialog()) << "no dialog while programming";
  ScreenPicture during = DosCapture();
  std::this_thread::sleep_until(clicked + 1600ms);
  ScreenPicture stillDuring = DosCapture();
  ScreenPicture after;
  std::string why;
  double endSeen = 0;
  std::this_thread::sleep_until(clicked + 2000ms);
  do {
    after = DosCapture();
    endSeen = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
  } while (endSeen < 60.0 && SameBesidesPointer(during, after, why));
  std::printf("programming dialog left %.1f s after the click (seen by capture)\n", endSeen);

  fs::path socketPath = fs::temp_directory_path() / ("vrl-silent-" + std::to_string(getpid()));
  SilentLine line(socketPath);
  HostedRun hosted("unix:" + socketPath.string());
  ASSERT_TRUE(hosted.Open());
  int x = 0, y = 0;
  ASSERT_TRUE(Assets().Find(kProgramCode, x, y));
  hosted.Click(x, y);
  // The hosted window's own timing is not what is tested here: its picture
  // is taken once it has shown the programming dialog and left it again.
  hosted.GrabUntil(
      [](const ScreenPicture& p, PointerBox pointer) { return testsupport::ShowsDialogPanel(p, Assets(), pointer); });
  ScreenPicture hostedAfter;
  auto end = std::chrono::steady_clock::now() + 60s;
  do {
    hostedAfter = hosted.Capture();
  } while (std::chrono::steady_clock::now() < end && SameBesidesPointer(during, hostedAfter, why));

  EXPECT_FALSE(SameBesidesPointer(before, during, why)) << "no dialog while programming";
  EXPECT_TRUE(SameBesidesPointer(during, stillDuring, why)) << "the wait ended before 1.6 s: " << why;
  EXPECT_FALSE(SameBesidesPointer(during, after, why)) << "the dialog did not change by 60 s";
  EXPECT_TRUE(SameBesidesPointer(after, hostedAfter, why))
      << why << Keep("timeout-dos", after) << Keep("timeout-hosted", hostedAfter);
}

// A click on button 1's cell and F1 store key 112; Exit writes the settings
// file, byte for byte what the hosted build writes after the same steps.
TEST_F(Configurator, AKeyStoredInACellIsSavedAtExitAsTheHostedBuildSavesIt) {
  int cx = 0, cy = 0, ex = 0, ey = 0;
  ASSERT_TRUE(Assets().Find(1, cx, cy));
  ASSERT_TRUE(Assets().Find(kExitCode, ex, ey));
  const testsupport::NumberPlace number = testsupport::CellNumber(1);
  DosStoreF1InButton1AndExit();
  auto results = dos.Finish(60s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].exitCode, 0);
  std::string dosFile = dos.Read("VRLGUI.CFG");

  HostedRun hosted;
  ASSERT_TRUE(hosted.Open());
  hosted.Click(cx, cy);
  ScreenPicture prompt = hosted.GrabUntil(
      [](const ScreenPicture& p, PointerBox pointer) { return testsupport::ShowsDialogPanel(p, Assets(), pointer); });
  ASSERT_TRUE(prompt.Valid()) << "the hosted window could not be read";
  hosted.MoveTo(kPointerInCorner.x, kPointerInCorner.y);
  hosted.Key("F1");
  ScreenPicture stored;
  auto end = std::chrono::steady_clock::now() + 30s;
  do {
    stored = hosted.Capture();
  } while (std::chrono::steady_clock::now() < end && !testsupport::ShowsNumber(stored, Assets(), number, "112"));
  EXPECT_TRUE(testsupport::ShowsNumber(stored, Assets(), number, "112")) << "F1 is key 112 in the hosted build";
  hosted.Click(ex, ey);
  EXPECT_EQ(hosted.Wait(60s), 0);
  std::vector<uint8_t> hostedBytes = testsupport::ReadFile((hosted.Dir() / "VRLGUI.CFG").string());
  std::string hostedFile(hostedBytes.begin(), hostedBytes.end());
  if (hostedFile.empty()) {
    ADD_FAILURE() << "the hosted build wrote no settings file" << Keep("stored-hosted", stored);
  }

  ASSERT_FALSE(dosFile.empty());
  EXPECT_EQ(dosFile.substr(0, 5), "112\r\n");
  EXPECT_EQ(dosFile, hostedFile);
}

// The settings loaded at the start, button 1 given key 112, saved at Exit
// over the old file: the whole new text under the file's name, nothing else.
TEST_F(ConfiguratorOverOldSettings, ExitSavesOverTheOldFileByTheBackupName) {
  DosStoreF1InButton1AndExit();
  auto results = dos.Finish(60s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].exitCode, 0);
  EXPECT_EQ(dos.Read("VRLGUI.CFG"), SettingsText(112, 20));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dos.Drive())) {
    std::string name = e.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    if (name.rfind("VRLGUI.", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"VRLGUI.CFG", "VRLGUI.EXE"}));
}

}  // namespace
