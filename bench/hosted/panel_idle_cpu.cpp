// CPU that the unit panel costs while nothing happens, as a share of one
// core, on the real executables on an Xvfb display: VRLGUI's main screen
// alone and with --unit-panel, VRLDBG with and without VORREL_UNIT_PANEL=1,
// vrlunit with and without --window. Each is sampled over --seconds of wall
// time once its windows are up; the kernel's per-thread run-time counters
// (/proc/PID/task/*/schedstat) give the CPU time. Per run, then the median.
//
//   bench_panel_idle_cpu [--runs=N] [--seconds=S]
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/hosted/process_use.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace {

using benchsupport::SleepSeconds;
using benchsupport::WallSeconds;

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Case {
  const char* name;
  std::vector<std::string> args;  // args[0] the program; "@" stands for the run's folder
  std::vector<std::string> env;
  const char* window;  // the window waited for, null for none
};

// One run: the share of a core over seconds, once the window is up.
double Run(const testsupport::Xvfb& x, const Case& c, double seconds) {
  testsupport::TempDir dir("vrl_panel_idle_");
  testsupport::ChildOptions o;
  o.program = c.args[0];
  for (size_t i = 1; i < c.args.size(); ++i) o.args.push_back(c.args[i] == "@" ? dir / "line" : c.args[i]);
  o.dir = dir.Path();
  o.env = c.env;
  o.env.push_back("DISPLAY=" + x.Name());
  o.outputFile = "output.txt";
  testsupport::Child child(o);
  pid_t pid = child.Pid();
  if (c.window) {
    double until = WallSeconds() + 10;
    std::string search = std::string("search --name '^") + c.window + "$'";
    while (testsupport::Xdotool(x, search).empty() && WallSeconds() < until) SleepSeconds(0.1);
  }
  SleepSeconds(1.0);  // start-up over, the pictures drawn
  double share = benchsupport::ProcessCoreShare(pid, seconds);
  child.Signal(SIGKILL);
  child.Wait(std::chrono::seconds(5));
  return share;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  double seconds = 5;
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, atoi(argv[i] + 7));
    else if (strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::max(1.0, atof(argv[i] + 10));
  }
  if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool")) {
    printf("Xvfb or xdotool missing, not measured\n");
    return 0;
  }
  testsupport::Xvfb x;
  if (!x.Running()) {
    printf("Xvfb did not start\n");
    return 1;
  }
  const Case cases[] = {
      {"VRLGUI", {VRLGUI_PATH}, {"VORREL_LINE", "VORREL_UNIT_PANEL"}, "VRLGUI"},
      {"VRLGUI --unit-panel", {VRLGUI_PATH, "--unit-panel"}, {"VORREL_LINE"}, "vrlunit"},
      {"VRLDBG", {VRLDBG_PATH}, {"VORREL_LINE", "VORREL_UNIT_PANEL"}, nullptr},
      {"VRLDBG, VORREL_UNIT_PANEL=1", {VRLDBG_PATH}, {"VORREL_LINE", "VORREL_UNIT_PANEL=1"}, "vrlunit"},
      {"vrlunit", {VRLUNIT_PATH, "@"}, {}, nullptr},
      {"vrlunit --window", {VRLUNIT_PATH, "@", "--window"}, {}, "vrlunit"},
  };
  for (const Case& c : cases) {
    std::vector<double> shares;
    for (int i = 0; i < runs; i++) {
      double s = Run(x, c, seconds);
      if (s >= 0) shares.push_back(s);
    }
    printf("%-30s", c.name);
    for (double s : shares) printf(" %6.2f", s);
    printf("   median %.2f %% of a core over %.0f s\n", Median(shares), seconds);
    fflush(stdout);
  }
  return 0;
}
