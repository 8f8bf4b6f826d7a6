// The clock and the link on the hosted PC in virtual time: port traces of the
// controller access, the status poll that gives up, the vector handling, the
// clock against the machine's own time, and a byte's round trip to the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <deque>
#include <thread>
#include <memory>
#include <vector>

#include "link/clock.h"
#include "link/link.h"
#include "pc/hosted/machine.h"
#include "runtime/exit.h"

namespace {

constexpr uint64_t kMs = 1000000;  // machine time is in nanoseconds
// A clock-watching idle lets at most Machine::kIdleWaitNs of machine time
// pass, so a wait for a time limit ends within that, plus the reading's own
// millisecond, of the limit.
constexpr double kIdleJumpMs = 1.0 + double(hosted::Machine::kIdleWaitNs) / kMs;

// Answers each byte as a keyboard does (0xEE with 0xEE, anything else with
// 0xFA), one wire time after it went out.
class KeyboardLikeLine : public line::KeyboardLine {
 public:
  void Send(uint8_t byte, uint64_t now) override {
    sent.push_back(byte);
    uint64_t due = std::max(now, answers_.empty() ? 0 : answers_.back().due) + line::WireByteTime;
    answers_.push_back({byte == 0xEE ? uint8_t(0xEE) : uint8_t(0xFA), due});
  }
  bool Receive(uint64_t now, uint8_t& byte) override {
    if (answers_.empty() || answers_.front().due > now) return false;
    byte = answers_.front().byte;
    answers_.pop_front();
    return true;
  }
  uint64_t NextDue() const override { return answers_.empty() ? UINT64_MAX : answers_.front().due; }
  std::vector<uint8_t> sent;

 private:
  struct Answer {
    uint8_t byte;
    uint64_t due;
  };
  std::deque<Answer> answers_;
};

class LinkOnMachine : public ::testing::Test {
 protected:
  LinkOnMachine() : machine_(Options()), scope_(machine_) {
    machine_.SetLine(&line_);
    ExitStepSet(nullptr);
  }
  ~LinkOnMachine() override { ExitChainRun(); }
  static hosted::MachineOptions Options() {
    hosted::MachineOptions o;
    o.time = hosted::TimeMode::Virtual;
    o.startTick = 1000;
    return o;
  }
  // Writes to the 8042 (the BIOS's timer handler writes to the 8259 meanwhile).
  std::vector<hosted::PortAccess> Writes() const {
    std::vector<hosted::PortAccess> w;
    for (const auto& a : trace_) {
      if (a.write && (a.port == 0x60 || a.port == 0x64)) w.push_back(a);
    }
    return w;
  }
  static hosted::PortAccess W(uint16_t port, uint8_t value) { return {0, port, value, true}; }

  hosted::Bios& bios() { return machine_.bios; }

  hosted::Machine machine_;
  hosted::MachineScope scope_;
  KeyboardLikeLine line_;
  std::vector<hosted::PortAccess> trace_;
};

TEST_F(LinkOnMachine, SendIsDisableByteEnableAndTheByteGoesDownTheLine) {
  LinkInit();
  machine_.trace = &trace_;
  LinkSend(0xC1);
  machine_.trace = nullptr;
  EXPECT_EQ(Writes(), (std::vector<hosted::PortAccess>{W(0x64, 0xAD), W(0x60, 0xC1), W(0x64, 0xAE)}));
  machine_.Advance(2 * kMs);
  EXPECT_EQ(line_.sent, (std::vector<uint8_t>{0xC1}));
}

TEST_F(LinkOnMachine, WaitGivesUpAfterExactly65536StatusReadsThenWrites) {
  machine_.kbc.forceInputFull = true;
  uint32_t before = machine_.ReadCount(0x64);
  machine_.trace = &trace_;
  KbcCommand(0xAD);
  machine_.trace = nullptr;
  EXPECT_EQ(machine_.ReadCount(0x64) - before, 65536u);
  EXPECT_EQ(Writes(), (std::vector<hosted::PortAccess>{W(0x64, 0xAD)}));
  EXPECT_TRUE(machine_.interruptFlag);
}

TEST_F(LinkOnMachine, OpenTwiceCloseOnceGivesTheBiosItsVectorBack) {
  LinkInit();
  pc::Far bios = pc::DosGetVector(9);
  LinkOpen();
  LinkOpen();
  EXPECT_TRUE(LinkHeld);
  LinkClose();
  EXPECT_FALSE(LinkHeld);
  pc::Far now = pc::DosGetVector(9);
  EXPECT_EQ(now.segment, bios.segment);
  EXPECT_EQ(now.offset, bios.offset);
}

TEST_F(LinkOnMachine, TheExitChainGivesTheVectorBackWithoutLinkClose) {
  pc::Far bios = pc::DosGetVector(9);
  LinkInit();
  ClockInit();
  LinkOpen();
  EXPECT_NE(pc::DosGetVector(9).offset, bios.offset);
  ExitChainRun();
  EXPECT_EQ(pc::DosGetVector(9).segment, bios.segment);
  EXPECT_EQ(pc::DosGetVector(9).offset, bios.offset);
  EXPECT_EQ(machine_.pit.mode, 3) << "the clock's step ran too: timer back in mode 3";
}

TEST_F(LinkOnMachine, AnAnswerArrivesThroughTheHandlerIntoTheQueue) {
  LinkInit();
  ClockInit();
  LinkOpen();
  uint64_t sentAt = machine_.Now();
  LinkSend(0xEE);
  LinkSend(0xF4);
  std::vector<uint8_t> got;
  MsTime start = ClockNow();
  while (got.size() < 2 && !ClockExpired(start, 2000)) {
    uint8_t b;
    if (LinkReceive(b)) got.push_back(b);
    else pc::Idle();
  }
  EXPECT_EQ(got, (std::vector<uint8_t>{0xEE, 0xFA}));
  EXPECT_LT(machine_.Now() - sentAt, 5 * kMs);
  EXPECT_EQ(machine_.delivered[1], 2u);
  EXPECT_EQ(line_.sent, (std::vector<uint8_t>{0xEE, 0xF4}));
}

// The handler's own controller accesses while an answer comes in: the
// interface is switched off, the byte taken from port 0x60 without a status
// read first, the interface switched on again, and only then the end of
// interrupt; the BIOS never sees the byte.
TEST_F(LinkOnMachine, TheHandlerTakesTheByteWhileTheInterfaceIsOffThenEndsTheInterrupt) {
  LinkInit();
  LinkOpen();
  LinkSend(0xF4);
  machine_.trace = &trace_;
  uint8_t b = 0;
  for (int i = 0; i < 100 && !LinkReceive(b); ++i) pc::Idle();
  machine_.trace = nullptr;
  ASSERT_EQ(b, 0xFA);
  std::vector<hosted::PortAccess> seen;
  for (const auto& a : trace_) {
    bool command = a.write && a.port == 0x64;
    bool endOfInterrupt = a.write && a.port == 0x20;
    bool dataRead = !a.write && a.port == 0x60;
    if (command || endOfInterrupt || dataRead) seen.push_back(a);
  }
  const hosted::PortAccess dataRead = {0, 0x60, 0xFA, false};
  EXPECT_EQ(seen, (std::vector<hosted::PortAccess>{W(0x64, 0xAD), dataRead, W(0x64, 0xAE), W(0x20, 0x20)}));
  EXPECT_EQ(machine_.delivered[1], 1u);
  EXPECT_TRUE(machine_.bios.keys.empty()) << "the earlier handler is never called";
}

TEST_F(LinkOnMachine, ClockInitSetsMode2AndCalibratesToZeroOnAFastMachine) {
  LinkInit();
  ClockInit();
  EXPECT_EQ(machine_.pit.mode, 2);
  EXPECT_EQ(ReadOverhead, 0);
}

TEST_F(LinkOnMachine, ClockFollowsMachineTimeAndNeverRunsBackwards) {
  ClockInit();
  MsTime first = ClockNow();
  uint64_t firstNs = machine_.Now();
  MsTime last = first;
  // Odd steps so the readings fall at every place in the tick, the reload too.
  for (int i = 0; i < 200000; ++i) {
    machine_.Advance(37113 + (i % 7) * 1000);
    MsTime now = ClockNow();
    ASSERT_GE(now, last) << "reading " << i;
    last = now;
  }
  double machineMs = double(machine_.Now() - firstNs) / kMs;
  double clockMs = double(last - first);
  EXPECT_NEAR(clockMs, machineMs, 2.0) << "over " << machineMs << " ms";
}

TEST_F(LinkOnMachine, ExpiredComesJustAfterTheLimit) {
  ClockInit();
  for (int32_t limit : {0, 100, 2000}) {
    MsTime start = ClockNow();
    uint64_t startNs = machine_.Now();
    while (!ClockExpired(start, limit)) pc::Idle();
    double waited = double(machine_.Now() - startNs) / kMs;
    EXPECT_GT(waited, limit) << "limit " << limit;
    EXPECT_LT(waited, limit + kIdleJumpMs) << "limit " << limit;
  }
}

// With the deadline handed to the idle, the wait sleeps from tick to tick and
// ends at the very first expired reading, before midnight and across it.
TEST_F(LinkOnMachine, AnIdleUntilTheDeadlineEndsAtTheFirstExpiredReading) {
  ClockInit();
  const uint32_t starts[] = {1000, 0x1800B0 - 20};  // the second spans midnight
  for (uint32_t tick : starts) {
    bios().SetTicks(machine_.memory, tick);
    for (int32_t limit : {0, 100, 2000}) {
      SCOPED_TRACE(testing::Message() << "tick " << tick << " limit " << limit);
      MsTime start = ClockNow();
      uint64_t startNs = machine_.Now();
      uint64_t idles = machine_.idleCalls;
      pc::TimerMoment deadline = ClockDeadline(start, limit);
      while (!ClockExpired(start, limit)) pc::IdleUntil(deadline);
      double waited = double(machine_.Now() - startNs) / kMs;
      // A reading lags machine time by a millisecond where its correction
      // steps (every 171 s of readings), so a wait may take limit + 2.
      EXPECT_GT(waited, limit - 1.0);
      EXPECT_LE(waited, limit + 2.0);
      MsTime end = ClockNow();
      int32_t elapsed = ClockElapsed(start, end);
      if (elapsed < 0) elapsed += ClockScale(0x1800B0, 0xFFFF);
      EXPECT_EQ(elapsed, limit + 1) << "woken as the first expired reading came, not a jump later";
      EXPECT_LE(machine_.idleCalls - idles, uint64_t(limit / 54 + 3)) << "one idle per tick";
    }
  }
}

TEST_F(LinkOnMachine, DelayWaitsItsTimeWithInterruptsAsFound) {
  ClockInit();
  machine_.interruptFlag = false;
  uint64_t startNs = machine_.Now();
  ClockDelay(100);
  double waited = double(machine_.Now() - startNs) / kMs;
  EXPECT_GT(waited, 100.0);
  EXPECT_LT(waited, 100.0 + kIdleJumpMs);
  EXPECT_FALSE(machine_.interruptFlag);
  EXPECT_GT(machine_.delivered[0], 0u) << "ticks come in during the readings";
}

}  // namespace

namespace {

// A machine on real time with the clock started on it; the clock's exit
// step runs at the end.
class ClockOnRealTime : public ::testing::Test {
 protected:
  static hosted::MachineOptions RealTime() {
    hosted::MachineOptions o;
    o.time = hosted::TimeMode::Real;
    o.startTick = 1000;
    return o;
  }
  ClockOnRealTime() : machine(RealTime()), scope(machine) {
    ExitStepSet(nullptr);
    ClockInit();
  }
  ~ClockOnRealTime() override { ExitChainRun(); }

  hosted::Machine machine;
  hosted::MachineScope scope;
};

// On real time the program's platform calls are far quicker than a PC's bus
// cycles, so a reading can land right at the counter's reload or just after
// the timer is programmed: the readings must still never run backwards, and
// the calibration must not come out negative.
TEST_F(ClockOnRealTime, CalibratesAtOrAboveZeroAndNeverRunsBackwards) {
  EXPECT_GE(ReadOverhead, 0);
  EXPECT_LE(ReadOverhead, 1);
  // Machine::Now() is the host time of the latest platform call that read
  // the host clock, so the first reading was taken no earlier than beforeNs
  // and the last no later than afterNs, however long the host kept the test
  // off the processor, in the middle of a reading too.
  for (int i = 0; i < 20; ++i) ClockNow();
  uint64_t beforeNs = machine.Now();
  MsTime first = ClockNow();
  MsTime last = first;
  int backwards = 0;
  auto read = [&] {
    MsTime now = ClockNow();
    if (now < last) ++backwards;
    last = now;
  };
  while (machine.Now() - beforeNs < 300 * kMs) read();
  uint64_t afterNs = machine.Now();
  EXPECT_EQ(backwards, 0);
  // Never ahead of the host (a reading is rounded down, hence 1 ms); behind
  // it by at most a tick that is still on its way.
  EXPECT_LE(double(last - first), double(afterNs - beforeNs) / kMs + 1.0);
  EXPECT_GE(double(last - first), 300.0 - 55.0);
}

// The host may keep the program off the processor for several ticks. The
// ticks owed meanwhile must all be counted before the program reads the
// clock again: the timer's count already follows the host's time, so a tick
// count left behind would give a reading that lags (and a wait timed from it
// ends early) and then jumps ahead. The timer was programmed just before, so
// the stall ends once early in a tick and once late in one, where the
// latched count tells the reading to take the tick count read before the
// latch.
class ClockAfterAStall : public ClockOnRealTime, public ::testing::WithParamInterface<double> {};

TEST_P(ClockAfterAStall, CountsEveryTickHeldBackAtTheNextReading) {
  const double ticks = GetParam();
  MsTime before = ClockNow();
  uint64_t beforeNs = machine.Now();
  std::this_thread::sleep_for(std::chrono::microseconds(int64_t(ticks * 54925.4)));
  MsTime first = ClockNow();
  MsTime second = ClockNow();
  uint64_t hostMs = (machine.Now() - beforeNs) / kMs;
  EXPECT_GE(first - before, int32_t(ticks * 54.9254) - 1) << "the first reading after the stall lagged behind";
  EXPECT_LE(first - before, int32_t(hostMs) + 1);
  EXPECT_GE(second, first);
  EXPECT_LE(second - before, int32_t(hostMs) + 1);
}

INSTANTIATE_TEST_SUITE_P(EarlyOrLateInATick, ClockAfterAStall, ::testing::Values(5.25, 5.75));

}  // namespace
