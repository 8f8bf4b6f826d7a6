/*
 * Runs DOS programs in DOSBox on a temporary folder mounted as drive C and reads their output and
 * exit codes back from files the batch leaves there. Lines queued before the launch become
 * RUN.BAT, and their order numbers the result files, so nothing may be queued once DOSBox is
 * started. Run launches without a display, waits and collects; Start makes a display first, and
 * then WaitForWindow, the input and picture calls and Finish follow in that order. Input needs the
 * display, and the mouse also needs the window that WaitForWindow finds.
 */
#include "tests/pc/dos/dosbox_session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace dostest {

namespace {

constexpr int kHighestExitCode = 255;

std::string Crlf(const std::string& line) { return line + "\r\n"; }

}  // namespace

// mkdtemp fills in the pattern's X's in place. The configuration and the log lie beside the
// folder, not in it, so DOS programs don't see them on C:.
DosBoxSession::DosBoxSession() {
  char pattern[] = "/tmp/vrl-dosbox-XXXXXX";
  drive_ = mkdtemp(pattern);
  fs::create_directory(drive_ / "CAPTURE");
  config_ = drive_.parent_path() / (drive_.filename().string() + ".conf");
}

// DOSBox goes first, since it draws on the display and works in the folder. A session without a
// display deletes a null pointer, which does nothing.
DosBoxSession::~DosBoxSession() {
  dosbox_.reset();
  delete display_;
  std::error_code ignored;
  // The variable only has to exist: even an empty value keeps the drive, the configuration and the
  // log.
  if (std::getenv("VRL_KEEP_DOSBOX") == nullptr) {
    fs::remove_all(drive_, ignored);
    fs::remove(config_, ignored);
    fs::remove(drive_.string() + ".log", ignored);
  }
}

void DosBoxSession::CopyIn(const fs::path& from, const std::string& dosName) {
  fs::copy_file(from, drive_ / dosName, fs::copy_options::overwrite_existing);
}

void DosBoxSession::Write(const std::string& dosName, const std::string& bytes) {
  std::ofstream(drive_ / dosName, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, which Collect relies on for commands that never ran.
std::string DosBoxSession::Read(const std::string& dosName) const {
  std::ifstream in(drive_ / dosName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool DosBoxSession::Exists(const std::string& dosName) const { return fs::exists(drive_ / dosName); }

// Only these lines get a number and a CommandResult; those from Mark and Batch get neither.
void DosBoxSession::Add(const std::string& commandLine, bool redirectOutput) {
  lines_.push_back({commandLine, redirectOutput, true});
}

// The file appears when the batch reaches this line, so waiting for it shows that the lines before
// it are done. WaitForWindow compares this exact text to find marker files, so the two must change
// together.
void DosBoxSession::Mark(const std::string& dosName) { lines_.push_back({"echo ready >" + dosName, false, false}); }

void DosBoxSession::Batch(const std::string& line) { lines_.push_back({line, false, false}); }

bool DosBoxSession::WaitForFile(const std::string& dosName, std::chrono::seconds limit) const {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (Exists(dosName)) return true;
    std::this_thread::sleep_for(50ms);
  }
  // One last look, for a file that came during the final sleep.
  return Exists(dosName);
}

// Exit codes through a descending errorlevel chain: DOS sets up a
// redirection before it tests an if, so "if errorlevel 3 echo 3 >RC.TXT"
// would empty the file even when false.
void DosBoxSession::WriteBatchAndConfig() {
  std::string batch = Crlf("@echo off");
  std::size_t i = 0;
  for (const Line& entry : lines_) {
    if (!entry.command) {
      batch += Crlf(entry.text);
      continue;
    }
    // Counts commands only, to agree with Collect: Mark, Add, Batch, Add gives OUT0.TXT and
    // OUT1.TXT.
    std::string n = std::to_string(i++);
    std::string line = entry.text;
    if (entry.redirected) line += " >OUT" + n + ".TXT";
    batch += Crlf(line);
    // "if errorlevel N" holds for N and above, so the highest must be tested first. Exit code 3
    // fails 255 down to 4, then jumps to c0e3 for the first command, which writes 3 to RC0.TXT.
    for (int code = kHighestExitCode; code >= 1; --code)
      batch += Crlf("if errorlevel " + std::to_string(code) + " goto c" + n + "e" + std::to_string(code));
    // Reached when no test held, so the code was 0.
    batch += Crlf("echo 0 >RC" + n + ".TXT");
    batch += Crlf("goto c" + n + "done");
    for (int code = kHighestExitCode; code >= 1; --code) {
      batch += Crlf(":c" + n + "e" + std::to_string(code));
      batch += Crlf("echo " + std::to_string(code) + " >RC" + n + ".TXT");
      // Without this jump, code 3 would run on into the blocks for 2 and 1 and leave 1 in the
      // file.
      batch += Crlf("goto c" + n + "done");
    }
    batch += Crlf(":c" + n + "done");
  }
  Write("RUN.BAT", batch);

  // The doubled picture without aspect correction gives the 640x400 window that the tests' mouse
  // coordinates count on. The final exit ends DOSBox after the batch, which is what WaitForExit
  // waits for. The stream closes on return, before Launch starts DOSBox.
  std::ofstream conf(config_);
  conf << "[sdl]\nautolock=false\n"
       << "[dosbox]\nmemsize=16\ncaptures=" << (drive_ / "CAPTURE").string() << "\n"
       << "[render]\naspect=false\nscaler=normal2x\n"
       << "[cpu]\ncore=normal\ncycles=fixed 10000\n"
       << "[mixer]\nnosound=true\n"
       << "[speaker]\npcspeaker=false\n"
       << "[autoexec]\nmount c " << drive_.string() << "\nc:\ncall RUN.BAT\nexit\n";
}

std::vector<CommandResult> DosBoxSession::Collect() const {
  std::size_t commands = 0;
  for (const Line& entry : lines_) commands += entry.command ? 1 : 0;
  std::vector<CommandResult> results(commands);
  for (std::size_t i = 0; i < commands; ++i) {
    std::string n = std::to_string(i);
    results[i].output = Read("OUT" + n + ".TXT");
    std::string rc = Read("RC" + n + ".TXT");
    // With no RC file, as after a timeout, exitCode keeps its initial value.
    if (!rc.empty()) results[i].exitCode = std::atoi(rc.c_str());
  }
  return results;
}

bool DosBoxSession::WaitForExit(std::chrono::seconds limit) {
  bool ended = dosbox_->Finish(limit) >= 0;
  // Counted from the latest launch, so a window retry starts the time again.
  seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  return ended;
}

// DOSBox on the session's configuration: in a window on the session's
// display when it has one, else on SDL's dummy video driver.
void DosBoxSession::Launch() {
  WriteBatchAndConfig();
  started_ = std::chrono::steady_clock::now();
  testsupport::ChildOptions o;
  o.program = "dosbox";
  o.args = {"-conf", config_.string(), "-noconsole"};
  // With a display, X11 or nothing: SDL would otherwise fall back to a
  // text-mode driver that draws into the log.
  o.env = {display_ ? "DISPLAY=" + display_->Name() : "SDL_VIDEODRIVER=dummy",
           display_ ? "SDL_VIDEODRIVER=x11" : "SDL_AUDIODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  // DOSBox's own messages, kept beside the drive for a failed test.
  o.outputFile = drive_.string() + ".log";
  dosbox_ = std::make_unique<testsupport::Child>(o);
}

std::vector<CommandResult> DosBoxSession::Run(std::chrono::seconds limit) {
  Launch();
  WaitForExit(limit);
  return Collect();
}

void DosBoxSession::Start() {
  // Must come before Launch, which picks the video driver by whether a display exists.
  display_ = new testsupport::Xvfb();
  Launch();
}

bool DosBoxSession::FindWindow(std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::string found = testsupport::Xdotool(*display_, "search --name DOSBox");
    if (!found.empty()) {
      // The search may print several windows, one a line; the first is taken.
      window_ = found.substr(0, found.find('\n'));
      return true;
    }
    // An ended DOSBox will show no window, so the remaining time is left for another start.
    if (!Running()) return false;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// On a starved host DOSBox now and then never shows its window, or ends at
// once without one. Nothing of the batch has run before the window is up,
// so a fresh start is safe: the files the batch writes are removed first.
// A DOSBox that still runs is given half the time before it is replaced.
bool DosBoxSession::WaitForWindow(std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  // With a limit of 60 s the first try gets at most 30 s, and later ones whatever is left.
  auto firstTry = std::chrono::duration_cast<std::chrono::seconds>(limit / 2);
  for (int attempt = 0;; ++attempt) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(end - std::chrono::steady_clock::now());
    if (FindWindow(attempt == 0 ? std::min(firstTry, left) : left)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::string pointer = testsupport::Xdotool(*display_, "getmouselocation");
    std::fprintf(stderr,
                 "DOSBox showed no window (%s; the X server %s answers: %s); starting it again. Its messages so "
                 "far:\n%s\n",
                 Running() ? "still running" : "ended", display_->Name().c_str(),
                 pointer.empty() ? "nothing" : pointer.c_str(), Log().c_str());
    dosbox_.reset();
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(drive_, ignored)) {
      const std::string name = entry.path().filename().string();
      // A leftover marker would satisfy WaitForFile before the new batch got there. Files put on
      // the drive by a test must not begin with RC or OUT, or a retry deletes them.
      bool written = name.rfind("RC", 0) == 0 || name.rfind("OUT", 0) == 0;
      for (const Line& line : lines_) written = written || (!line.command && line.text == "echo ready >" + name);
      if (written && entry.is_regular_file()) fs::remove(entry.path(), ignored);
    }
    std::this_thread::sleep_for(200ms);
    Launch();
  }
}

std::string DosBoxSession::Log() const {
  std::ifstream in(drive_.string() + ".log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keys go through XTEST to whatever has the focus: DOSBox ignores synthetic
// events sent to its window.
void DosBoxSession::Key(const std::string& keys) { testsupport::Xdotool(*display_, "key " + keys); }

void DosBoxSession::MouseMove(int x, int y) {
  testsupport::Xdotool(*display_, "mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
}

// The pauses keep the move, the press and the release apart for the program polling the mouse.
void DosBoxSession::Click(int x, int y) {
  MouseMove(x, y);
  std::this_thread::sleep_for(150ms);
  testsupport::Xdotool(*display_, "mousedown 1");
  std::this_thread::sleep_for(150ms);
  testsupport::Xdotool(*display_, "mouseup 1");
}

// Returns without waiting for the picture file. DOS sees the Control key too, so a program waiting
// for a key may take it.
void DosBoxSession::CaptureScreen() { testsupport::Xdotool(*display_, "key ctrl+F5"); }

testsupport::ScreenPicture DosBoxSession::Grab() const {
  // Before a window is found the picture is empty; std::stoul would throw on the empty id.
  if (display_ == nullptr || window_.empty()) return {};
  return testsupport::GrabWindow(*display_, std::stoul(window_));
}

testsupport::ScreenPicture DosBoxSession::GrabUntil(
    const std::function<bool(const testsupport::ScreenPicture&)>& wanted, std::chrono::milliseconds limit) const {
  if (display_ == nullptr || window_.empty()) return {};
  return testsupport::GrabUntil(*display_, std::stoul(window_), wanted, limit);
}

bool DosBoxSession::WaitForProgram(const std::string& name, std::chrono::seconds limit) const {
  auto end = std::chrono::steady_clock::now() + limit;
  do {
    std::string title = testsupport::Xdotool(*display_, "getwindowname " + window_);
    // The name must follow "Program:" in the title, and a part of it is enough to match.
    size_t at = title.find("Program:");
    if (at != std::string::npos && title.find(name, at) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

bool DosBoxSession::WaitForScreenChanges(int count, std::chrono::seconds limit) const {
  auto end = std::chrono::steady_clock::now() + limit;
  testsupport::ScreenPicture last = Grab();
  for (int seen = 0; seen < count;) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
    testsupport::ScreenPicture now = Grab();
    // Each picture is compared with the last different one, so a change and its reversal count as
    // two. Failed grabs are passed over, and changes between two grabs merge into one.
    if (!now.Valid() || now.rgb == last.rgb) continue;
    ++seen;
    last = std::move(now);
  }
  return true;
}

std::vector<fs::path> DosBoxSession::Captures() const {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(drive_ / "CAPTURE")) found.push_back(e.path());
  // Directory order is unspecified; sorting by path makes the result repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

bool DosBoxSession::Running() { return dosbox_ && dosbox_->Running(); }

std::vector<CommandResult> DosBoxSession::Finish(std::chrono::seconds limit) {
  // A timeout is not reported here: it shows only as commands without an exit code.
  if (dosbox_) WaitForExit(limit);
  return Collect();
}

}  // namespace dostest
