// CPU that the hosted programs use while they wait, as a share of one core,
// and their peak memory, measured on the real executables in real time:
//   gui  VRLGUI's main screen in a window on an Xvfb display, waiting for a
//        click that never comes (sampled over --seconds of wall time), and
//        its peak resident memory (VmHWM) by then;
//   scr  VRLSCR waiting 2000 ms for a byte that never comes, timing out
//        (the wait alone, sampled inside it, and the whole process), how
//        long the wait took, and its peak resident memory;
//   dbg  VRLDBG listening on a silent line: its peak resident memory.
// CPU time is read from the kernel's per-thread run-time counters
// (/proc/PID/task/*/schedstat, nanoseconds), summed over the threads.
// Each figure is printed per run, then min/median/max of the runs.
//
//   bench_idle_cpu [gui|scr|dbg|all] [--runs=N] [--seconds=S]
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/hosted/process_use.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace {

using benchsupport::SleepSeconds;
using benchsupport::WallSeconds;

// "min/median/max" of the runs.
std::string Spread(std::vector<double> v, const char* format = "%.2f") {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  char out[128], a[32], b[32], c[32];
  snprintf(a, sizeof a, format, v.front());
  snprintf(b, sizeof b, format, median);
  snprintf(c, sizeof c, format, v.back());
  snprintf(out, sizeof out, "%s/%s/%s", a, b, c);
  return out;
}

// A child in dir with stdout and stderr to a file there, off the tester's line.
std::unique_ptr<testsupport::Child> Spawn(const std::string& dir, const std::vector<std::string>& args,
                                          std::vector<std::string> env) {
  testsupport::ChildOptions o;
  o.program = args[0];
  o.args.assign(args.begin() + 1, args.end());
  o.dir = dir;
  env.push_back("VORREL_LINE");
  o.env = env;
  o.outputFile = "output.txt";
  return std::make_unique<testsupport::Child>(o);
}

bool WindowShown(const testsupport::Xvfb& x) { return !testsupport::Xdotool(x, "search --name '^VRLGUI$'").empty(); }

struct GuiFigures {
  double share = -1, peakMb = -1;
};

// One run of VRLGUI: the share over `seconds` once its window is up, and the
// peak memory at the end of it.
GuiFigures GuiRun(const testsupport::Xvfb& x, double seconds) {
  GuiFigures f;
  testsupport::TempDir dir("vrl_idle_");
  auto gui = Spawn(dir.Path(), {VRLGUI_PATH}, {"DISPLAY=" + x.Name()});
  pid_t pid = gui->Pid();
  double until = WallSeconds() + 10;
  while (!WindowShown(x) && WallSeconds() < until) SleepSeconds(0.1);
  SleepSeconds(1.0);  // the main screen drawn, start-up over
  f.share = benchsupport::ProcessCoreShare(pid, seconds);
  f.peakMb = benchsupport::ProcessPeakMb(pid);
  gui.reset();
  return f;
}

struct ScrFigures {
  double waitShare = -1, processShare = -1, wallMs = 0, peakMb = -1;
  int exitCode = -1;
};

// One run of VRLSCR on a script that waits for 0x41 on a silent line. The
// wait is sampled from 0.3 s to 1.9 s after the start, well inside the 2 s.
ScrFigures ScrRun() {
  ScrFigures f;
  testsupport::TempDir dir("vrl_idle_");
  FILE* script = fopen((dir / "T.TXT").c_str(), "w");
  fputs("<41\r\n", script);
  fclose(script);
  double start = WallSeconds();
  auto scr = Spawn(dir.Path(), {VRLSCR_PATH, "/S", "T.TXT"}, {});
  pid_t pid = scr->Pid();
  SleepSeconds(std::max(0.0, start + 0.3 - WallSeconds()));
  double cpu0 = benchsupport::ProcessCpuSeconds(pid), wall0 = WallSeconds();
  SleepSeconds(std::max(0.0, start + 1.9 - WallSeconds()));
  double cpu1 = benchsupport::ProcessCpuSeconds(pid), wall1 = WallSeconds();
  f.exitCode = scr->Finish(std::chrono::seconds(30));
  double end = WallSeconds();
  f.wallMs = (end - start) * 1e3;
  double cpu = scr->CpuMs() / 1e3;
  f.processShare = 100.0 * cpu / (end - start);
  f.peakMb = scr->PeakMb();
  if (cpu0 >= 0 && cpu1 >= 0) f.waitShare = 100.0 * (cpu1 - cpu0) / (wall1 - wall0);
  return f;
}

int Gui(int runs, double seconds) {
  if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool")) {
    printf("gui: Xvfb or xdotool missing, not measured\n");
    return 0;
  }
  testsupport::Xvfb x;
  if (!x.Running()) {
    printf("gui: Xvfb did not start\n");
    return 1;
  }
  std::vector<double> shares, peaks;
  for (int i = 0; i < runs; i++) {
    GuiFigures f = GuiRun(x, seconds);
    printf("gui run %d: VRLGUI main screen idle %.2f %% of a core over %.0f s, peak memory %.1f MB\n", i + 1, f.share,
           seconds, f.peakMb);
    fflush(stdout);
    if (f.share >= 0) shares.push_back(f.share);
    if (f.peakMb >= 0) peaks.push_back(f.peakMb);
  }
  printf("gui min/median/max: idle %s %% of a core, peak memory (VmHWM) %s MB\n", Spread(shares).c_str(),
         Spread(peaks, "%.1f").c_str());
  return shares.empty() ? 1 : 0;
}

int Scr(int runs) {
  std::vector<double> wait, process, wall, peaks;
  bool ok = true;
  for (int i = 0; i < runs; i++) {
    ScrFigures f = ScrRun();
    printf(
        "scr run %d: during the wait %.2f %%, whole process %.2f %% of %.0f ms, peak memory %.1f MB, "
        "exit code %d\n",
        i + 1, f.waitShare, f.processShare, f.wallMs, f.peakMb, f.exitCode);
    fflush(stdout);
    ok = ok && f.exitCode == 3;
    if (f.waitShare >= 0) wait.push_back(f.waitShare);
    process.push_back(f.processShare);
    wall.push_back(f.wallMs);
    peaks.push_back(f.peakMb);
  }
  printf("scr min/median/max: during the wait %s %%, whole process %s %% of a core, %s ms, peak memory %s MB\n",
         Spread(wait).c_str(), Spread(process).c_str(), Spread(wall, "%.0f").c_str(), Spread(peaks, "%.1f").c_str());
  if (!ok) printf("scr: VRLSCR did not always end with the time-out's exit code 3\n");
  return ok ? 0 : 1;
}

// VRLDBG on the simulated unit, nobody pressing: it listens until killed.
int Dbg(int runs) {
  std::vector<double> peaks;
  for (int i = 0; i < runs; i++) {
    testsupport::TempDir dir("vrl_idle_");
    auto dbg = Spawn(dir.Path(), {VRLDBG_PATH}, {});
    SleepSeconds(1.0);  // past its 100 ms pause, listening
    double mb = benchsupport::ProcessPeakMb(dbg->Pid());
    dbg.reset();
    printf("dbg run %d: VRLDBG listening, peak memory %.1f MB\n", i + 1, mb);
    if (mb >= 0) peaks.push_back(mb);
  }
  printf("dbg min/median/max: peak memory (VmHWM) %s MB\n", Spread(peaks, "%.1f").c_str());
  return peaks.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = "all";
  int runs = 5;
  double seconds = 10;
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, atoi(argv[i] + 7));
    else if (strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::max(1.0, atof(argv[i] + 10));
    else what = argv[i];
  }
  int rc = 0;
  if (what == "gui" || what == "all") rc |= Gui(runs, seconds);
  if (what == "scr" || what == "all") rc |= Scr(runs);
  if (what == "dbg" || what == "all") rc |= Dbg(runs);
  return rc;
}
