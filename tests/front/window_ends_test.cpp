// How VRLGUI ends and what it says, as its users meet it: the Linux program's
// own options, no display, a display that never answers, the display going
// away under it or stopping, a settings file that is no plain file, the
// Ctrl+F5 shortcut kept from the PC, a second end during the exit save and a
// save the host refuses. Each test that needs a display has an Xvfb of its
// own (some of them kill it, one stops it).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/host_io.h"
#include "tests/support/screen_layout.h"
#include "tests/support/screen_picture.h"
#include "tests/support/unix_listener.h"
#include "tests/support/xvfb.h"

namespace {

using testsupport::ReadText;
using testsupport::ShellOutput;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kScale = 3;
constexpr uint8_t kFirstButton = 1;  // its hot-spot code

std::string TempDir() {
  char t[] = "/tmp/vrl_window_ends_XXXXXX";
  return mkdtemp(t);
}

// The options and the messages need no display. A bad "--" option is a
// usage error (2); every other parameter is the DOS program's, which it
// ignores: the program runs, and without a display finds no VGA (1).
TEST(VrlguiOptions, ABadOptionIsOneLineOnStandardErrorAndHelpIsTheUsage) {
  constexpr int kUsageError = 2, kNoScreen = 1;
  struct Case {
    const char* args;
    int code;
    const char* inErr;  // standard error holds it, on one line
    const char* inOut;
  };
  const Case cases[] = {
      {"--scale=abc", kUsageError, "--scale", ""},
      {"--scale=0", kUsageError, "--scale", ""},
      {"--bogus", kUsageError, "--bogus", ""},
      {"'/?' --bogus=1", kUsageError, "--bogus=1", ""},
      {"-x", kNoScreen, "DISPLAY", "This application requires a VGA-adaptor"},
      {"'/?'", kNoScreen, "DISPLAY", "This application requires a VGA-adaptor"},
      {"settings --scale=2 /S", kNoScreen, "DISPLAY", "This application requires a VGA-adaptor"},
      {"--help", 0, "", "Usage: VRLGUI [OPTIONS]"},
  };
  std::string dir = TempDir();
  for (const Case& c : cases) {
    std::string out = ShellOutput("cd '" + dir + "' && env -u DISPLAY -u VORREL_LINE '" VRLGUI_PATH "' " + c.args +
                                  " 2>err.txt </dev/null; echo \"rc=$?\"");
    std::string err = ReadText(dir + "/err.txt");
    EXPECT_NE(out.find("rc=" + std::to_string(c.code) + "\n"), std::string::npos) << c.args << ": " << out;
    EXPECT_NE(out.find(c.inOut), std::string::npos) << c.args << ": " << out;
    if (c.code != 0) {
      EXPECT_NE(err.find(c.inErr), std::string::npos) << c.args << ": " << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << c.args << ": not one line: " << err;
    }
    if (c.code == kUsageError) {
      EXPECT_NE(err.find("usage: VRLGUI"), std::string::npos) << c.args << ": " << err;
      EXPECT_EQ(out.find("VGA"), std::string::npos) << "the program ran";
    } else if (c.code == 0) {
      EXPECT_NE(out.find("--scale"), std::string::npos) << out;
      EXPECT_NE(out.find("--aspect"), std::string::npos) << out;
    }
  }
  ShellOutput("rm -rf '" + dir + "'");
}

TEST(VrlguiOptions, WithoutADisplayStandardErrorSaysWhyAndNothingElse) {
  struct Case {
    const char* env;
    const char* err;  // the start of its one line
  };
  const Case cases[] = {
      {"-u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR", "VRLGUI: no display could be opened: DISPLAY is not set\n"},
      {"-u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY=:9999", "VRLGUI: no display could be opened"},
  };
  std::string dir = TempDir();
  for (const Case& c : cases) {
    std::string out = ShellOutput("cd '" + dir + "' && env -u VORREL_LINE " + c.env +
                                  " '" VRLGUI_PATH "' 2>err.txt </dev/null; echo \"rc=$?\"");
    std::string err = ReadText(dir + "/err.txt");
    EXPECT_EQ(out, "This application requires a VGA-adaptor\r\nrc=1\n") << c.env;
    EXPECT_EQ(err.rfind(c.err, 0), 0u) << c.env << ": " << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << c.env << ": more than one line: " << err;
  }
  ShellOutput("rm -rf '" + dir + "'");
}

// An X display that takes connections and says nothing: a listener at
// /tmp/.X11-unix/XN that accepts and keeps each connection, never reading.
// Its number is held with the lock file an X server would take, so no Xvfb
// started meanwhile picks it.
class DeafDisplay {
 public:
  DeafDisplay() {
    mkdir("/tmp/.X11-unix", 01777);  // where no X server ran yet
    for (int n = 600; n < 700 && number_ < 0; ++n) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      dprintf(fd, "%10d\n", int(getpid()));
      close(fd);
      std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
      listener_ = std::make_unique<testsupport::UnixListener>(path);
      if (listener_->Listening()) {
        number_ = n;
        lock_ = lock;
      } else {
        listener_.reset();
        unlink(lock.c_str());
      }
    }
    if (number_ >= 0)
      accepting_ = std::thread([this] {
        for (int fd; (fd = listener_->Accept()) >= 0;) {
          std::lock_guard<std::mutex> hold(heldLock_);
          held_.push_back(fd);
        }
      });
  }
  ~DeafDisplay() {
    if (listener_) listener_->Close();  // ends the accepting thread
    if (accepting_.joinable()) accepting_.join();
    for (int fd : held_) close(fd);
    if (!lock_.empty()) unlink(lock_.c_str());
  }
  bool Ready() const { return number_ >= 0; }
  std::string Name() const { return ":" + std::to_string(number_); }
  size_t Connections() {
    std::lock_guard<std::mutex> hold(heldLock_);
    return held_.size();
  }

 private:
  int number_ = -1;
  std::string lock_;
  std::unique_ptr<testsupport::UnixListener> listener_;
  std::thread accepting_;
  std::mutex heldLock_;
  std::vector<int> held_;  // under heldLock_
};

// A display that never answers is no display, after a bounded wait: exit
// code 1 and one line that says so. A signal meanwhile ends the program at
// once with its own code, and nothing is said about the display.
TEST(VrlguiOptions, ADisplayThatNeverAnswersIsNoDisplayAfterTwoSeconds) {
  DeafDisplay deaf;
  if (!deaf.Ready()) GTEST_SKIP() << "no /tmp/.X11-unix/XN could be made";
  struct Case {
    const char* name;
    int signal;  // 0: none, the wait runs out
    int code;
  } const cases[] = {
      {"no signal", 0, 1},
      {"SIGINT", SIGINT, 128 + SIGINT},
      {"SIGTERM", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", SIGHUP, 128 + SIGHUP},
      {"SIGQUIT", SIGQUIT, 128 + SIGQUIT},
  };
  std::string dir = TempDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ChildOptions o;
    o.program = VRLGUI_PATH;
    o.argv0 = "VRLGUI";
    o.dir = dir;
    o.env = {"DISPLAY=" + deaf.Name(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "VORREL_LINE"};
    size_t before = deaf.Connections();
    auto start = Clock::now();
    testsupport::Child program(o);
    if (c.signal) {
      std::this_thread::sleep_for(milliseconds(300));  // into the wait
      EXPECT_GT(deaf.Connections(), before) << "the display was not asked yet";
      start = Clock::now();
      program.Signal(c.signal);
    }
    int code = program.Wait(milliseconds(5000));
    auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    printf("%s: ended %lld ms after %s\n", c.name, (long long)took, c.signal ? "the signal" : "the start");
    EXPECT_EQ(code, c.code) << program.Error();
    if (c.signal) {
      EXPECT_LT(took, 1000);
      EXPECT_EQ(program.Error(), "") << "an end asked for is no display fault";
    } else {
      EXPECT_GE(took, 2000);
      EXPECT_LT(took, 3000);
      EXPECT_EQ(program.Output(), "This application requires a VGA-adaptor\r\n");
      EXPECT_EQ(program.Error(), "VRLGUI: no display could be opened: the display " + deaf.Name() +
                                     " did not answer within 2 seconds\n");
    }
  }
  ShellOutput("rm -rf '" + dir + "'");
}

class WindowEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    server = std::make_unique<testsupport::Xvfb>();
    ASSERT_TRUE(server->Running()) << "Xvfb did not start";
    ASSERT_TRUE(assets.Valid()) << "painted assets missing";
    dir = TempDir();
  }
  void TearDown() override {
    program.reset();
    if (!HasFailure()) ShellOutput("rm -rf '" + dir + "'");
  }

  std::string Xdo(const std::string& args) { return testsupport::Xdotool(*server, args); }

  // The program started and a change made that its exit must save: F1 on
  // button 1.
  void StartWithAChange() {
    Start();
    Click(kFirstButton);
    Key("F1");
    ASSERT_TRUE(ShowsButton1("112")) << "F1 not stored";
  }

  // mainScreen: wait until the window shows it (the load of the settings is over).
  void Start(bool mainScreen = true) {
    testsupport::ChildOptions o;
    o.program = VRLGUI_PATH;
    o.argv0 = "VRLGUI";
    o.dir = dir;
    o.env = {"DISPLAY=" + server->Name(), "VORREL_LINE"};
    o.outputFile = "stdout.txt";
    auto until = Clock::now() + std::chrono::seconds(20);
    // On a starved host Xvfb now and then turns a new client away while it
    // still serves the others; the program then ends as it should without a
    // display ("no display could be opened"), and is started once more.
    for (int attempt = 0; window == 0 && Clock::now() < until; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(milliseconds(1000));
      const size_t before = ReadText(dir + "/stdout.txt").size();
      program = std::make_unique<testsupport::Child>(o);
      // A program turned away may still wait in the load of a stalled settings file.
      auto turnedAway = [&] {
        return ReadText(dir + "/stdout.txt").find("no display could be opened", before) != std::string::npos;
      };
      while (Clock::now() < until && window == 0 && program->Running() && !turnedAway()) {
        std::string found = Xdo("search --name '^VRLGUI$'");
        if (!found.empty()) window = std::stoul(found);
        else std::this_thread::sleep_for(milliseconds(100));
      }
      if (window == 0) fprintf(stderr, "VRLGUI showed no window: %s\n", ReadText(dir + "/stdout.txt").c_str());
    }
    ASSERT_NE(window, 0u) << "no window named VRLGUI: " << ReadText(dir + "/stdout.txt");
    until = Clock::now() + std::chrono::seconds(10);
    do {
      Xdo("windowfocus " + std::to_string(window));
      if (Xdo("getwindowfocus").find(std::to_string(window)) == 0) break;
      std::this_thread::sleep_for(milliseconds(100));
    } while (Clock::now() < until);
    if (!mainScreen) return;
    ASSERT_TRUE(Shows([&](const testsupport::ScreenPicture& p) {
      return testsupport::ShowsMainScreenBesidesPointer(p, assets);  // the pointer is where the driver put it
    })) << "no main screen";
  }

  // Reads the window until it shows what is wanted; no key reaches the program.
  bool Shows(const std::function<bool(const testsupport::ScreenPicture&)>& wanted) {
    testsupport::ScreenPicture p = testsupport::GrabUntil(*server, window, wanted);
    return p.Valid() && wanted(p);
  }

  // A click in the middle of a hot spot's region; the key prompt it brings
  // up is waited for, then the pointer is moved off the cell's number.
  void Click(uint8_t code) {
    int x = 0, y = 0;
    ASSERT_TRUE(assets.Find(code, x, y));
    Xdo("mousemove --window " + std::to_string(window) + " " + std::to_string(x * kScale + 1) + " " +
        std::to_string(y * kScale + 1));
    pointer = {x, y};
    Xdo("mousedown 1");
    std::this_thread::sleep_for(milliseconds(80));
    Xdo("mouseup 1");
    ASSERT_TRUE(Shows([&](const testsupport::ScreenPicture& p) {
      return testsupport::ShowsDialogPanel(p, assets, pointer);
    })) << "no key prompt";
    const testsupport::ScreenPoint away = testsupport::kOffEveryButton;
    Xdo("mousemove --window " + std::to_string(window) + " " + std::to_string(away.x * kScale + 1) + " " +
        std::to_string(away.y * kScale + 1));
    pointer = {away.x, away.y};
  }
  void Key(const std::string& key) { Xdo("key " + key); }
  // The main screen again, button 1 showing the key stored.
  bool ShowsButton1(const std::string& key) {
    return Shows([&](const testsupport::ScreenPicture& p) {
      return testsupport::BackgroundMismatches(p, assets, pointer) == 0 &&
             testsupport::ShowsNumber(p, assets, testsupport::CellNumber(1), key, pointer);
    });
  }
  // What a window manager's close button sends: WM_DELETE_WINDOW.
  void Close() {
    ::Display* x = XOpenDisplay(server->Name().c_str());
    ASSERT_NE(x, nullptr);
    testsupport::SendCloseRequest(x, window);
    XCloseDisplay(x);
  }

  // The exit code, -1 when the program has not ended within ms.
  int WaitEnd(int ms) { return program->Wait(milliseconds(ms)); }

  std::vector<std::string> ConfigLines() {
    std::string text = ReadText(dir + "/VRLGUI.CFG");
    std::vector<std::string> lines;
    size_t at = 0, end;
    while ((end = text.find("\r\n", at)) != std::string::npos) {
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }

  std::unique_ptr<testsupport::Xvfb> server;
  testsupport::ScreenAssets assets{PALETTE_FILE, BACKGROUND_FILE, ATLAS_FILE, HOTSPOT_FILE};
  testsupport::PointerBox pointer;
  std::string dir;
  std::unique_ptr<testsupport::Child> program;
  unsigned long window = 0;
};

// The X server goes away with a change not yet saved: the program saves it
// and ends at once, every time.
TEST_F(WindowEnds, LosingTheDisplayEndsAtOnceWithTheSettingsSaved) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (run > 0) {
      server = std::make_unique<testsupport::Xvfb>();
      ASSERT_TRUE(server->Running());
      window = 0;
      unlink((dir + "/VRLGUI.CFG").c_str());
    }
    ASSERT_NO_FATAL_FAILURE(StartWithAChange());
    auto killed = Clock::now();
    server->Stop();
    int code = WaitEnd(5000);
    auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - killed).count();
    printf("ended %lld ms after the X server\n", (long long)took);
    EXPECT_EQ(code, 0) << ReadText(dir + "/stdout.txt");
    EXPECT_LT(took, 1000);
    std::vector<std::string> lines = ConfigLines();
    ASSERT_EQ(lines.size(), 65u) << "the change was not saved";
    EXPECT_EQ(lines[0], "112") << "F1 on button 1";
  }
}

// The X server is stopped (it keeps the connection and answers nothing)
// with a change not yet saved: every signal still ends the program within a
// second with its own code, the change saved, and nothing is asked of the
// display on the way. The pointer moved just before the stop mostly finds
// the program putting its picture up, waiting on the server for a reply.
TEST_F(WindowEnds, AStoppedXServerLetsEverySignalEndItWithTheChangeSaved) {
  for (bool moved : {false, true}) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(moved ? "pointer moved, " : "still, ") + strsignal(sig));
      window = 0;
      unlink((dir + "/VRLGUI.CFG").c_str());
      ASSERT_NO_FATAL_FAILURE(StartWithAChange());
      for (int x = 20; moved && x < 200; x += 40)
        Xdo("mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " 30");
      server->Pause();
      std::this_thread::sleep_for(milliseconds(200));
      auto asked = Clock::now();
      program->Signal(sig);
      int code = WaitEnd(5000);
      auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - asked).count();
      server->Resume();
      printf("%s%s: ended %lld ms after the signal\n", moved ? "pointer moved, " : "", strsignal(sig), (long long)took);
      EXPECT_EQ(code, 128 + sig) << ReadText(dir + "/stdout.txt");
      EXPECT_LT(took, 1000);
      std::vector<std::string> lines = ConfigLines();
      ASSERT_EQ(lines.size(), 65u) << "the change was not saved";
      EXPECT_EQ(lines[0], "112") << "F1 on button 1";
      EXPECT_EQ(ReadText(dir + "/stdout.txt").find("display"), std::string::npos) << ReadText(dir + "/stdout.txt");
    }
  }
}

// VRLGUI.CFG is a FIFO with a writer that holds a line and stays, or a link
// to /dev/zero: neither is a settings file. The main screen comes with the
// defaults, the FIFO's line unread, and the window's close and every signal
// end the program at once; what was planted stays as it was.
TEST_F(WindowEnds, ASettingsFileThatIsNoPlainFileIsNotRead) {
  struct Case {
    const char* name;
    bool fifo;   // else a link to /dev/zero
    int signal;  // 0: the window is closed
  };
  const Case cases[] = {
      {"FIFO, window closed", true, 0},       {"FIFO, SIGINT", true, SIGINT},   {"FIFO, SIGTERM", true, SIGTERM},
      {"FIFO, SIGHUP", true, SIGHUP},         {"FIFO, SIGQUIT", true, SIGQUIT}, {"/dev/zero, window closed", false, 0},
      {"/dev/zero, SIGTERM", false, SIGTERM},
  };
  const std::string planted = dir + "/VRLGUI.CFG";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(planted.c_str());
    int writer = -1;
    if (c.fifo) {
      ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
      writer = open(planted.c_str(), O_RDWR);  // a writer that never closes
      ASSERT_GE(writer, 0);
      ASSERT_EQ(write(writer, "112\r\n", 5), 5);
    } else {
      ASSERT_EQ(symlink("/dev/zero", planted.c_str()), 0);
    }
    window = 0;
    Start();
    const testsupport::ScreenPoint away = testsupport::kOffEveryButton;
    Xdo("mousemove --window " + std::to_string(window) + " " + std::to_string(away.x * kScale + 1) + " " +
        std::to_string(away.y * kScale + 1));
    pointer = {away.x, away.y};
    EXPECT_TRUE(ShowsButton1("83")) << "button 1 is not at its default";
    auto asked = Clock::now();
    if (c.signal) program->Signal(c.signal);
    else Close();
    int code = WaitEnd(5000);
    auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - asked).count();
    EXPECT_EQ(code, c.signal ? 128 + c.signal : 0) << ReadText(dir + "/stdout.txt");
    EXPECT_LT(took, 1000);
    struct stat st;
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_TRUE(c.fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode)) << "the settings file was replaced";
    if (writer >= 0) {
      int left = 0;
      EXPECT_EQ(ioctl(writer, FIONREAD, &left), 0);
      EXPECT_EQ(left, 5) << "the FIFO was read";
      close(writer);
    }
  }
}

// At the assign prompt, the next key released is stored. Host shortcuts are
// no keys of the PC's: after Ctrl+F5 the prompt still waits for a key; a
// Control pressed alone is one.
TEST_F(WindowEnds, CtrlF5AtTheAssignPromptGivesThePcNoKey) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    const char* stored;
  };
  const Case cases[] = {
      {"Ctrl+F5, then F1", {"ctrl+F5", "F1"}, "112"},
      {"Control alone", {"Control_L"}, "58"},
      {"Control with a letter: Control goes first", {"ctrl+a"}, "58"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window = 0;
    unlink((dir + "/VRLGUI.CFG").c_str());
    Start();
    Click(kFirstButton);
    for (const std::string& k : c.keys) Key(k);
    EXPECT_TRUE(ShowsButton1(c.stored)) << "the key stored is shown";
    Close();
    EXPECT_EQ(WaitEnd(5000), 0) << ReadText(dir + "/stdout.txt");
    std::vector<std::string> lines = ConfigLines();
    ASSERT_EQ(lines.size(), 65u);
    EXPECT_EQ(lines[0], c.stored);
  }
}

// strace attached to the running program, putting a fault into its host
// calls (only those that touch one of paths, when any are named); the
// program runs on at its pace otherwise.
class HostCallFault {
 public:
  HostCallFault(pid_t pid, const std::string& injection, const std::vector<std::string>& paths = {}) {
    testsupport::ChildOptions o;
    o.program = "strace";
    const std::string call = injection.substr(0, injection.find(':'));
    o.args = {
        "-qq", "-f", "-o", "/dev/null", "-p", std::to_string(pid), "-e", "trace=" + call, "-e", "inject=" + injection};
    for (const std::string& path : paths) o.args.insert(o.args.end(), {"-P", path});
    tracer_ = std::make_unique<testsupport::Child>(o);
    // Attached when the program's status names its tracer.
    auto until = Clock::now() + std::chrono::seconds(5);
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    while (Clock::now() < until && !attached_) {
      std::string text = ReadText(status);
      size_t at = text.find("TracerPid:");
      attached_ = at != std::string::npos && std::atoi(text.c_str() + at + 10) != 0;
      if (!attached_) std::this_thread::sleep_for(milliseconds(20));
    }
  }
  bool Attached() const { return attached_; }

 private:
  std::unique_ptr<testsupport::Child> tracer_;
  bool attached_ = false;
};

// Whether sig, sent to pid, has been taken (is pending neither for the
// thread nor for the process), within a bounded wait. Two standard signals
// pending at once are taken lowest number first, whichever was sent first.
bool SignalTaken(pid_t pid, int sig) {
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  const unsigned long long bit = 1ull << (sig - 1);
  for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;) {
    const std::string text = ReadText(status);
    bool pending = false;
    for (const char* field : {"SigPnd:", "ShdPnd:"}) {
      const size_t at = text.find(field);
      pending = pending || (at != std::string::npos && (std::strtoull(text.c_str() + at + 7, nullptr, 16) & bit));
    }
    if (!pending) return true;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return false;
}

// A second end asked for while the exit chain saves a change (the disk slow
// to take it) waits for the save: the change is under VRLGUI.CFG, nothing is
// left under VRLGUI.$$$. After a signal the program ends with its code. The
// lost display is seen by the window's look at its connection (an end asked
// for, like a signal's: its code 0 stands) or by Xlib inside a call under
// way, which ends the program from there; the signal is then carried out
// once the save is over.
TEST_F(WindowEnds, ASecondEndDuringTheExitSaveWaitsForIt) {
  if (!testsupport::OnPath("strace")) GTEST_SKIP() << "no strace";
  struct Case {
    const char* name;
    int first;   // 0: the X server goes away
    int second;  // 2 ms after the first was taken
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"SIGTERM, then SIGHUP", SIGTERM, SIGHUP, {128 + SIGTERM}},
      {"SIGINT, then SIGTERM", SIGINT, SIGTERM, {128 + SIGINT}},
      {"the display lost, then SIGTERM", 0, SIGTERM, {0, 128 + SIGTERM}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!server->Running()) server = std::make_unique<testsupport::Xvfb>();
    ASSERT_TRUE(server->Running());
    window = 0;
    unlink((dir + "/VRLGUI.CFG").c_str());
    ASSERT_NO_FATAL_FAILURE(StartWithAChange());
    HostCallFault slowDisk(program->Pid(), "fsync:delay_enter=300000");  // each fsync held up 300 ms
    ASSERT_TRUE(slowDisk.Attached()) << "strace did not attach";
    if (c.first) {
      program->Signal(c.first);
      ASSERT_TRUE(SignalTaken(program->Pid(), c.first)) << "the first signal was not taken";
    } else {
      server->Stop();
    }
    std::this_thread::sleep_for(milliseconds(2));
    program->Signal(c.second);
    const int code = WaitEnd(10000);
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), code), c.codes.end())
        << "exit code " << code << ": " << ReadText(dir + "/stdout.txt");
    std::vector<std::string> lines = ConfigLines();
    ASSERT_EQ(lines.size(), 65u) << "the change was not saved";
    EXPECT_EQ(lines[0], "112") << "F1 on button 1";
    struct stat st;
    EXPECT_NE(lstat((dir + "/VRLGUI.$$$").c_str(), &st), 0) << "the new settings left under VRLGUI.$$$";
  }
}

// A save the host refuses: the program's own line on standard output, and
// on standard error the reason, in the host's words; exit code 2.
TEST_F(WindowEnds, AFailedSaveSaysWhyOnStandardError) {
  if (!testsupport::OnPath("strace")) GTEST_SKIP() << "no strace";
  char* real = realpath(dir.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string temp = std::string(real) + "/VRLGUI.$$$";
  free(real);
  const struct {
    const char* injection;
    const char* why;
  } cases[] = {{"openat:error=EROFS", "Read-only file system"}, {"write:error=ENOSPC", "No space left on device"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.injection);
    window = 0;
    unlink((dir + "/VRLGUI.CFG").c_str());
    unlink((dir + "/stdout.txt").c_str());
    ASSERT_NO_FATAL_FAILURE(StartWithAChange());
    HostCallFault refused(program->Pid(), c.injection, {temp, "VRLGUI.$$$"});
    ASSERT_TRUE(refused.Attached()) << "strace did not attach";
    Close();
    EXPECT_EQ(WaitEnd(5000), 2);
    EXPECT_EQ(ReadText(dir + "/stdout.txt"),
              std::string("Unable to save VRLGUI.CFG.\r\nVRLGUI: cannot save VRLGUI.CFG: ") + c.why + "\n");
    struct stat st;
    EXPECT_NE(lstat((dir + "/VRLGUI.CFG").c_str(), &st), 0) << "a settings file was made";
  }
}

}  // namespace
