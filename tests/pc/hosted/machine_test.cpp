// The machine as a whole in virtual time: the BIOS tick and its midnight
// rollover, interrupt delivery at platform calls and at Sti/PopFlags, the
// nesting the 8259 allows, idling, host keys on the line, port traces.
#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <deque>
#include <vector>
#include "host/monotonic_clock.h"
#include "pc/hosted/machine.h"
#include "pc/pc.h"
#include "runtime/exit.h"

namespace {

using hosted::Machine;
using hosted::MachineOptions;
using hosted::MachineScope;

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kTickNs = 54925402;  // the first tick: 65536 clocks at 1,193,182 Hz after the load
constexpr pc::Far kTickCount{0x0040, 0x006C};

MachineOptions Options(hosted::TimeMode time, uint32_t startTick) {
  MachineOptions o;
  o.time = time;
  o.startTick = startTick;
  return o;
}
MachineOptions Virtual(uint32_t startTick = 1000) { return Options(hosted::TimeMode::Virtual, startTick); }
MachineOptions RealTime(uint32_t startTick = 1000) { return Options(hosted::TimeMode::Real, startTick); }

// A line that hands out given bytes from a given time on.
class QueueLine : public line::KeyboardLine {
 public:
  void Send(uint8_t byte, uint64_t) override { sent.push_back(byte); }
  bool Receive(uint64_t now, uint8_t& byte) override {
    if (bytes.empty() || bytes.front().second > now) return false;
    byte = bytes.front().first;
    bytes.pop_front();
    return true;
  }
  uint64_t NextDue() const override { return bytes.empty() ? UINT64_MAX : bytes.front().second; }
  std::deque<std::pair<uint8_t, uint64_t>> bytes;
  std::vector<uint8_t> sent;
};

// Host input on a pipe: a front end that takes what was written to it when
// served, and whose read end a wait watches.
struct PipeInput : hosted::FrontEnd {
  ~PipeInput() override {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  bool Open() { return pipe(fds) == 0 && fcntl(fds[0], F_SETFL, O_NONBLOCK) == 0; }
  void Service(Machine&, uint64_t) override {
    char c;
    while (read(fds[0], &c, 1) == 1) taken += c;
  }
  int WaitDescriptor() const override { return fds[0]; }
  int fds[2] = {-1, -1};
  std::string taken;
};

// What the program's handlers saw; one machine per test.
struct Seen {
  std::vector<std::string> events;
  std::vector<uint8_t> bytes;
};
Seen* seen = nullptr;

void KeyboardHandlerTakingByte() {
  seen->events.push_back("kbd");
  seen->bytes.push_back(pc::In(0x60));
  pc::Out(0x20, 0x20);
}

// Opens interrupts inside itself, as the link's handler does, and spends
// more than a tick there, so a timer tick comes in meanwhile.
void SlowKeyboardHandler() {
  seen->events.push_back("kbd in");
  uint8_t b = pc::In(0x60);
  seen->bytes.push_back(b);
  pc::Sti();
  uint32_t start = pc::Peek32(kTickCount);
  while (pc::Peek32(kTickCount) == start) pc::Idle();
  pc::Cli();
  seen->events.push_back("kbd out");
  pc::Out(0x20, 0x20);
}

class MachineTest : public ::testing::Test {
 protected:
  explicit MachineTest(uint32_t startTick = 1000) : machine(Virtual(startTick)), scope(machine) {
    machine.SetLine(&line);
    seen = &record;
  }
  ~MachineTest() override { seen = nullptr; }
  Machine machine;
  MachineScope scope;
  QueueLine line;
  Seen record;
};

TEST_F(MachineTest, TickCountFollowsIrq0OncePerPeriod) {
  EXPECT_EQ(pc::Peek32(kTickCount), 1000u);
  machine.Advance(kTickNs - 5000);  // every call itself lets a microsecond pass
  EXPECT_EQ(pc::Peek32(kTickCount), 1000u);
  machine.Advance(10000);
  EXPECT_EQ(pc::Peek32(kTickCount), 1001u);
  machine.Advance(1000 * kMs);
  EXPECT_EQ(pc::Peek32(kTickCount), 1001u + 18u);
  EXPECT_EQ(machine.pic.isr, 0) << "the BIOS ends every tick";
}

class Midnight : public MachineTest {
 protected:
  Midnight() : MachineTest(0x1800B0 - 2) {}
};

TEST_F(Midnight, TickCountRollsOverTo0AndSetsTheFlag) {
  machine.Advance(kTickNs + 1000);
  EXPECT_EQ(pc::Peek32(kTickCount), 0x1800AFu);
  EXPECT_EQ(pc::Peek8({0x0040, 0x0070}), 0);
  machine.Advance(kTickNs);
  EXPECT_EQ(pc::Peek32(kTickCount), 0u);
  EXPECT_EQ(pc::Peek8({0x0040, 0x0070}), 1);
  machine.Advance(kTickNs);
  EXPECT_EQ(pc::Peek32(kTickCount), 1u);
}

TEST_F(MachineTest, StartTickFromHostClockIsWithinADay) {
  Machine fromHost{MachineOptions{}};
  uint32_t ticks = fromHost.bios.Ticks(fromHost.memory);
  EXPECT_LT(ticks, 0x1800B0u);
  EXPECT_NEAR(double(ticks), double(hosted::Bios::TicksSinceMidnight()), 2.0);
}

TEST_F(MachineTest, PendingIrqWaitsWhileInterruptsAreOffAndComesAtSti) {
  pc::DosSetVector(9, pc::HandlerAddress(KeyboardHandlerTakingByte));
  pc::Cli();
  line.bytes.push_back({0x1E, 0});
  for (int i = 0; i < 100; ++i) pc::Peek8({0, 0});
  EXPECT_TRUE(record.events.empty());
  EXPECT_EQ(machine.pic.irr & 0x02, 0x02);
  pc::Sti();
  EXPECT_EQ(record.bytes, std::vector<uint8_t>({0x1E})) << "delivered inside Sti itself";
}

// Ticks that pass while interrupts are off come in at the STI, all of them;
// latching the count meanwhile (reading the clock) does not give any away,
// programming the timer anew does.
TEST_F(MachineTest, TicksOwedWhileInterruptsAreOffSurviveALatch) {
  struct Case {
    const char* name;
    std::vector<uint8_t> writes;  // to port 0x43, then 0x40 for the rest
    uint32_t ticksAtSti;
  };
  const Case cases[] = {
      {"nothing written", {}, 3},
      {"a latch", {0x00}, 3},
      {"channel 0 programmed anew", {0x34, 0x00, 0x00}, 1},
  };
  for (const Case& c : cases) {
    Machine m(Virtual(1000));
    MachineScope s(m);
    pc::Cli();
    m.Advance(3 * kTickNs + 1000);
    for (size_t i = 0; i < c.writes.size(); ++i) pc::Out(i == 0 ? 0x43 : 0x40, c.writes[i]);
    pc::Sti();
    EXPECT_EQ(pc::Peek32(kTickCount), 1000u + c.ticksAtSti) << c.name;
  }
}

// A window looks at the picture only when a program write reached the
// graphics memory (or the DAC, the mode or the pointer moved): every way a
// program writes memory counts there, and only there.
TEST_F(MachineTest, WritesThatReachTheGraphicsMemoryAreCounted) {
  struct Case {
    const char* name;
    std::function<void()> write;
    bool counted;
  };
  const pc::Far screen{0xA000, 0}, last{0xA000, 0xFFFF}, below{0x9000, 0xFFF0}, data{0x2000, 0};
  uint8_t bytes[32] = {};
  const Case cases[] = {
      {"Poke8 at its first byte", [&] { pc::Poke8(screen, 1); }, true},
      {"Poke8 at its last byte", [&] { pc::Poke8(last, 1); }, true},
      {"FarFill", [&] { pc::FarFill(screen, 7, 100); }, true},
      {"FarWrite", [&] { pc::FarWrite(screen, bytes, sizeof bytes); }, true},
      {"FarCopy into it", [&] { pc::FarCopy(screen, data, 64); }, true},
      {"FarFill running into it from below", [&] { pc::FarFill(below, 7, 32); }, true},
      {"FarFill ending just below it", [&] { pc::FarFill(below, 7, 16); }, false},
      {"Poke8 elsewhere", [&] { pc::Poke8(data, 1); }, false},
      {"FarCopy out of it", [&] { pc::FarCopy(data, screen, 64); }, false},
      {"FarRead", [&] { pc::FarRead(bytes, screen, sizeof bytes); }, false},
      {"Poke8 just above it",
       [&] {
         pc::Poke8({0xB000, 0}, 1);
       },
       false},
  };
  for (const Case& c : cases) {
    uint32_t before = machine.memory.graphicsWrites;
    c.write();
    EXPECT_EQ(machine.memory.graphicsWrites != before, c.counted) << c.name;
  }
}

TEST_F(MachineTest, PopFlagsDeliversOnlyWhenItSetsTheFlag) {
  pc::DosSetVector(9, pc::HandlerAddress(KeyboardHandlerTakingByte));
  pc::Cli();
  uint16_t off = pc::PushFlags();
  EXPECT_EQ(off & pc::kInterruptFlag, 0);
  line.bytes.push_back({0x2A, 0});
  pc::PopFlags(off);
  pc::Peek8({0, 0});
  EXPECT_TRUE(record.events.empty());
  pc::PopFlags(pc::kInterruptFlag);
  EXPECT_EQ(record.bytes, std::vector<uint8_t>({0x2A}));
}

TEST_F(MachineTest, HandlerRunsWithInterruptsOffAndFlagComesBack) {
  static bool flagInside = true;
  pc::DosSetVector(9, pc::HandlerAddress([] {
                     flagInside = (pc::PushFlags() & pc::kInterruptFlag) != 0;
                     pc::In(0x60);
                     pc::Out(0x20, 0x20);
                   }));
  line.bytes.push_back({0x01, 0});
  pc::Peek8({0, 0});
  pc::Peek8({0, 0});
  EXPECT_FALSE(flagInside);
  EXPECT_TRUE(pc::PushFlags() & pc::kInterruptFlag);
  EXPECT_EQ(machine.delivered[1], 1u);
}

TEST_F(MachineTest, OnlyTheTimerComesInDuringTheKeyboardHandler) {
  pc::DosSetVector(9, pc::HandlerAddress(SlowKeyboardHandler));
  uint32_t ticks = pc::Peek32(kTickCount);
  line.bytes.push_back({0x10, 0});
  line.bytes.push_back({0x11, 0});  // waits behind the first: the 8042 holds one
  while (record.bytes.size() < 2) pc::Idle();
  EXPECT_EQ(record.events, std::vector<std::string>({"kbd in", "kbd out", "kbd in", "kbd out"}))
      << "the second keyboard IRQ never nests inside the first";
  EXPECT_GE(pc::Peek32(kTickCount), ticks + 2) << "ticks came in during the handlers";
}

// What a polling loop reads between its idles decides how far one idle may
// jump: a reading that follows time itself keeps the jumps short.
struct IdlePoller {
  const char* name;
  void (*poll)();
  bool watchesTimer;    // the timer's count: jumps of at most a millisecond
  bool watchesRetrace;  // the retrace bit: its edges end a jump
};

const IdlePoller kIdlePollers[] = {
    {"tick count", [] { pc::Peek32(kTickCount); }, false, false},
    {"timer count",
     [] {
       pc::Out(0x43, 0x00);
       pc::In(0x40);
       pc::In(0x40);
     },
     true, false},
    {"retrace bit", [] { pc::In(0x3DA); }, false, true},
};

TEST_F(MachineTest, IdleJumpsToTheNextEventItsPollerCanSee) {
  for (const IdlePoller& poller : kIdlePollers) {
    SCOPED_TRACE(poller.name);
    uint32_t ticks = pc::Peek32(kTickCount);
    int idles = 0;
    while (pc::Peek32(kTickCount) == ticks) {
      poller.poll();
      uint64_t atEntry = machine.Now() + Machine::kVirtualStepNs;
      uint64_t expected =
          std::min(machine.pit.NextTick(),
                   atEntry + (poller.watchesTimer ? Machine::kIdleWaitNs : Machine::kIdleWaitUnwatchedNs));
      if (poller.watchesRetrace) expected = std::min(expected, machine.vga.NextDue(atEntry));
      pc::Idle();
      ASSERT_EQ(machine.Now(), expected) << "idle " << idles;
      ASSERT_LT(++idles, 70) << "a tick takes jumps, not steps of a microsecond";
    }
    EXPECT_EQ(pc::Peek32(kTickCount), ticks + 1);
    // Each row starts well clear of the previous row's reads.
    for (uint64_t i = 0; i < Machine::kWatchIdles; ++i) pc::Idle();
  }
  EXPECT_GE(machine.Now(), kTickNs);
  // A byte due before the next tick ends a jump at its time.
  uint64_t due = machine.Now() + 3 * kMs;
  line.bytes.push_back({0x55, due});
  while (machine.bios.keys.empty()) {
    pc::Idle();
    ASSERT_LE(machine.Now(), due + 20000);
  }
  EXPECT_GE(machine.Now(), due);
  EXPECT_EQ(machine.bios.keys.back(), 0x55) << "the BIOS handler took it";
}

// The web page's machine (MachineOptions::sleepThroughUnseenTicks), with a
// twin that wakes at every tick.
class PageMachineTest : public ::testing::Test {
 protected:
  static MachineOptions PageOptions() {
    MachineOptions o = Virtual();
    o.sleepThroughUnseenTicks = true;
    return o;
  }
  PageMachineTest() : machine(PageOptions()), scope(machine) { machine.SetLine(&line); }
  // The twin brought to the machine's time: the tick counts agree.
  void TicksAsTheTwins() {
    twin.Advance(machine.Now() - twin.Now());
    EXPECT_EQ(machine.bios.Ticks(machine.memory), twin.bios.Ticks(twin.memory)) << "the ticks owed came in";
  }
  // Idles until no reading of the rows before is watched any more.
  void LetTheWatchesLapse() {
    for (uint64_t i = 0; i < Machine::kWatchIdles; ++i) pc::Idle();
  }
  Machine machine;
  MachineScope scope;
  QueueLine line;
  Machine twin{Virtual()};
};

// What the program reads decides whether it can see a tick: the tick count
// and the midnight flag (alone or inside a longer read) and the timer's
// count do, the BIOS data beside them does not. A program that sees none
// sleeps through them, and the ticks owed come in before it looks again.
TEST_F(PageMachineTest, AnIdleSleepsThroughTheTicksItsProgramCannotSee) {
  struct Row {
    const char* name;
    void (*look)();
    bool seesTicks;
    bool watchesTimer;
  };
  const Row rows[] = {
      {"nothing that follows time",
       [] {
         pc::Peek8({0, 0});
       },
       false, false},
      {"the tick count", [] { pc::Peek32(kTickCount); }, true, false},
      {"the tick count's last byte",
       [] {
         pc::Peek8({0x0040, 0x006F});
       },
       true, false},
      {"the midnight flag",
       [] {
         pc::Peek8({0x0040, 0x0070});
       },
       true, false},
      {"a copy of the data area over the count",
       [] {
         uint8_t bytes[32];
         pc::FarRead(bytes, {0x0040, 0x0060}, sizeof bytes);
       },
       true, false},
      {"a copy of the data area just below the count",
       [] {
         uint8_t bytes[12];
         pc::FarRead(bytes, {0x0040, 0x0060}, sizeof bytes);
       },
       false, false},
      {"the byte after the midnight flag",
       [] {
         pc::Peek8({0x0040, 0x0071});
       },
       false, false},
      {"the timer's count",
       [] {
         pc::Out(0x43, 0x00);
         pc::In(0x40);
         pc::In(0x40);
       },
       true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LetTheWatchesLapse();
    row.look();
    uint64_t atEntry = machine.Now() + Machine::kVirtualStepNs;
    uint64_t expected =
        !row.seesTicks ? atEntry + Machine::kIdleWaitTicksUnseenNs
                       : std::min(machine.pit.NextTick(),
                                  atEntry + (row.watchesTimer ? Machine::kIdleWaitNs : Machine::kIdleWaitUnwatchedNs));
    pc::Idle();
    EXPECT_EQ(machine.Now(), expected);
    TicksAsTheTwins();
  }
}

int ownTicks = 0;
void TimerHandlerOfItsOwn() {
  ++ownTicks;
  pc::Out(0x20, 0x20);
}

// A handler of the program's own on the timer's vector sees every tick; a
// byte due on the line ends a sleep through the ticks at its time.
TEST_F(PageMachineTest, AnIdleWakesForATimerHandlerOfTheProgramsAndForALineByte) {
  const pc::Far bios = pc::DosGetVector(8);
  pc::DosSetVector(8, pc::HandlerAddress(TimerHandlerOfItsOwn));
  ownTicks = 0;
  uint64_t tick = machine.pit.NextTick();
  pc::Idle();
  EXPECT_EQ(machine.Now(), tick + Machine::kVirtualStepNs) << "the tick, and the handler's one call";
  EXPECT_EQ(ownTicks, 1);
  pc::DosSetVector(8, bios);
  tick = machine.pit.NextTick();
  pc::Idle();
  EXPECT_GT(machine.Now(), tick) << "the BIOS's handler again: asleep through the ticks";
  EXPECT_EQ(ownTicks, 1);

  uint64_t due = machine.Now() + 300 * kMs;
  line.bytes.push_back({0x55, due});
  pc::Idle();
  EXPECT_EQ(machine.Now(), due);
  ASSERT_FALSE(machine.bios.keys.empty());
  EXPECT_EQ(machine.bios.keys.back(), 0x55) << "the BIOS handler took it";
}

// A byte that comes in through the program's handler after its loop last
// looked must not wait for the next tick: the idle after it returns at once,
// and only the one after that, with nothing new, sleeps.
TEST_F(MachineTest, AnIdleAfterAHandlerRanLetsTheProgramLookFirst) {
  pc::DosSetVector(9, pc::HandlerAddress(KeyboardHandlerTakingByte));
  pc::Idle();  // an idle with nothing delivered since: the reference point
  line.bytes.push_back({0x1E, machine.Now() + 5 * Machine::kVirtualStepNs});
  while (record.bytes.empty()) pc::Peek8({0, 0});  // the program's look, the byte comes in
  uint64_t before = machine.Now();
  pc::Idle();
  EXPECT_EQ(machine.Now(), before + Machine::kVirtualStepNs) << "no sleep: the program looks again";
  pc::Idle();
  EXPECT_GT(machine.Now(), before + 1000 * Machine::kVirtualStepNs) << "then it sleeps";
}

// The 8042 takes a written byte after a few microseconds; an idle wakes for
// that only when the program has seen the input buffer full, and at once when
// it emptied between the program's look and its idle.
TEST_F(MachineTest, IdleWakesForTheInputBufferOnlyWhenTheProgramSawItFull) {
  uint64_t nextTick = machine.pit.NextTick();
  pc::Out(0x64, 0xAD);
  pc::Idle();
  EXPECT_EQ(machine.Now(), nextTick) << "nobody looked: asleep until the tick";
  pc::Out(0x64, 0xAE);
  uint64_t empties = machine.kbc.NextDue();
  ASSERT_NE(pc::In(0x64) & 0x02, 0);
  pc::Idle();
  EXPECT_EQ(machine.Now(), empties);
  EXPECT_EQ(pc::In(0x64) & 0x02, 0);

  pc::Out(0x64, 0xAD);
  ASSERT_NE(pc::In(0x64) & 0x02, 0);
  for (int i = 0; i < 4; ++i) pc::Out(0x80, 0);  // other work, past the take
  uint64_t before = machine.Now();
  ASSERT_GT(before, machine.kbc.NextDue());
  pc::Idle();
  EXPECT_LE(machine.Now(), before + Machine::kVirtualStepNs) << "no sleep: the buffer changed since the look";
}

// A moment the hint cannot place in machine time (the timer not in mode 2, a
// moment already past) leaves the idle as it is without one.
TEST_F(MachineTest, AnIdleHintItCannotPlaceIsAPlainIdle) {
  const pc::TimerMoment farAhead{1000 + 10, 0};
  for (uint8_t modeByte : {uint8_t(0x36), uint8_t(0x34)}) {
    pc::Out(0x43, modeByte);
    pc::Out(0x40, 0);
    pc::Out(0x40, 0);
    for (int i = 0; i < 3; ++i) {
      pc::Out(0x43, 0x00);  // the program watches the timer's count
      pc::In(0x40);
      pc::In(0x40);
      uint64_t atEntry = machine.Now() + Machine::kVirtualStepNs;
      pc::TimerMoment past{pc::Peek32(kTickCount) - 1, 0};
      pc::IdleUntil(modeByte == 0x36 ? farAhead : past);
      uint64_t plain = atEntry + Machine::kVirtualStepNs + Machine::kIdleWaitNs;  // Peek32 and the idle's own step
      EXPECT_EQ(machine.Now(), std::min(machine.pit.NextTick(), plain)) << "mode byte " << int(modeByte);
    }
  }
}

TEST_F(MachineTest, EveryPlatformCallLetsAMicrosecondPass) {
  uint64_t t = machine.Now();
  for (int i = 0; i < 1000; ++i) pc::In(0x64);
  EXPECT_EQ(machine.Now() - t, 1000 * Machine::kVirtualStepNs);
  EXPECT_EQ(machine.ReadCount(0x64), 1000u);
}

TEST_F(MachineTest, BiosKeyboardHandlerReadsThePortAndEnds) {
  line.bytes.push_back({0x1C, 0});
  line.bytes.push_back({0x9C, 0});
  for (int i = 0; i < 50; ++i) pc::Peek8({0, 0});
  EXPECT_EQ(std::vector<uint8_t>(machine.bios.keys.begin(), machine.bios.keys.end()),
            std::vector<uint8_t>({0x1C, 0x9C}));
  EXPECT_EQ(machine.pic.isr, 0);
  EXPECT_EQ(machine.kbc.dataReads, 2u);
}

TEST_F(MachineTest, HostKeysArePacedAtWireTimeAndMergedWithTheLine) {
  std::vector<uint64_t> times;
  static std::vector<uint64_t>* timesOut;
  timesOut = &times;
  pc::DosSetVector(9, pc::HandlerAddress([] {
                     seen->bytes.push_back(pc::In(0x60));
                     timesOut->push_back(Machine::Current()->Now());
                     pc::Out(0x20, 0x20);
                   }));
  machine.HostKeyBytes({0x1E, 0x9E, 0x30, 0xB0});
  line.bytes.push_back({0xFA, 0});
  while (record.bytes.size() < 5) pc::Idle();
  EXPECT_EQ(record.bytes, std::vector<uint8_t>({0xFA, 0x1E, 0x9E, 0x30, 0xB0})) << "equal times: the line's byte first";
  // From the second host byte on: the first came late, behind the line's byte.
  for (size_t i = 3; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], line::WireByteTime) << i;
    EXPECT_LE(times[i] - times[i - 1], line::WireByteTime + 20000) << i;
  }
}

TEST_F(MachineTest, TraceRecordsEveryPortAccessInOrder) {
  std::vector<hosted::PortAccess> trace;
  machine.trace = &trace;
  pc::Out(0x43, 0x04);
  pc::In(0x40);
  pc::In(0x40);
  machine.trace = nullptr;
  pc::In(0x64);
  std::vector<hosted::PortAccess> expected = {
      {0, 0x43, 0x04, true}, {0, 0x40, trace[1].value, false}, {0, 0x40, trace[2].value, false}};
  EXPECT_EQ(trace, expected);
  EXPECT_LT(trace[0].time, trace[1].time);
}

TEST_F(MachineTest, ExitHookSeesTheCodeAndFrontEndsAreRestored) {
  struct Probe : hosted::FrontEnd {
    void Service(Machine&, uint64_t) override {}
    void Restore() override { ++restored; }
    int restored = 0;
  } probe;
  machine.AddFrontEnd(&probe);
  struct Ended {
    uint8_t code;
  };
  machine.exitHook = [](uint8_t code) { throw Ended{code}; };
  try {
    pc::DosExit(42);
    FAIL() << "DosExit returned";
  } catch (const Ended& e) {
    EXPECT_EQ(e.code, 42);
  }
  EXPECT_EQ(probe.restored, 1);
  machine.RemoveFrontEnd(&probe);
}

TEST_F(MachineTest, FrontEndServedAboutOnceAMillisecond) {
  struct Counter : hosted::FrontEnd {
    void Service(Machine&, uint64_t) override { ++calls; }
    int calls = 0;
  } counter;
  machine.AddFrontEnd(&counter);
  for (int i = 0; i < 10000; ++i) pc::In(0x61);  // 10 ms of platform calls
  EXPECT_GE(counter.calls, 9);
  EXPECT_LE(counter.calls, 12);
  machine.RemoveFrontEnd(&counter);
}

// A long idle ends on host input, and the front end takes it in that idle,
// not at its next millisecond.
TEST(MachineRealTime, InputOnAFrontEndsDescriptorIsTakenInTheIdleItEnds) {
  PipeInput input;
  ASSERT_TRUE(input.Open());
  Machine machine(RealTime());
  MachineScope scope(machine);
  machine.AddFrontEnd(&input);
  pc::Peek32(kTickCount);  // front ends served; the next regular service is a millisecond away
  ASSERT_EQ(write(input.fds[1], "k", 1), 1);
  pc::Idle();
  EXPECT_EQ(input.taken, "k");
  machine.RemoveFrontEnd(&input);
}

// An idle watches every front end's descriptor, however many front ends
// there are: input on the last of ten (more than the wait once had room for)
// ends it at once, before the tick it would otherwise sleep to. (WaitHost
// builds the same list, but in this process it may run after a test's
// forced end, which makes it give up instead of waiting.)
TEST(MachineRealTime, InputOnTheLastOfManyFrontEndsEndsTheIdle) {
  struct Pipe {
    Pipe() {
      EXPECT_EQ(pipe(fds), 0);
      fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe() {
      close(fds[0]);
      close(fds[1]);
    }
    int fds[2] = {-1, -1};
  };
  struct Silent : hosted::FrontEnd {
    explicit Silent(int fd) : fd(fd) {}
    void Service(Machine&, uint64_t) override {}
    int WaitDescriptor() const override { return fd; }
    int fd;
  };
  // Takes what comes on its pipe. Armed, its next service puts a byte on
  // the pipe instead: input that comes just after the front end looked.
  struct Input : hosted::FrontEnd {
    void Service(Machine&, uint64_t) override {
      if (armed) {
        armed = false;
        EXPECT_EQ(write(in.fds[1], "k", 1), 1);
        return;
      }
      char c;
      while (read(in.fds[0], &c, 1) == 1) taken += c;
    }
    int WaitDescriptor() const override { return in.fds[0]; }
    Pipe in;
    bool armed = false;
    std::string taken;
  };
  for (int frontEnds : {1, 10}) {
    SCOPED_TRACE(std::to_string(frontEnds) + " front ends");
    Machine machine(RealTime());
    MachineScope scope(machine);
    Pipe quiet;  // what all but the last wait on: nothing comes
    std::vector<std::unique_ptr<Silent>> silent;
    for (int i = 1; i < frontEnds; ++i) {
      silent.push_back(std::make_unique<Silent>(quiet.fds[0]));
      machine.AddFrontEnd(silent.back().get());
    }
    Input input;
    machine.AddFrontEnd(&input);
    const uint64_t tick = machine.pit.NextTick();
    input.armed = true;  // the input comes at the idle's first service, its last look before the wait
    machine.Idle();
    EXPECT_EQ(input.taken, "k");
    EXPECT_LT(machine.Now(), tick) << "the idle slept to the tick: the last front end's descriptor was not watched";
    machine.RemoveFrontEnd(&input);
    for (auto& f : silent) machine.RemoveFrontEnd(f.get());
  }
}

// In real time the program's poll of the 8042 after a write moves the
// machine's time through the controller's take instead of the host spinning
// through it: the first poll after a write finds it taken, the take lasts
// as long as ever in machine time, and however many writes follow each
// other the machine is never more than kTakeLeadNs ahead of the host.
TEST(MachineRealTime, PollingTheControllersTakeRunsAheadOfTheHostByLittle) {
  Machine machine(RealTime());
  MachineScope scope(machine);
  const uint64_t hostAt = host::MonotonicNs();
  const uint64_t presentAt = machine.PresentTime();  // no earlier than the host's present at hostAt
  constexpr int kCommands = 200;
  std::vector<uint32_t> polls;  // status reads that found the input buffer full, per command
  for (int i = 0; i < kCommands; ++i) {
    pc::Out(0x64, 0xAE);  // enable the keyboard: a command that does nothing else here
    const uint64_t wrote = machine.Now();
    uint32_t full = 0;
    while (pc::In(0x64) & 0x02) ++full;
    ASSERT_GE(machine.Now(), wrote + hosted::Kbc8042::kTakeNs) << "command " << i << " taken early";
    polls.push_back(full);
  }
  const uint64_t hostNow = presentAt + (host::MonotonicNs() - hostAt);
  EXPECT_LE(machine.Now(), hostNow + Machine::kTakeLeadNs);
  EXPECT_GE(machine.Now(), uint64_t(kCommands) * hosted::Kbc8042::kTakeNs);
  EXPECT_EQ(polls.front(), 0u) << "the first take was spun through";
}

// In real time a call that looks only at memory keeps the machine's time,
// yet a loop of nothing but such calls still sees the tick come.
TEST(MachineRealTime, ALoopOfMemoryReadsStillSeesTheTick) {
  Machine machine(RealTime());
  MachineScope scope(machine);
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);  // a tick is 55 ms
  uint64_t calls = 0;
  while (pc::Peek32(kTickCount) == 1000u) {
    if (++calls % 1024 == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "no tick after " << calls;
    }
  }
  EXPECT_EQ(pc::Peek32(kTickCount), 1001u);
}

// The web page's machine in real time: an idle of a program that sees no
// tick sleeps past them until input ends it, with the ticks owed counted
// before the program looks; input meanwhile is stamped with the host's
// present, which the machine's time has not caught up with.
TEST(MachineRealTime, AnIdleSleepingThroughTheTicksEndsOnInputWithTheTicksCounted) {
  PipeInput input;
  ASSERT_TRUE(input.Open());
  MachineOptions o = RealTime();
  o.sleepThroughUnseenTicks = true;
  Machine machine(o);
  MachineScope scope(machine);
  machine.AddFrontEnd(&input);
  static constexpr uint64_t kInputAfterNs = 200 * kMs;  // past three ticks
  std::thread typist([&input] {
    std::this_thread::sleep_for(std::chrono::nanoseconds(kInputAfterNs));
    EXPECT_EQ(write(input.fds[1], "k", 1), 1);
  });
  pc::Idle();
  typist.join();
  EXPECT_EQ(input.taken, "k");
  EXPECT_GE(machine.Now(), kInputAfterNs);
  Machine twin{Virtual(1000)};
  twin.Advance(machine.Now());
  EXPECT_EQ(pc::Peek32(kTickCount), twin.bios.Ticks(twin.memory));
  EXPECT_GE(twin.bios.Ticks(twin.memory), 1003u);

  const uint64_t woke = machine.Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(machine.PresentTime(), woke + 20 * kMs);
  EXPECT_EQ(machine.Now(), woke) << "no call of the program's brought the time on";
  machine.RemoveFrontEnd(&input);
}

TEST_F(MachineTest, ForcedEndRequestRunsExitForcedAtTheNextCall) {
  // ExitForced of the test binary ends through DosExit, so the hook sees it.
  struct Ended {
    uint8_t code;
  };
  machine.exitHook = [](uint8_t code) { throw Ended{code}; };
  host::RequestForcedEnd(130);
  try {
    pc::In(0x64);
    FAIL() << "the forced end did not happen";
  } catch (const Ended& e) {
    EXPECT_EQ(e.code, 130);
  }
  EXPECT_EQ(host::ForcedEndRequested(), host::kNoForcedEnd);
}

// Two ends asked for before the machine takes either (SIGINT, then SIGTERM
// while the program has not run since): the first one's code stands.
TEST_F(MachineTest, TheFirstOfTwoForcedEndsAskedForBeforeTheNextCallStands) {
  struct Ended {
    uint8_t code;
  };
  machine.exitHook = [](uint8_t code) { throw Ended{code}; };
  host::RequestForcedEnd(130);
  host::RequestForcedEnd(143);
  try {
    pc::In(0x64);
    FAIL() << "the forced end did not happen";
  } catch (const Ended& e) {
    EXPECT_EQ(e.code, 130);
  }
  EXPECT_EQ(host::ForcedEndRequested(), host::kNoForcedEnd);
}

// While the program holds ends off (its settings save), an end asked for
// waits and the front ends are not served; the first call after the hold
// carries the end out. Once a forced end runs, a further request changes
// nothing: the end goes on with its own code.
TEST_F(MachineTest, AForcedEndWaitsForAHoldAndNoSecondOneStartsWhileItRuns) {
  struct Counter : hosted::FrontEnd {
    void Service(Machine&, uint64_t) override { ++calls; }
    int calls = 0;
  } counter;
  machine.AddFrontEnd(&counter);
  struct Ended {
    int code;
  };
  machine.exitHook = [](uint8_t code) { throw Ended{code}; };
  ExitStepSet([] {
    host::RequestForcedEnd(129);  // a second signal, while the chain runs
    pc::In(0x64);
  });
  ExitHoldBegin();
  host::RequestForcedEnd(143);
  for (int i = 0; i < 5000; ++i) pc::In(0x61);  // 5 ms of a save's calls
  EXPECT_EQ(counter.calls, 0) << "a front end was served during the hold";
  EXPECT_EQ(host::ForcedEndRequested(), 143) << "the request was dropped";
  ExitHoldEnd();
  try {
    pc::In(0x61);
    FAIL() << "the end did not come after the hold";
  } catch (const Ended& e) {
    EXPECT_EQ(e.code, 143);
  }
  EXPECT_EQ(host::ForcedEndRequested(), host::kNoForcedEnd);
  machine.RemoveFrontEnd(&counter);
}

}  // namespace
