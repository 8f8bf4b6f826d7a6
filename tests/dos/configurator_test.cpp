// VRLGUI.EXE in DOSBox under Xvfb, held against the hosted build of the same
// program: the same screens pixel for pixel (DOSBox draws its mouse pointer
// into the picture, so one pointer-sized box may differ) and the same
// settings file after the same clicks and keys.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/dos/dosbox_session.h"
#include "tests/support/child.h"
#include "tests/support/unix_listener.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kDosProgram = fs::path(VRL_DOS_DIR) / "VRLGUI.EXE";
const fs::path kHostedProgram = fs::path(VRL_BINARY_DIR) / "bin" / "VRLGUI";
const fs::path kHotspotMap = fs::path(VRL_BINARY_DIR) / "assets" / "HotspotMap.raw";

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kPointerBox = 16;
constexpr int kHostedScale = 3;          // the hosted window's default scale
constexpr uint8_t kProgramCode = 0x45;
constexpr uint8_t kExitCode = 0x46;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// A picture point inside the hot spot of code: the one nearest the middle
// of all its pixels.
bool HotSpot(uint8_t code, int& x, int& y) {
  std::string map = ReadAll(kHotspotMap);
  if (map.size() != static_cast<size_t>(kWidth * kHeight)) return false;
  long sx = 0, sy = 0, n = 0;
  for (int i = 0; i < kWidth * kHeight; ++i)
    if (static_cast<uint8_t>(map[i]) == code) sx += i % kWidth, sy += i / kWidth, ++n;
  if (n == 0) return false;
  long best = -1;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    if (static_cast<uint8_t>(map[i]) != code) continue;
    long dx = i % kWidth - sx / n, dy = i / kWidth - sy / n, d = dx * dx + dy * dy;
    if (best < 0 || d < best) best = d, x = i % kWidth, y = i / kWidth;
  }
  return true;
}

// 320x200 RGB, decoded by ImageMagick; empty when the file is not (yet) a
// whole picture.
std::string Decode(const fs::path& png) {
  std::string rgb = Shell("convert '" + png.string() + "' -depth 8 rgb:- 2>/dev/null");
  return rgb.size() == static_cast<size_t>(kWidth * kHeight * 3) ? rgb : std::string();
}

// The box around every pixel that differs; true when there is none or it is
// no larger than the pointer.
bool SameBesidesPointer(const std::string& a, const std::string& b, std::string& why) {
  if (a.size() != b.size() || a.empty()) {
    why = "pictures missing";
    return false;
  }
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    if (a.compare(i * 3, 3, b, i * 3, 3) == 0) continue;
    left = std::min(left, i % kWidth), right = std::max(right, i % kWidth);
    top = std::min(top, i / kWidth), bottom = std::max(bottom, i / kWidth);
  }
  if (right < 0) return true;
  why = "differences within x " + std::to_string(left) + ".." + std::to_string(right) + ", y " +
        std::to_string(top) + ".." + std::to_string(bottom);
  return right - left < kPointerBox && bottom - top < kPointerBox;
}

// Keeps two pictures that should have matched, for a look afterwards.
std::string Keep(const std::string& name, const std::string& rgb) {
  fs::path path = fs::temp_directory_path() / ("vrl-dos-" + name + ".rgb");
  std::ofstream(path, std::ios::binary) << rgb;
  return " (kept in " + path.string() + ")";
}

std::vector<fs::path> PngsIn(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".png") found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

// Waits for a new PNG in dir beyond the known ones and decodes it.
std::string NewCapture(const fs::path& dir, std::vector<fs::path>& known) {
  auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(150ms);
    for (const fs::path& p : PngsIn(dir)) {
      if (std::find(known.begin(), known.end(), p) != known.end()) continue;
      std::string rgb = Decode(p);
      if (rgb.empty()) continue;
      known.push_back(p);
      return rgb;
    }
  }
  return std::string();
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
    auto end = std::chrono::steady_clock::now() + 10s;
    while (window_.empty() && std::chrono::steady_clock::now() < end) {
      std::string found = testsupport::Xdotool(display_, "search --name '^VRLGUI$'");
      window_ = found.substr(0, found.find('\n'));
      std::this_thread::sleep_for(100ms);
    }
    testsupport::Xdotool(display_, "windowfocus " + window_);
    // The window opens before the first picture: wait until a capture shows one.
    auto pictureEnd = std::chrono::steady_clock::now() + 20s;
    while (!window_.empty() && std::chrono::steady_clock::now() < pictureEnd) {
      std::string first = Capture();
      if (first.find_first_not_of('\0') != std::string::npos) break;
      std::this_thread::sleep_for(300ms);
    }
    std::this_thread::sleep_for(300ms);
  }
  ~HostedRun() {
    program_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  bool Open() const { return !window_.empty(); }
  const fs::path& Dir() const { return dir_; }
  void Click(int x, int y) {
    testsupport::Xdotool(display_, "mousemove --window " + window_ + " " +
                                   std::to_string(x * kHostedScale + 1) + " " +
                                   std::to_string(y * kHostedScale + 1));
    std::this_thread::sleep_for(100ms);
    testsupport::Xdotool(display_, "mousedown 1");
    std::this_thread::sleep_for(100ms);
    testsupport::Xdotool(display_, "mouseup 1");
    std::this_thread::sleep_for(100ms);
  }
  void Key(const std::string& key) {
    testsupport::Xdotool(display_, "key " + key);
    std::this_thread::sleep_for(150ms);
  }
  std::string Capture() {
    Key("ctrl+F5");
    return NewCapture(dir_, known_);
  }
  int Wait(std::chrono::seconds limit) { return program_->Wait(limit); }

 private:
  testsupport::Xvfb display_;
  fs::path dir_;
  std::string window_;
  std::unique_ptr<testsupport::Child> program_;
  std::vector<fs::path> known_;
};

class Configurator : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDosProgram)) GTEST_SKIP() << "VRLGUI.EXE not built";
    if (!fs::exists(kHostedProgram)) GTEST_SKIP() << "hosted VRLGUI not built";
    for (const auto& [name, bytes] : filesBefore) dos.Write(name, bytes);
    dos.CopyIn(kDosProgram, "VRLGUI.EXE");
    dos.Mark("STARTED.TXT");
    dos.Add("VRLGUI");
    dos.Start();
    ASSERT_TRUE(dos.WaitForWindow(20s));
    ASSERT_TRUE(dos.WaitForFile("STARTED.TXT", 30s));
    std::this_thread::sleep_for(2s);   // start-up and the first picture
    // The pointer goes where it hides the least: the bottom right corner.
    dos.MouseMove(638, 398);
    std::this_thread::sleep_for(300ms);
  }

  // Picture coordinates to DOSBox's 640x400 window. Returns the time the
  // button went up, when the program acts on the click.
  std::chrono::steady_clock::time_point DosClick(int x, int y) {
    dos.Click(2 * x + 1, 2 * y + 1);
    auto released = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(200ms);
    return released;
  }
  std::chrono::steady_clock::time_point DosClickCode(uint8_t code) {
    int x = 0, y = 0;
    if (!HotSpot(code, x, y)) ADD_FAILURE() << "no hot spot " << int(code);
    return DosClick(x, y);
  }
  std::string DosCapture() {
    dos.CaptureScreen();
    return NewCapture(dos.Drive() / "CAPTURE", dosKnown);
  }

  dostest::DosBoxSession dos;
  std::vector<fs::path> dosKnown;
  std::vector<std::pair<std::string, std::string>> filesBefore;   // on the drive before the start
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
  std::string dosPicture = DosCapture();
  HostedRun hosted;
  ASSERT_TRUE(hosted.Open());
  std::string hostedPicture = hosted.Capture();
  std::string why;
  EXPECT_TRUE(SameBesidesPointer(dosPicture, hostedPicture, why))
      << why << Keep("main-dos", dosPicture) << Keep("main-hosted", hostedPicture);
}

// DOSBox's controller answers 0xC2 with 0xFA, never with the echo, so the
// first exchange runs out after 2000 ms; the hosted build shows the same
// dialog on a line that never answers. DOSBox's clock never runs ahead of
// the host's, only behind it on a busy host: the dialog must still stand at
// 1.6 s, and its end is looked for until well after 2 s.
TEST_F(Configurator, ProgramOnASilentLineShowsTheTimeOutAfterTwoSeconds) {
  std::string before = DosCapture();
  auto clicked = DosClickCode(kProgramCode);
  std::this_thread::sleep_until(clicked + 700ms);
  std::string during = DosCapture();
  std::this_thread::sleep_until(clicked + 1600ms);
  std::string stillDuring = DosCapture();
  std::string after, why;
  double endSeen = 0;
  std::this_thread::sleep_until(clicked + 2000ms);
  do {
    after = DosCapture();
    endSeen = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
  } while (endSeen < 8.0 && SameBesidesPointer(during, after, why));
  std::printf("programming dialog left %.1f s after the click (seen by capture)\n", endSeen);

  fs::path socketPath = fs::temp_directory_path() / ("vrl-silent-" + std::to_string(getpid()));
  SilentLine line(socketPath);
  HostedRun hosted("unix:" + socketPath.string());
  ASSERT_TRUE(hosted.Open());
  int x = 0, y = 0;
  ASSERT_TRUE(HotSpot(kProgramCode, x, y));
  hosted.Click(x, y);
  // The hosted window's own timing is not what is tested here: its picture
  // is taken once it has left the programming dialog.
  std::string hostedAfter;
  auto end = std::chrono::steady_clock::now() + 40s;
  do {
    std::this_thread::sleep_for(1s);
    hostedAfter = hosted.Capture();
  } while (std::chrono::steady_clock::now() < end && SameBesidesPointer(during, hostedAfter, why));

  EXPECT_FALSE(SameBesidesPointer(before, during, why)) << "no dialog while programming";
  EXPECT_TRUE(SameBesidesPointer(during, stillDuring, why)) << "the wait ended before 1.6 s: " << why;
  EXPECT_FALSE(SameBesidesPointer(during, after, why)) << "the dialog did not change by 8 s";
  EXPECT_TRUE(SameBesidesPointer(after, hostedAfter, why))
      << why << Keep("timeout-dos", after) << Keep("timeout-hosted", hostedAfter);
}

// A click on button 1's cell and F1 store key 112; Exit writes the settings
// file, byte for byte what the hosted build writes after the same steps.
TEST_F(Configurator, AKeyStoredInACellIsSavedAtExitAsTheHostedBuildSavesIt) {
  int cx = 0, cy = 0, ex = 0, ey = 0;
  ASSERT_TRUE(HotSpot(1, cx, cy));
  ASSERT_TRUE(HotSpot(kExitCode, ex, ey));
  DosClick(cx, cy);
  std::this_thread::sleep_for(500ms);
  dos.Key("F1");
  std::this_thread::sleep_for(700ms);
  DosClick(ex, ey);
  auto results = dos.Finish(30s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].exitCode, 0);
  std::string dosFile = dos.Read("VRLGUI.CFG");

  HostedRun hosted;
  ASSERT_TRUE(hosted.Open());
  hosted.Click(cx, cy);
  std::this_thread::sleep_for(1s);
  // The prompt is only waited for, not captured.
  hosted.Key("F1");
  std::this_thread::sleep_for(1s);
  std::string stored = hosted.Capture();
  hosted.Click(ex, ey);
  EXPECT_EQ(hosted.Wait(60s), 0);
  std::string hostedFile = ReadAll(hosted.Dir() / "VRLGUI.CFG");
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
  int cx = 0, cy = 0, ex = 0, ey = 0;
  ASSERT_TRUE(HotSpot(1, cx, cy));
  ASSERT_TRUE(HotSpot(kExitCode, ex, ey));
  DosClick(cx, cy);
  std::this_thread::sleep_for(500ms);
  dos.Key("F1");
  std::this_thread::sleep_for(700ms);
  DosClick(ex, ey);
  auto results = dos.Finish(30s);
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
