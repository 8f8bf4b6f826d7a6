// The unit panel's programs end when asked to, whatever their display does:
// with the X server stopped (it keeps the connections and answers nothing),
// every signal ends VRLDBG and VRLSCR with the panel and vrlunit --window
// within a second, with its own exit code, also while a picture of the panel
// is going up (then the call into the display waits on the server, and is
// given up).
// Each test has an Xvfb of its own, which it stops.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testsupport::Child;

class PanelEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    server = std::make_unique<testsupport::Xvfb>();
    ASSERT_TRUE(server->Running()) << "Xvfb did not start";
  }

  bool PanelShown() {
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
      if (!testsupport::Xdotool(*server, "search --name '^vrlunit$'").empty()) return true;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
  }

  // Stops the server, lets the program meet it (before may make it ask the
  // display something), sends sig: the exit code, and how long the end took.
  int EndWithTheServerStopped(Child& program, int sig, const std::function<void()>& before, long long& took) {
    server->Pause();
    if (before) before();
    std::this_thread::sleep_for(milliseconds(300));
    auto asked = Clock::now();
    program.Signal(sig);
    int code = program.Wait(milliseconds(5000));
    took = std::chrono::duration_cast<milliseconds>(Clock::now() - asked).count();
    server->Resume();
    return code;
  }

  std::unique_ptr<testsupport::Xvfb> server;
  testsupport::TempDir dir{"vrl_panel_ends_"};
};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

TEST_F(PanelEnds, TheConsoleToolsWithThePanelEndOnEverySignal) {
  // VRLSCR reads its script from a FIFO whose writer says nothing more.
  std::string fifo = dir / "wait.scr";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int writer = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* banner;
  } const cases[] = {
      {VRLDBG_PATH, {}, "press Esc to Quit."},
      {VRLSCR_PATH, {"wait.scr"}, "Vorrel Scripting Tool"},
  };
  for (const Case& c : cases) {
    for (int sig : kSignals) {
      SCOPED_TRACE(std::string(c.program) + ", " + strsignal(sig));
      testsupport::ChildOptions o;
      o.program = c.program;
      o.args = c.args;
      o.dir = dir.Path();
      o.env = {"DISPLAY=" + server->Name(), "VORREL_UNIT_PANEL=1", "VORREL_LINE", "WAYLAND_DISPLAY"};
      Child program(o);
      ASSERT_TRUE(program.WaitOutput(c.banner)) << program.Output() << program.Error();
      ASSERT_TRUE(PanelShown()) << program.Error();
      long long took = 0;
      int code = EndWithTheServerStopped(program, sig, nullptr, took);
      printf("%s, %s: ended %lld ms after the signal\n", strrchr(c.program, '/') + 1, strsignal(sig), (long long)took);
      EXPECT_EQ(code, 128 + sig) << program.Error();
      EXPECT_LT(took, 1000);
    }
  }
  close(writer);
}

TEST_F(PanelEnds, VrlunitWithItsWindowEndsOnEverySignal) {
  struct Case {
    const char* name;
    std::string command;  // to its console once the server is stopped
  } const cases[] = {
      {"idle", ""}, {"a picture going up", "tap 5\n"},  // the panel shows the button pressed
  };
  for (const Case& c : cases) {
    for (int sig : kSignals) {
      SCOPED_TRACE(std::string(c.name) + ", " + strsignal(sig));
      Child unit(testsupport::ChildCommand(std::vector<std::string>{
          "/usr/bin/env", "-C", dir.Path(), "DISPLAY=" + server->Name(), VRLUNIT_PATH, dir / "line", "--window"}));
      ASSERT_TRUE(unit.WaitError("serving")) << unit.Error();
      ASSERT_TRUE(PanelShown()) << unit.Error();
      auto command = [&] {
        if (!c.command.empty()) {
          EXPECT_TRUE(unit.Write(c.command));
        }
      };
      long long took = 0;
      int code = EndWithTheServerStopped(unit, sig, command, took);
      printf("%s, %s: ended %lld ms after the signal\n", c.name, strsignal(sig), (long long)took);
      EXPECT_EQ(code, 0) << unit.Error();
      EXPECT_LT(took, 1000);
      EXPECT_EQ(unit.Error().find("X connection"), std::string::npos) << unit.Error();
    }
  }
}

}  // namespace
