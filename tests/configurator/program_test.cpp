// VRLGUI as a program on the hosted PC: run in a child process with virtual
// time, driven by a scripted user (mouse and keyboard), the simulated unit or
// a stand-in on the line. The child notes what it saw in a probe file; the
// parent checks it with the exit code, the output and the settings file.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "configurator/config.h"
#include "front/configurator_host.h"
#include "host/forced_end.h"
#include "pc/hosted/bios.h"
#include "pc/hosted/machine.h"
#include "runtime/exit.h"
#include "tests/configurator/composer.h"
#include "tests/configurator/recording_line.h"
#include "tests/configurator/scripted_front_end.h"
#include "tests/support/line_harness.h"
#include "tests/support/run_hosted.h"
#include "tests/support/screen_layout.h"
#include "tests/support/temp_dir.h"
#include "unit/simulated_unit.h"

// The child's host calls, where a test needs something to happen at one of
// them: while armed, the first fsync (a save's new file going to the disk,
// before its rename) asks for an end with this code, as a signal that comes
// while a slow disk takes it.
namespace hostcall {
int endAtFsync = -1;
}  // namespace hostcall

extern "C" int fsync(int fd) {
  static const auto realFsync = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  if (hostcall::endAtFsync >= 0) {
    host::RequestForcedEnd(hostcall::endAtFsync);
    hostcall::endAtFsync = -1;
  }
  return realFsync(fd);
}

namespace {

using expect::Picture;
using script::kMs;
using script::Step;
using Config = std::array<uint8_t, 65>;

constexpr const char* kProbeFile = "probe.log";

// ---- the child's side ----------------------------------------------------------

void Note(const std::string& key, const std::string& value) {
  FILE* f = fopen(kProbeFile, "a");
  if (!f) return;
  fprintf(f, "%s %s\n", key.c_str(), value.c_str());
  fclose(f);
}

Picture Screen(hosted::Machine& m) {
  const uint8_t* p = m.memory.At(pc::Far{0xA000, 0});
  return Picture(p, p + 64000);
}

bool KeyboardVectorIsTheBios(hosted::Machine& m) {
  pc::Far v = m.dos.GetVector(9);
  return v.segment == hosted::Bios::kRomSegment && v.offset == uint16_t(hosted::Bios::Rom::KeyboardHandler);
}

// The user at the machine, and what the test wants to know at the end.
class User : public script::ScriptedFrontEnd {
 public:
  User() {
    onStuck = [](const std::string& what) {
      Note("stuck", what);
      _exit(99);
    };
  }
  void Restore() override {
    if (restored_) return;
    restored_ = true;
    hosted::Machine& m = *hosted::Machine::Current();
    Note("end.ms", std::to_string(m.Now() / kMs));
    Note("end.mode", std::to_string(m.vga.mode));
    Note("end.free", std::to_string(m.dos.FreeParagraphs()));
    Note("end.vector9bios", std::to_string(KeyboardVectorIsTheBios(m)));
    Note("end.steps", std::to_string(StepsDone()));
  }

  // Waits for the picture, then clicks the button at a driver position.
  void ClickWhen(const std::string& name, Picture shown, uint8_t buttons, int x, int y) {
    Add({name, [shown](hosted::Machine& m) { return Screen(m) == shown; }, 5 * kMs,
         [=](hosted::Machine& m) {
           m.mouse.MoveTo(x, y);
           m.mouse.SetButtons(buttons, m.Now());
         }});
    Add(script::Mouse(name + " released", 0, x, y, 10 * kMs));
  }
  void When(const std::string& name, Picture shown, std::function<void(hosted::Machine&)> act, uint64_t delayNs = 0) {
    Add({name, [shown](hosted::Machine& m) { return Screen(m) == shown; }, delayNs, std::move(act)});
  }
  void Then(const std::string& name, uint64_t delayNs, std::function<void(hosted::Machine&)> act) {
    Add({name, nullptr, delayNs, std::move(act)});
  }

 private:
  bool restored_ = false;
};

// Driver positions (two units per pixel column) of the places to click.
struct Place {
  int x, y;
};
constexpr Place Driver(testsupport::ScreenPoint p) { return {2 * p.x, p.y}; }
Place Cell(int n) { return Driver(testsupport::CellMiddle(n)); }
const Place kBounceDown10 = Driver(testsupport::kBounceDown10), kBounceDown1 = Driver(testsupport::kBounceDown1),
            kValueBox = Driver(testsupport::kBounceValue), kBounceUp1 = Driver(testsupport::kBounceUp1),
            kBounceUp10 = Driver(testsupport::kBounceUp10), kProgram = Driver(testsupport::kProgramButton),
            kExit = Driver(testsupport::kExitButton), kBackground = Driver(testsupport::kOffEveryButton);

constexpr uint8_t kLeft = 1, kRight = 2;

// ---- the parent's side ---------------------------------------------------------

struct Probe {
  std::multimap<std::string, std::string> notes;
  std::string One(const std::string& key) const {
    auto it = notes.find(key);
    return it == notes.end() ? "(none)" : it->second;
  }
  long Number(const std::string& key) const { return std::atol(One(key).c_str()); }
};

class ProgramTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& file) const { return dir + "/" + file; }
  std::string Read(const std::string& file) const {
    std::ifstream in(Path(file), std::ios::binary);
    if (!in) return "(missing)";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string& file, const std::string& bytes) const {
    std::ofstream(Path(file), std::ios::binary) << bytes;
  }
  bool Exists(const std::string& file) const {
    struct stat st;
    return stat(Path(file).c_str(), &st) == 0;
  }

  // Runs VRLGUI, on the machine its main makes, with the scripted user that
  // build() makes in the child.
  hostedtest::RunResult Run(std::function<void(hosted::Machine&, User&)> build,
                            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    hostedtest::RunOptions o;
    o.dir = dir;
    o.realTimeLimit = limit;
    o.setup = [build](hosted::Machine& m) {
      hosted::ConfiguratorHost(m);
      User* user = new User();  // lives as long as the child
      m.AddFrontEnd(user);
      build(m, *user);
    };
    hostedtest::RunResult r = Run(o);
    return r;
  }
  hostedtest::RunResult Run(const hostedtest::RunOptions& o) {
    hostedtest::RunResult r = hostedtest::RunHosted(o);
    probe.notes.clear();
    std::istringstream lines(Read(kProbeFile));
    std::string line;
    while (std::getline(lines, line)) {
      size_t space = line.find(' ');
      probe.notes.emplace(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    }
    return r;
  }

  testsupport::TempDir folder{"vrlgui_test_"};
  const std::string dir = folder.Path();
  Probe probe;
};

std::string SavedForm(const Config& c) {
  std::string s;
  for (int i = 1; i <= 64; ++i) s += std::to_string(c[i]) + "\r\n";
  return s + std::to_string(c[0]) + "\r\n";
}

// The same record as a save would never write it (spaces, leading zeros), so
// a test sees any save, even one that writes the same values.
std::string HandWrittenForm(const Config& c) {
  std::string s;
  for (int i = 1; i <= 64; ++i) s += "  0" + std::to_string(c[i]) + "\r\n";
  return s + "+" + std::to_string(c[0]) + "\r\n";
}

Config Defaults() { return DefaultConfig; }

// Clicks Exit on the main screen showing config, and lets the credits run out.
void LeaveThroughExit(User& u, const Config& config) {
  u.ClickWhen("exit", expect::MainScreen(config), kLeft, kExit.x, kExit.y);
}

// ---- key assignment --------------------------------------------------------

TEST_F(ProgramTest, AKeyIsAssignedWhenReleasedAndSavedAtExit) {
  hostedtest::RunResult r = Run([](hosted::Machine&, User& u) {
    Config c = Defaults();
    u.ClickWhen("cell 5", expect::MainScreen(c), kLeft, Cell(5).x, Cell(5).y);
    const Picture prompt = expect::Dialog("PRESS ANY KEY TO ASSIGN...", false);
    u.When(
        "prompt", prompt, [](hosted::Machine& m) { m.HostKeyBytes({0x3B}); }, 5 * kMs);
    u.Then("F1 held", 300 * kMs, [prompt](hosted::Machine& m) {
      Note("held.prompt", std::to_string(Screen(m) == prompt));
      m.HostKeyBytes({0xBB});
    });
    c[5] = 112;
    // Right Control, with its prefix, on the last button.
    u.ClickWhen("cell 64", expect::MainScreen(c), kLeft, Cell(64).x, Cell(64).y);
    u.When(
        "prompt again", prompt,
        [](hosted::Machine& m) {
          m.HostKeyBytes({0xE0, 0x1D, 0xE0, 0x9D});
        },
        5 * kMs);
    c[64] = 64;
    LeaveThroughExit(u, c);
  });
  EXPECT_EQ(r.exitCode, 0) << probe.One("stuck");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(probe.One("held.prompt"), "1");
  Config want = Defaults();
  want[5] = 112;
  want[64] = 64;
  EXPECT_EQ(Read("VRLGUI.CFG"), SavedForm(want));
  EXPECT_EQ(probe.One("end.mode"), "3");
  EXPECT_EQ(probe.One("end.vector9bios"), "1");
}

// The configurator asks the mouse driver for its buttons as they are now
// (function 3), and only while it waits for a click; at the assign prompt it
// waits for a key alone. A click made and let go while the prompt is up is
// therefore lost, as under a DOS mouse driver: after the key the main screen
// stays, and no other button is taken for a click. So is a tap whose press and
// release come together.
TEST_F(ProgramTest, AClickMadeAtTheAssignPromptIsLost) {
  struct Case {
    const char* what;
    bool together;  // press and release in one step, as a touchpad's tap comes
  };
  for (Case k : {Case{"a click", false}, Case{"a tap", true}}) {
    unlink(Path(kProbeFile).c_str());
    unlink(Path("VRLGUI.CFG").c_str());
    hostedtest::RunResult r = Run([k](hosted::Machine&, User& u) {
      Config c = Defaults();
      u.ClickWhen("cell 5", expect::MainScreen(c), kLeft, Cell(5).x, Cell(5).y);
      const Picture prompt = expect::Dialog("PRESS ANY KEY TO ASSIGN...", false);
      if (k.together) {
        u.When(
            "tap on cell 9", prompt,
            [](hosted::Machine& m) {
              m.mouse.MoveTo(Cell(9).x, Cell(9).y);
              m.mouse.SetButtons(kLeft, m.Now());
              m.mouse.SetButtons(0, m.Now());
            },
            100 * kMs);
      } else {
        u.ClickWhen("click on cell 9", prompt, kLeft, Cell(9).x, Cell(9).y);
      }
      u.Then("F1", 300 * kMs, [](hosted::Machine& m) { m.HostKeyBytes({0x3B, 0xBB}); });
      c[5] = 112;
      u.When(
          "main screen", expect::MainScreen(c),
          [c](hosted::Machine& m) { Note("main.stays", std::to_string(Screen(m) == expect::MainScreen(c))); },
          500 * kMs);
      LeaveThroughExit(u, c);
    });
    EXPECT_EQ(r.exitCode, 0) << k.what << ": " << probe.One("stuck");
    EXPECT_EQ(probe.One("main.stays"), "1") << k.what;
    Config want = Defaults();
    want[5] = 112;
    EXPECT_EQ(Read("VRLGUI.CFG"), SavedForm(want)) << k.what;
  }
}

// ---- right clicks ----------------------------------------------------------

TEST_F(ProgramTest, RightClicksShowTheKeyOfAButtonOrTheVersion) {
  struct Case {
    Place at;
    const char* message;
  };
  const std::vector<Case> cases = {
      {Cell(5), "BUTTON 58 = LEFT CONTROL"}, {Cell(21), "BUTTON 110 = ESCAPE"},
      {Cell(40), "BUTTON 0 = UNKNOWN"},  // set to 0 by the settings file
      {kValueBox, "VRLGUI VERSION = 1.0"},   {kBounceDown10, "VRLGUI VERSION = 1.0"},
      {kProgram, "VRLGUI VERSION = 1.0"},    {kExit, "VRLGUI VERSION = 1.0"},
      {kBackground, "VRLGUI VERSION = 1.0"},
  };
  Config c = Defaults();
  c[40] = 0;
  Write("VRLGUI.CFG", HandWrittenForm(c));
  hostedtest::RunResult r = Run([cases, c](hosted::Machine&, User& u) {
    for (const Case& k : cases) {
      u.ClickWhen(k.message, expect::MainScreen(c), kRight, k.at.x, k.at.y);
      u.ClickWhen(std::string("away from ") + k.message, expect::Dialog(k.message, true), kLeft, 10, 10);
    }
    LeaveThroughExit(u, c);
  });
  EXPECT_EQ(r.exitCode, 0) << probe.One("stuck");
  EXPECT_EQ(Read("VRLGUI.CFG"), HandWrittenForm(c));  // nothing changed, nothing written
}

TEST_F(ProgramTest, LeftClicksWithoutAnActionDoNotRedraw) {
  hostedtest::RunResult r = Run([](hosted::Machine&, User& u) {
    Config c = Defaults();
    const Place places[] = {kValueBox, kBackground, {2 * 21, 30}, {2 * 22, 30}, {2 * 21, 39}};
    for (Place p : places) {
      u.When("main", expect::MainScreen(c),
             [](hosted::Machine& m) { Note("retrace.reads", std::to_string(m.ReadCount(0x3DA))); });
      u.Add(script::Mouse("down", kLeft, p.x, p.y));
      u.Add(script::Mouse("up", 0, p.x, p.y, 10 * kMs));
      u.Then("after", 200 * kMs, [](hosted::Machine& m) { Note("retrace.reads", std::to_string(m.ReadCount(0x3DA))); });
    }
    LeaveThroughExit(u, c);
  });
  EXPECT_EQ(r.exitCode, 0) << probe.One("stuck");
  auto range = probe.notes.equal_range("retrace.reads");
  std::vector<std::string> reads;
  for (auto it = range.first; it != range.second; ++it) reads.push_back(it->second);
  ASSERT_EQ(reads.size(), 10u);
  for (size_t i = 0; i < reads.size(); i += 2) EXPECT_EQ(reads[i], reads[i + 1]) << "click " << i / 2;
  EXPECT_FALSE(Exists("VRLGUI.CFG"));
}

// ---- key bounce ------------------------------------------------------------

TEST_F(ProgramTest, BounceStepsStopAtZeroAnd127) {
  struct Click {
    Place at;
    int step;
  };
  std::vector<Click> clicks;
  for (int i = 0; i < 13; ++i) clicks.push_back({kBounceUp10, 10});
  clicks.push_back({kBounceUp1, 1});
  clicks.push_back({kBounceDown1, -1});
  clicks.push_back({kBounceUp1, 1});
  for (int i = 0; i < 14; ++i) clicks.push_back({kBounceDown10, -10});
  clicks.push_back({kBounceDown1, -1});
  clicks.push_back({kBounceUp1, 1});
  int final = 10;
  for (const Click& k : clicks) final = std::min(127, std::max(0, final + k.step));
  hostedtest::RunResult r = Run([clicks](hosted::Machine&, User& u) {
    Config c = Defaults();
    for (const Click& k : clicks) {
      int next = std::min(127, std::max(0, int(c[0]) + k.step));
      if (next == c[0]) {
        // No change, no redraw: the picture stays, so only a pause marks the click.
        u.Add(script::Mouse("down at a limit", kLeft, k.at.x, k.at.y, 20 * kMs));
        u.Add(script::Mouse("up at a limit", 0, k.at.x, k.at.y, 10 * kMs));
        u.Then("still", 50 * kMs, [](hosted::Machine&) {});
        continue;
      }
      u.ClickWhen("bounce " + std::to_string(c[0]), expect::MainScreen(c), kLeft, k.at.x, k.at.y);
      c[0] = uint8_t(next);
    }
    LeaveThroughExit(u, c);
  });
  EXPECT_EQ(r.exitCode, 0) << probe.One("stuck");
  Config want = Defaults();
  want[0] = uint8_t(final);
  EXPECT_EQ(Read("VRLGUI.CFG"), SavedForm(want));
}

// ---- programming -------------------------------------------------------------

struct ProgramCase {
  const char* what;
  size_t answered;
  const char* result;
  size_t sent;
};

TEST_F(ProgramTest, ProgrammingRunsBothExchangesOrStopsAtTheFirstTimeOut) {
  const ProgramCase cases[] = {
      {"the unit answers all", SIZE_MAX, "PROGRAMMING COMPLETE", 68},
      {"the unit stops at button 30", 4 + 29, "COMMUNICATION TIME OUT", 4 + 30},
  };
  for (const ProgramCase& k : cases) {
    Config c = Defaults();
    c[0] = 42;
    c[30] = 200;
    Write("VRLGUI.CFG", HandWrittenForm(c));
    unlink(Path(kProbeFile).c_str());
    hostedtest::RunResult r = Run([k, c](hosted::Machine& m, User& u) {
      auto* unit = new unit::SimulatedUnit();
      auto* line = new script::RecordingLine(*unit);
      line->passLimit = k.answered;
      m.SetLine(line);
      u.ClickWhen("program", expect::MainScreen(c), kLeft, kProgram.x, kProgram.y);
      u.When("result", expect::Dialog(k.result, true), [line, unit](hosted::Machine& m) {
        std::string sent;
        for (uint8_t b : line->Bytes()) sent += std::to_string(b) + ",";
        Note("sent", sent);
        Note("unit.bounce", std::to_string(unit->KeyBounce()));
        Note("unit.key30", std::to_string(unit->KeyAt(30)));
        Note("result.vector9bios", std::to_string(KeyboardVectorIsTheBios(m)));
        if (!line->sent.empty()) Note("result.after.ms", std::to_string((m.Now() - line->sent.back().time) / kMs));
      });
      u.ClickWhen("ok", expect::Dialog(k.result, true), kLeft, 2 * 158, 95);
      LeaveThroughExit(u, c);
    });
    EXPECT_EQ(r.exitCode, 0) << k.what << ": " << probe.One("stuck");
    std::string want;
    std::vector<uint8_t> full = {0xC2, c[0], 0xC1, 0x40};
    for (int i = 1; i <= 64; ++i) full.push_back(c[i]);
    for (size_t i = 0; i < k.sent; ++i) want += std::to_string(full[i]) + ",";
    EXPECT_EQ(probe.One("sent"), want) << k.what;
    EXPECT_EQ(probe.One("unit.bounce"), "42") << k.what;
    EXPECT_EQ(probe.One("unit.key30"), k.answered == SIZE_MAX ? "200" : std::to_string(Defaults()[30])) << k.what;
    EXPECT_EQ(probe.One("result.vector9bios"), "1") << k.what;
    if (k.answered != SIZE_MAX) {
      EXPECT_GE(probe.Number("result.after.ms"), 2000) << k.what;
    }
    // Programming writes no settings.
    EXPECT_EQ(Read("VRLGUI.CFG"), HandWrittenForm(c)) << k.what;
  }
}

// The same run with the unit outside the process, on a unix: socket line that
// a test peer plays: every byte the program sends crosses the socket unchanged.
TEST_F(ProgramTest, ProgrammingOverASocketLineSendsEveryByteItAcknowledges) {
  const ProgramCase cases[] = {
      {"the peer answers all", SIZE_MAX, "PROGRAMMING COMPLETE", 68},
      {"the peer stops at button 30", 4 + 29, "COMMUNICATION TIME OUT", 4 + 30},
  };
  for (const ProgramCase& k : cases) {
    linetest::LineHarness peer;
    peer.Answer(linetest::UnitProtocol(k.answered));
    Config c = Defaults();
    c[0] = 42;
    c[30] = 200;
    hostedtest::RunOptions o;
    o.dir = dir;
    o.lineSetting = peer.LineSetting();
    o.setup = [c, k](hosted::Machine& m) {
      User* u = new User();
      m.AddFrontEnd(u);
      u->ClickWhen("program", expect::MainScreen(c), kLeft, kProgram.x, kProgram.y);
      u->ClickWhen("ok", expect::Dialog(k.result, true), kLeft, 2 * 158, 95);
      LeaveThroughExit(*u, c);
    };
    Write("VRLGUI.CFG", HandWrittenForm(c));
    hostedtest::RunResult r = Run(o);
    EXPECT_EQ(r.exitCode, 0) << k.what << ": " << probe.One("stuck");
    std::vector<uint8_t> full = {0xC2, c[0], 0xC1, 0x40};
    for (int i = 1; i <= 64; ++i) full.push_back(c[i]);
    full.resize(k.sent);
    EXPECT_EQ(peer.Received(), full) << k.what;
  }
}

// ---- the way out -------------------------------------------------------------

TEST_F(ProgramTest, CreditsStayAboutTwoSecondsOrEndAtAButtonDown) {
  struct Case {
    const char* what;
    uint8_t press;  // 0: no press
    long lastsMs, slackMs;
  };
  for (Case k :
       {Case{"no button", 0, 2000, 60}, Case{"left down", kLeft, 300, 3}, Case{"right down", kRight, 300, 3}}) {
    unlink(Path(kProbeFile).c_str());
    hostedtest::RunResult r = Run([k](hosted::Machine&, User& u) {
      LeaveThroughExit(u, Defaults());
      u.When("credits", expect::Credits(),
             [](hosted::Machine& m) { Note("credits.ms", std::to_string(m.Now() / kMs)); });
      if (k.press) u.Add(script::Mouse("press", k.press, 20, 20, 300 * kMs));
    });
    EXPECT_EQ(r.exitCode, 0) << k.what << ": " << probe.One("stuck");
    long lasted = probe.Number("end.ms") - probe.Number("credits.ms");
    EXPECT_GE(lasted, k.lastsMs) << k.what;
    EXPECT_LE(lasted, k.lastsMs + k.slackMs) << k.what;
    EXPECT_FALSE(Exists("VRLGUI.CFG")) << k.what;
  }
}

TEST_F(ProgramTest, LeavingWithoutAChangeLeavesTheFileAsItWas) {
  const std::string odd = "  83\r\n$54\r\nwords\r\n+79\r\n";  // valid, but not as a save writes it
  Write("VRLGUI.CFG", odd);
  hostedtest::RunResult r = Run([](hosted::Machine&, User& u) { LeaveThroughExit(u, Defaults()); });
  EXPECT_EQ(r.exitCode, 0) << probe.One("stuck");
  EXPECT_EQ(Read("VRLGUI.CFG"), odd);
}

TEST_F(ProgramTest, AChangeUndoneStillWritesTheFile) {
  hostedtest::RunResult r = Run([](hosted::Machine&, User& u) {
    Config c = Defaults();
    u.ClickWhen("up", expect::MainScreen(c), kLeft, kBounceUp1.x, kBounceUp1.y);
    c[0] = 11;
    u.ClickWhen("down", expect::MainScreen(c), kLeft, kBounceDown1.x, kBounceDown1.y);
    c[0] = 10;
    LeaveThroughExit(u, c);
  });
  EXPECT_EQ(r.exitCode, 0) << probe.One("stuck");
  EXPECT_EQ(Read("VRLGUI.CFG"), SavedForm(Defaults()));
  EXPECT_EQ(Read("VRLGUI.CFG").size(), 256u);
}

// A folder where the save's temporary file would go makes every save fail.
void BlockTheSave(const std::string& dir) { mkdir((dir + "/VRLGUI.$$$").c_str(), 0755); }

// Standard error into a file of the child's folder, for the parent to read.
void ErrorIntoFile(const char* name) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(fd, 2);
  close(fd);
}

// The program's own line on standard output; standard error says why.
TEST_F(ProgramTest, AFailedSaveAtTheEndIsReportedInTextModeWithExitCode2) {
  BlockTheSave(dir);
  Write("VRLGUI.CFG", SavedForm(Defaults()));
  hostedtest::RunResult r = Run([](hosted::Machine&, User& u) {
    ErrorIntoFile("err.txt");
    Config c = Defaults();
    u.ClickWhen("up", expect::MainScreen(c), kLeft, kBounceUp1.x, kBounceUp1.y);
    c[0] = 11;
    LeaveThroughExit(u, c);
  });
  EXPECT_EQ(r.exitCode, 2) << probe.One("stuck");
  EXPECT_EQ(r.out, "Unable to save VRLGUI.CFG.\r\n");
  EXPECT_EQ(Read("err.txt"), "VRLGUI: cannot save VRLGUI.CFG: VRLGUI.$$$ is a directory\n");
  EXPECT_EQ(probe.One("end.mode"), "3");
  EXPECT_EQ(Read("VRLGUI.CFG"), SavedForm(Defaults()));  // the old file is whole
}

// Closing the window ends the program through the exit chain (the window
// front end calls ExitForced(0)); changed settings are saved on the way.
TEST_F(ProgramTest, ClosingTheWindowKeepsChangedSettings) {
  struct Case {
    const char* what;
    bool change, blocked, duringCapture;
    int exitCode;
    const char* out;
  };
  const Case cases[] = {
      {"no change", false, false, false, 0, ""},
      {"changed", true, false, false, 0, ""},
      {"changed, save fails", true, true, false, 2, "Unable to save VRLGUI.CFG.\r\n"},
      {"changed, closed while a key capture holds the link", true, false, true, 0, ""},
  };
  for (const Case& k : cases) {
    std::system(("rm -rf '" + dir + "'/*").c_str());
    if (k.blocked) BlockTheSave(dir);
    hostedtest::RunResult r = Run([k](hosted::Machine&, User& u) {
      Config c = Defaults();
      if (k.change) {
        u.ClickWhen("cell 1", expect::MainScreen(c), kLeft, Cell(1).x, Cell(1).y);
        u.When(
            "prompt", expect::Dialog("PRESS ANY KEY TO ASSIGN...", false),
            [](hosted::Machine& m) {
              m.HostKeyBytes({0x10, 0x90});
            },
            5 * kMs);
        c[1] = 17;
      }
      if (k.duringCapture) {
        u.ClickWhen("cell 2", expect::MainScreen(c), kLeft, Cell(2).x, Cell(2).y);
        u.When(
            "prompt", expect::Dialog("PRESS ANY KEY TO ASSIGN...", false),
            [](hosted::Machine& m) {
              Note("closed.vector9bios", std::to_string(KeyboardVectorIsTheBios(m)));
              ExitForced(0);
            },
            50 * kMs);
        return;
      }
      u.When(
          "main", expect::MainScreen(c), [](hosted::Machine&) { ExitForced(0); }, 50 * kMs);
    });
    if (k.duringCapture) {
      EXPECT_EQ(probe.One("closed.vector9bios"), "0") << k.what;
    }
    EXPECT_EQ(r.exitCode, k.exitCode) << k.what << ": " << probe.One("stuck");
    EXPECT_EQ(r.out, k.out) << k.what;
    Config want = Defaults();
    want[1] = 17;
    EXPECT_EQ(Read("VRLGUI.CFG"), k.change && !k.blocked ? SavedForm(want) : "(missing)") << k.what;
    EXPECT_EQ(probe.One("end.vector9bios"), "1") << k.what;
    if (k.blocked) {
      EXPECT_EQ(probe.One("end.mode"), "3") << k.what;
    }
  }
}

// A front end that, once armed, ends the program from its service as soon
// as a save has its temporary file: the window losing its display then.
class EndsAtTheSave : public hosted::FrontEnd {
 public:
  bool armed = false;
  void Service(hosted::Machine&, uint64_t) override {
    struct stat st;
    if (!armed || stat("VRLGUI.$$$", &st) != 0) return;
    armed = false;
    ExitForced(0);
  }
  uint64_t NextDue() const override { return armed ? 0 : UINT64_MAX; }  // at every call
};

// An end asked for while the settings are being saved waits for the save:
// the new settings are under VRLGUI.CFG and nothing is left under the
// temporary name, whether the save is the exit chain's (after a signal, or
// the window's end) or Exit's. A forced end already under way ends with its
// own code; the window's end is no forced end of the machine's, so a signal
// after it is carried out once the save is over.
TEST_F(ProgramTest, AnEndAskedForDuringTheSaveWaitsForIt) {
  enum class First { Signal, WindowEnd, Exit };
  enum class During { Signal, WindowEnd };
  struct Case {
    const char* what;
    First first;
    During during;
    int exitCode;
  };
  const Case cases[] = {
      {"SIGTERM, then SIGHUP during its save", First::Signal, During::Signal, 128 + SIGTERM},
      {"SIGTERM, then the window's end during its save", First::Signal, During::WindowEnd, 128 + SIGTERM},
      {"the window's end, then SIGTERM during its save", First::WindowEnd, During::Signal, 128 + SIGTERM},
      {"Exit, then SIGTERM during its save", First::Exit, During::Signal, 128 + SIGTERM},
  };
  for (const Case& k : cases) {
    std::system(("rm -rf '" + dir + "'/*").c_str());
    hostedtest::RunResult r = Run([k](hosted::Machine& m, User& u) {
      auto* window = new EndsAtTheSave();  // lives as long as the child
      m.AddFrontEnd(window);
      auto during = [k, window] {
        if (k.during == During::Signal) hostcall::endAtFsync = k.first == First::Signal ? 128 + SIGHUP : 128 + SIGTERM;
        else window->armed = true;
      };
      Config c = Defaults();
      u.ClickWhen("bounce up", expect::MainScreen(c), kLeft, kBounceUp1.x, kBounceUp1.y);
      c[0] = 11;
      if (k.first == First::Exit) {
        during();
        LeaveThroughExit(u, c);
        return;
      }
      u.When("changed", expect::MainScreen(c), [k, during](hosted::Machine&) {
        during();
        if (k.first == First::Signal) host::RequestForcedEnd(128 + SIGTERM);
        else ExitForced(0);  // as the window does when its display is lost
      });
    });
    EXPECT_EQ(r.exitCode, k.exitCode) << k.what << ": " << probe.One("stuck");
    Config want = Defaults();
    want[0] = 11;
    EXPECT_EQ(Read("VRLGUI.CFG"), SavedForm(want)) << k.what;
    EXPECT_FALSE(Exists("VRLGUI.$$$")) << k.what;
  }
}

// ---- start-up errors ---------------------------------------------------------

struct StartCase {
  const char* what;
  bool memory, vga, mouse;
  const char* line;
};

TEST_F(ProgramTest, AScreenThatCannotOpenIsReportedOnOneLineWithExitCode1) {
  const StartCase cases[] = {
      {"no mouse", true, true, false, "This application requires a mouse.\r\n"},
      {"no VGA, no mouse", true, false, false, "This application requires a VGA-adaptor\r\n"},
      {"no VGA", true, false, true, "This application requires a VGA-adaptor\r\n"},
      {"no memory", false, true, true, "Unable to allocate back buffer.\r\n"},
  };
  const std::string settings = SavedForm(Defaults()) + "junk\r\n";
  for (const StartCase& k : cases) {
    Write("VRLGUI.CFG", settings);
    unlink(Path(kProbeFile).c_str());
    hostedtest::RunResult r = Run([k](hosted::Machine& m, User&) {
      m.vga.displayPresent = k.vga;
      m.mouse.installed = k.mouse;
      while (!k.memory && m.dos.FreeParagraphs() >= 4000) m.dos.Allocate(4000);
      Note("start.free", std::to_string(m.dos.FreeParagraphs()));
    });
    EXPECT_EQ(r.exitCode, 1) << k.what;
    EXPECT_EQ(r.out, k.line) << k.what;
    EXPECT_EQ(probe.One("end.mode"), "3") << k.what;
    EXPECT_EQ(probe.Number("end.free"), probe.Number("start.free")) << k.what;  // buffer given back
    EXPECT_EQ(Read("VRLGUI.CFG"), settings) << k.what;                          // read, never written
  }
}

// Only the backup of a stopped save: its settings are shown, and a run
// that changes nothing, or cannot open its screen, leaves it where it is.
TEST_F(ProgramTest, TheBackupOfAStoppedSaveIsReadWhereItIs) {
  Config old = Defaults();
  old[0] = 42;
  old[5] = 112;
  const std::string backup = HandWrittenForm(old);
  const struct {
    const char* what;
    bool vga;
    int exitCode;
  } cases[] = {{"exit unchanged", true, 0}, {"no VGA", false, 1}};
  for (const auto& k : cases) {
    unlink(Path("VRLGUI.CFG").c_str());
    Write("VRLGUI.$$B", backup);
    hostedtest::RunResult r = Run([k, old](hosted::Machine& m, User& u) {
      m.vga.displayPresent = k.vga;
      LeaveThroughExit(u, old);
    });
    EXPECT_EQ(r.exitCode, k.exitCode) << k.what << ": " << probe.One("stuck");
    EXPECT_FALSE(Exists("VRLGUI.CFG")) << k.what;
    EXPECT_EQ(Read("VRLGUI.$$B"), backup) << k.what;
  }
}

// Whatever stands under the settings file's names that is no regular file
// is no settings file: the main screen comes at once with the defaults, and
// a change is saved. Of a regular file no more is read than a settings file
// holds (65 lines of 255 characters): a line beyond that is not seen.
TEST_F(ProgramTest, APlantedSettingsFileThatIsNoPlainFileGivesTheDefaultsAtOnce) {
  std::string filler;
  for (int i = 0; i < 255; ++i) filler += ' ';
  filler += "\r\n";
  std::string full, lastInside;
  for (int i = 0; i < 65; ++i) full += filler;
  for (int i = 0; i < 64; ++i) lastInside += filler;
  struct Case {
    const char* what;
    const char* name;
    std::function<void(const std::string& path)> plant;
    bool change;
    uint8_t button1;  // what the main screen shows
  };
  const Case cases[] = {
      {"VRLGUI.CFG a FIFO that holds a line", "VRLGUI.CFG", [](const std::string& p) { mkfifo(p.c_str(), 0600); },
       false, 83},
      {"VRLGUI.CFG a link to /dev/zero", "VRLGUI.CFG", [](const std::string& p) { symlink("/dev/zero", p.c_str()); },
       false, 83},
      {"VRLGUI.CFG a directory", "VRLGUI.CFG", [](const std::string& p) { mkdir(p.c_str(), 0700); }, false, 83},
      {"a lone VRLGUI.$$B a FIFO", "VRLGUI.$$B", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, false, 83},
      {"a lone VRLGUI.$$B a directory, then a change", "VRLGUI.$$B",
       [](const std::string& p) { mkdir(p.c_str(), 0700); }, true, 83},
      {"a line after a settings file's length", "VRLGUI.CFG",
       [full](const std::string& p) { std::ofstream(p, std::ios::binary) << full << "112\r\n"; }, false, 83},
      {"the same line as the last a settings file holds", "VRLGUI.CFG",
       [lastInside](const std::string& p) { std::ofstream(p, std::ios::binary) << lastInside << "112\r\n"; }, false,
       112},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::system(("rm -rf '" + dir + "'/*").c_str());
    const std::string planted = Path(k.name);
    k.plant(planted);
    struct stat before;
    ASSERT_EQ(lstat(planted.c_str(), &before), 0);
    int writer = S_ISFIFO(before.st_mode) ? open(planted.c_str(), O_RDWR) : -1;  // one that stays
    if (writer >= 0) {
      ASSERT_EQ(write(writer, "112\r\n", 5), 5);
    }
    hostedtest::RunResult r = Run(
        [k](hosted::Machine&, User& u) {
          Config c = Defaults();
          c[1] = k.button1;
          if (k.change) {
            u.ClickWhen("bounce up", expect::MainScreen(c), kLeft, kBounceUp1.x, kBounceUp1.y);
            c[0] = 11;
          }
          LeaveThroughExit(u, c);
        },
        std::chrono::seconds(5));
    EXPECT_EQ(r.exitCode, 0) << probe.One("stuck");
    struct stat after;
    ASSERT_EQ(lstat(planted.c_str(), &after), 0) << "the planted name is gone";
    EXPECT_EQ(after.st_ino, before.st_ino) << "the planted name was replaced";
    if (writer >= 0) {
      int left = 0;
      EXPECT_EQ(ioctl(writer, FIONREAD, &left), 0);
      EXPECT_EQ(left, 5) << "the FIFO was read";
      close(writer);
    }
    if (k.change) {
      Config want = Defaults();
      want[0] = 11;
      EXPECT_EQ(Read("VRLGUI.CFG"), SavedForm(want));
    }
  }
}

TEST_F(ProgramTest, AnErrorLineThatCannotBeWrittenEndsWithTheOutputsErrorCode) {
  hostedtest::RunResult r = Run([](hosted::Machine& m, User&) {
    m.mouse.installed = false;
    int readOnly = open("/dev/null", O_RDONLY);
    dup2(readOnly, 1);
    close(readOnly);
    uint16_t done = 0;
    Note("write.error", std::to_string(m.dos.Write(1, "x", 1, done)));
  });
  EXPECT_NE(probe.Number("write.error"), 0);
  EXPECT_EQ(r.exitCode, probe.Number("write.error"));
}

}  // namespace
