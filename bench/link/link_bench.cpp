// Speed of the clock and the link on the hosted PC, in real time:
// - the cost of one ClockNow;
// - a 64-exchange send-and-wait script against the simulated unit, as a
//   ratio to the time its bytes take on the wire;
// - the CPU that VRLSCR uses while a 2000 ms wait times out, as a share of
//   the wall time (the program run as a process);
// - VRLSCR as a process on scripts of 1000 and 10,000 lines `> EE` / `< EE`
//   against its simulated unit, silent (/S) and printing every byte into a
//   pipe: the time against the wire time of its bytes, the time per line and
//   the peak memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/spread.h"
#include "link/clock.h"
#include "link/link.h"
#include "pc/hosted/machine.h"
#include "runtime/exit.h"
#include "script/script.h"
#include "tests/script/script_fixture.h"
#include "tests/support/child.h"
#include "unit/simulated_unit.h"

namespace {

hosted::MachineOptions RealTime() {
  hosted::MachineOptions o;
  o.time = hosted::TimeMode::Real;
  o.startTick = 0x000C0000;
  return o;
}

void BM_ClockNow(benchmark::State& state) {
  hosted::Machine machine(RealTime());
  hosted::MachineScope scope(machine);
  ExitStepSet(nullptr);
  ClockInit();
  for (auto _ : state) benchmark::DoNotOptimize(ClockNow());
  state.counters["ReadOverhead_ms"] = ReadOverhead;
  ExitChainRun();
}
BENCHMARK(BM_ClockNow)->Repetitions(5)->Apply(Spread);

// Each exchange is a send line and a wait line: two bytes on the wire, the
// byte to the unit and its answer.
void BM_ScriptExchanges(benchmark::State& state) {
  constexpr int kExchanges = 64;
  const double wireMs = kExchanges * 2 * double(line::WireByteTime) / 1e6;
  double ratio = 0;
  for (auto _ : state) {
    hosted::Machine machine(RealTime());
    hosted::MachineScope scope(machine);
    unit::SimulatedUnit unit;
    machine.SetLine(&unit);
    ExitStepSet(nullptr);
    LinkInit();
    ClockInit();
    LinkOpen();
    SilentMode = true;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kExchanges; ++i) {
      ExecuteLine(StrFrom(">EE"));
      ExecuteLine(StrFrom("<EE"));
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(ms / 1e3);
    ratio = ms / wireMs;
    ExitChainRun();
    machine.SetLine(nullptr);
  }
  state.counters["wire_ms"] = wireMs;
  state.counters["ratio_to_wire"] = ratio;
}
BENCHMARK(BM_ScriptExchanges)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Apply(Spread)
    ->Unit(benchmark::kMillisecond);

void BM_TimedOutWaitCpuShare(benchmark::State& state) {
  scripttest::TempDir dir;
  dir.Write("T.TXT", "<41\r\n");
  testsupport::ChildOptions run;
  run.program = VRLSCR_PATH;
  run.args = {"/S", "T.TXT"};
  run.dir = dir.Path();
  double share = 0, wall = 0, cpu = 0;
  for (auto _ : state) {
    testsupport::ChildResult r = testsupport::ChildRun(run);
    if (r.exitCode != 3) state.SkipWithError("VRLSCR did not time out");
    state.SetIterationTime(r.wallMs / 1e3);
    wall = r.wallMs;
    cpu = r.cpuMs;
    share = 100.0 * r.cpuMs / r.wallMs;
  }
  state.counters["wall_ms"] = wall;
  state.counters["cpu_ms"] = cpu;
  state.counters["cpu_percent"] = share;
}
BENCHMARK(BM_TimedOutWaitCpuShare)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Apply(Spread)
    ->Unit(benchmark::kMillisecond);

// Each line is one byte on the wire: `> EE` to the unit, `< EE` its echo.
// The program's own 100 ms pause before it opens the link is taken out.
// Arguments: the lines, and 1 to print every byte (into the harness's pipe).
void BM_ScriptProcess(benchmark::State& state) {
  const int lines = int(state.range(0));
  const bool printing = state.range(1) != 0;
  constexpr double kPauseMs = 100;
  std::string text;
  for (int i = 0; i < lines / 2; ++i) text += "> EE\r\n< EE\r\n";
  scripttest::TempDir dir;
  dir.Write("T.TXT", text);
  testsupport::ChildOptions run;
  run.program = VRLSCR_PATH;
  run.args = printing ? std::vector<std::string>{"T.TXT"} : std::vector<std::string>{"/S", "T.TXT"};
  run.dir = dir.Path();
  const double wireMs = lines * double(line::WireByteTime) / 1e6;
  double wall = 0, peak = 0;
  for (auto _ : state) {
    testsupport::ChildResult r = testsupport::ChildRun(run, "", std::chrono::seconds(120));
    if (r.exitCode != 0) state.SkipWithError("VRLSCR did not end with exit code 0");
    state.SetIterationTime(r.wallMs / 1e3);
    wall = r.wallMs;
    peak = r.peakMb;
  }
  state.counters["wire_ms"] = wireMs;
  state.counters["ratio_to_wire"] = (wall - kPauseMs) / wireMs;
  state.counters["us_per_line"] = (wall - kPauseMs) * 1e3 / lines;
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_ScriptProcess)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Apply(Spread)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptProcess)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Apply(Spread)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
