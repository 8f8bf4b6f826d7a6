// Runs DOS programs in DOSBox for tests: a fresh folder becomes drive C:, a
// batch file runs the commands one after another, each with its standard
// output in OUTn.TXT and its exit code in RCn.TXT (DOSBox's own exit status
// says nothing about the program's). Console sessions use SDL's dummy
// drivers; a session with a display runs under its own Xvfb and can be
// driven with xdotool while it runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/screen_picture.h"
#include "tests/support/xvfb.h"

namespace dostest {

struct CommandResult {
  int exitCode = -1;   // -1: the command never finished
  std::string output;  // standard output, byte for byte
};

class DosBoxSession {
 public:
  DosBoxSession();
  ~DosBoxSession();
  DosBoxSession(const DosBoxSession&) = delete;
  DosBoxSession& operator=(const DosBoxSession&) = delete;

  const std::filesystem::path& Drive() const { return drive_; }
  void CopyIn(const std::filesystem::path& from, const std::string& dosName);
  void Write(const std::string& dosName, const std::string& bytes);
  std::string Read(const std::string& dosName) const;
  bool Exists(const std::string& dosName) const;

  // Adds a command line of the batch file; its output goes to OUTn.TXT.
  // With redirectOutput false the program writes to the DOSBox window.
  void Add(const std::string& commandLine, bool redirectOutput = true);

  // Adds a batch line that creates the file dosName: the batch has got
  // there. A program's own redirected output shows nothing until it ends, so
  // this is how a test learns that the next command is starting.
  void Mark(const std::string& dosName);
  // Adds a batch line that is no program of the test (imgmount, cd).
  void Batch(const std::string& line);
  bool WaitForFile(const std::string& dosName, std::chrono::seconds limit) const;

  // Runs the commands without a display; waits at most limit.
  std::vector<CommandResult> Run(std::chrono::seconds limit = std::chrono::seconds(60));

  // Starts the commands in a DOSBox window on a fresh Xvfb display and
  // returns at once; Window() and the xdotool helpers act on it.
  void Start();
  bool WaitForWindow(std::chrono::seconds limit);  // starts DOSBox afresh while none shows
  std::string Log() const;                         // DOSBox's own messages
  void Key(const std::string& keys);               // xdotool key names
  void MouseMove(int x, int y);                    // window pixels (640x400)
  void Click(int x, int y);                        // left button down and up
  void CaptureScreen();                            // Ctrl+F5
  // What the window shows now, read from the X server: no key reaches DOS.
  testsupport::ScreenPicture Grab() const;
  // Reads the window until wanted holds, at most limit.
  testsupport::ScreenPicture GrabUntil(const std::function<bool(const testsupport::ScreenPicture&)>& wanted,
                                       std::chrono::milliseconds limit) const;
  // DOSBox names the program it runs in its window's title.
  bool WaitForProgram(const std::string& name, std::chrono::seconds limit) const;
  // Waits until the window's picture has changed count times. In text mode
  // with nothing printed that is the cursor's blinking, 8 frames of 70 a
  // second in DOSBox's own time, which runs behind the host's on a busy
  // machine: count changes take at least count * 114 ms of DOSBox's time.
  bool WaitForScreenChanges(int count, std::chrono::seconds limit) const;
  std::vector<std::filesystem::path> Captures() const;
  bool Running();
  std::vector<CommandResult> Finish(std::chrono::seconds limit);

  double SecondsTaken() const { return seconds_; }
  const testsupport::Xvfb* Screen() const { return display_; }

 private:
  void WriteBatchAndConfig();
  void Launch();
  bool FindWindow(std::chrono::seconds limit);
  std::vector<CommandResult> Collect() const;
  bool WaitForExit(std::chrono::seconds limit);

  std::filesystem::path drive_;
  std::filesystem::path config_;
  struct Line {
    std::string text;
    bool redirected;  // output into OUTn.TXT
    bool command;     // a program with an exit code and output of its own
  };
  std::vector<Line> lines_;
  std::unique_ptr<testsupport::Child> dosbox_;
  testsupport::Xvfb* display_ = nullptr;
  std::string window_;
  std::chrono::steady_clock::time_point started_;
  double seconds_ = 0;
};

}  // namespace dostest
