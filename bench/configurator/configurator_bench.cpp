// Benchmarks of the configurator on the hosted PC. Figures come out as the
// benchmark library's counters:
//   BM_ComposeAndPresentMainScreen  host time of one DrawMainScreen, retrace
//                                   wait skipped by virtual time
//   BM_ReleaseToNewFrame            real time from the mouse button's release
//                                   to the new picture in screen memory
//   BM_IdleWaitForClick             CPU share of one core while WaitClick
//                                   waits on a real-time machine (goal < 2 %)
//   BM_ProgrammingRun               a whole programming run against the
//                                   simulated unit, against its wire time
//   BM_EchoTimeOut                  a wait for an echo that never comes on
//                                   a real-time machine: how long it took
//                                   (2000 < t <= 2002 ms) and its CPU share
#include <benchmark/benchmark.h>

#include <time.h>
#include <algorithm>
#include <functional>
#include "bench/spread.h"
#include "configurator/config.h"
#include "configurator/programming.h"
#include "configurator/screen.h"
#include "link/clock.h"
#include "link/link.h"
#include "pc/hosted/machine.h"
#include "runtime/exit.h"
#include "unit/simulated_unit.h"

namespace {

constexpr uint64_t kMs = 1000000;

double Seconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A machine with the configurator's screen open and the main screen shown.
struct Gui {
  explicit Gui(hosted::TimeMode time) : machine(Options(time)), scope(machine) {
    machine.SetLine(&unit);
    ExitStepSet(nullptr);
    ScreenInit();
    LinkInit();
    ClockInit();
    ScreenOpen();
    CurrentConfig = DefaultConfig;
    DrawMainScreen(CurrentConfig);
  }
  ~Gui() {
    ExitChainRun();
    machine.SetLine(nullptr);
  }
  static hosted::MachineOptions Options(hosted::TimeMode time) {
    hosted::MachineOptions o;
    o.time = time;
    o.startTick = 0x000C0000;
    return o;
  }
  hosted::Machine machine;
  hosted::MachineScope scope;
  unit::SimulatedUnit unit;
};

// Presses and releases a mouse button at given machine times.
class ClickAt : public hosted::FrontEnd {
 public:
  uint64_t downAt = UINT64_MAX, upAt = UINT64_MAX, releasedAt = 0;
  int x = 0, y = 0;
  void Service(hosted::Machine& m, uint64_t now) override {
    if (now >= downAt) {
      m.mouse.MoveTo(x, y);
      m.mouse.SetButtons(1, now);
      downAt = UINT64_MAX;
    }
    if (now >= upAt) {
      m.mouse.SetButtons(0, now);
      releasedAt = now;
      upAt = UINT64_MAX;
    }
  }
  uint64_t NextDue() const override { return downAt < upAt ? downAt : upAt; }
};

void BM_ComposeAndPresentMainScreen(benchmark::State& state) {
  Gui gui(hosted::TimeMode::Virtual);
  for (auto _ : state) DrawMainScreen(CurrentConfig);  // the Time column is per screen
}
BENCHMARK(BM_ComposeAndPresentMainScreen)->Repetitions(5)->Apply(Spread)->Unit(benchmark::kMicrosecond);

// A click on the bounce controls, up and down in turn, on a real-time machine:
// WaitClick, AdjustBounce, DrawMainScreen as the main loop does them. The
// time includes the wait for the next retrace (up to one 70 Hz frame).
void BM_ReleaseToNewFrame(benchmark::State& state) {
  Gui gui(hosted::TimeMode::Real);
  ClickAt click;
  gui.machine.AddFrontEnd(&click);
  bool up = true;
  double total = 0;
  for (auto _ : state) {
    click.x = 2 * (up ? 183 : 135);
    click.y = 148;
    click.downAt = gui.machine.Now() + 2 * kMs;
    click.upAt = click.downAt + 3 * kMs;
    uint8_t button, code;
    WaitClick(button, code);
    if (AdjustBounce(up ? 1 : -1)) DrawMainScreen(CurrentConfig);
    double latency = double(gui.machine.Now() - click.releasedAt) * 1e-9;
    state.SetIterationTime(latency);
    total += latency;
    up = !up;
  }
  gui.machine.RemoveFrontEnd(&click);
  state.counters["ms_release_to_frame"] = total * 1e3 / double(state.iterations());
}
BENCHMARK(BM_ReleaseToNewFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(5)
    ->Apply(Spread);

// The main screen waiting for a click that comes after a second.
void BM_IdleWaitForClick(benchmark::State& state) {
  Gui gui(hosted::TimeMode::Real);
  ClickAt click;
  gui.machine.AddFrontEnd(&click);
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    click.x = 10;
    click.y = 10;
    click.downAt = gui.machine.Now() + 1000 * kMs;
    click.upAt = click.downAt + 5 * kMs;
    double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    uint8_t button, code;
    WaitClick(button, code);
    cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    wall += Seconds(CLOCK_MONOTONIC) - wall0;
  }
  gui.machine.RemoveFrontEnd(&click);
  state.counters["cpu_share_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_IdleWaitForClick)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->Apply(Spread);

// Every byte of the run out and its echo back, each one wire time on the line.
void BM_ProgrammingRun(benchmark::State& state) {
  Gui gui(hosted::TimeMode::Real);
  double wall = 0;
  bool ok = true;
  for (auto _ : state) {
    double wall0 = Seconds(CLOCK_MONOTONIC);
    ok = ProgramUnit() && ok;
    wall += Seconds(CLOCK_MONOTONIC) - wall0;
  }
  double wire = unit::ProgrammingRunBytes * 2 * double(line::WireByteTime) * 1e-9;
  state.counters["ms_per_run"] = wall * 1e3 / double(state.iterations());
  state.counters["wire_ms"] = wire * 1e3;
  state.counters["ratio_to_wire_time"] = wall / double(state.iterations()) / wire;
  if (!ok) state.SkipWithError("the unit did not acknowledge every byte");
}
BENCHMARK(BM_ProgrammingRun)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->Apply(Spread);

// The unit taken off the line: WaitEcho times out after 2000 ms.
void BM_EchoTimeOut(benchmark::State& state) {
  Gui gui(hosted::TimeMode::Real);
  gui.machine.SetLine(nullptr);
  LinkOpen();
  double cpu = 0, wall = 0;
  bool timedOut = true;
  for (auto _ : state) {
    double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    timedOut = !WaitEcho(0xEE) && timedOut;
    double w = Seconds(CLOCK_MONOTONIC) - wall0;
    cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    wall += w;
    state.SetIterationTime(w);
  }
  LinkClose();
  state.counters["ms_to_time_out"] = wall * 1e3 / double(state.iterations());
  state.counters["cpu_share_percent"] = 100.0 * cpu / wall;
  if (!timedOut) state.SkipWithError("an echo came from an empty line");
}
BENCHMARK(BM_EchoTimeOut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->Apply(Spread);

}  // namespace

BENCHMARK_MAIN();
