// The chips of the hosted PC on their own: 8259 priorities and end of
// interrupt, 8253 channel 0 counting, latching and periods, 8042 status,
// commands and the bytes it takes from the line.
#include <gtest/gtest.h>

#include <deque>
#include <vector>
#include "pc/hosted/kbc8042.h"
#include "pc/hosted/pic8259.h"
#include "pc/hosted/pit8253.h"

namespace {

using hosted::Kbc8042;
using hosted::Pic8259;
using hosted::Pit8253;

constexpr uint64_t kUs = 1000;
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kSecond = 1000000000;

// ---- 8259 -------------------------------------------------------------------

TEST(Pic8259, TimerComesBeforeKeyboard) {
  Pic8259 pic;
  pic.Raise(1);
  pic.Raise(0);
  EXPECT_EQ(pic.Acknowledge(), 0);
}

TEST(Pic8259, InServiceHoldsBackItselfAndLowerUntilEoi) {
  struct Case {
    int inService;
    int raised;
    bool passes;
  };
  const Case cases[] = {
      {1, 1, false},  // a second keyboard request waits for the EOI
      {1, 0, true},   // the timer comes in during the keyboard handler
      {0, 1, false},  // the keyboard waits during the timer handler
      {0, 0, false}, {1, 2, false},
  };
  for (const Case& c : cases) {
    Pic8259 pic;
    pic.Raise(c.inService);
    ASSERT_EQ(pic.Acknowledge(), c.inService);
    pic.Raise(c.raised);
    EXPECT_EQ(pic.Deliverable() == c.raised, c.passes) << c.inService << " then " << c.raised;
    pic.Out(0x20, 0x20);
    EXPECT_EQ(pic.Deliverable(), c.raised) << "after EOI";
  }
}

TEST(Pic8259, EoiEndsTheHighestInService) {
  Pic8259 pic;
  pic.Raise(1);
  pic.Acknowledge();
  pic.Raise(0);
  pic.Acknowledge();  // nested: timer within keyboard
  EXPECT_EQ(pic.isr, 0x03);
  pic.Out(0x20, 0x20);
  EXPECT_EQ(pic.isr, 0x02);
  pic.Out(0x20, 0x20);
  EXPECT_EQ(pic.isr, 0x00);
  EXPECT_EQ(pic.eoiCount, 2u);
}

TEST(Pic8259, MaskedRequestWaitsUntilUnmasked) {
  Pic8259 pic;
  pic.Out(0x21, 0x02);
  pic.Raise(1);
  EXPECT_EQ(pic.Deliverable(), -1);
  EXPECT_EQ(pic.In(0x21), 0x02);
  pic.Out(0x21, 0x00);
  EXPECT_EQ(pic.Deliverable(), 1);
}

// ---- 8253 -------------------------------------------------------------------

uint16_t LatchAndRead(Pit8253& pit, uint64_t now) {
  pit.Out(0x43, 0x04, now);  // the latch command as the clock writes it
  uint8_t low = pit.In(0x40, now + 5 * kUs);
  uint8_t high = pit.In(0x40, now + 9 * kUs);
  return uint16_t(low | high << 8);
}

void Mode2(Pit8253& pit, uint64_t now) {
  pit.Out(0x43, 0x34, now);
  pit.Out(0x40, 0x00, now);
  pit.Out(0x40, 0x00, now);
}

TEST(Pit8253, Mode2CountsDownOnePerClockFromTheLoad) {
  Pit8253 pit;
  Mode2(pit, 0);
  // The load itself takes a clock, so a read at once shows N-1. Clocks since
  // the load = floor(t * 1,193,182 / 1e9) + 1; value = 65536 - clocks mod
  // 65536, and 65536 reads as 0.
  struct Case {
    uint64_t at;
    uint16_t count;
  };
  const Case cases[] = {
      {0, 0xFFFF},
      {1 * kUs, 0xFFFE},  // 1.19 clocks
      {10 * kMs, uint16_t(65536 - 11932)},
      {54 * kMs, uint16_t(65536 - 64432)},
      {54924 * kUs, 0x0001},             // 65534.3: the last count before the reload
      {54925 * kUs, 0x0000},             // 65535.5: the reload value, for one clock
      {55 * kMs, uint16_t(65536 - 90)},  // 65625: 90 into the next period
  };
  for (const Case& c : cases) EXPECT_EQ(pit.Count(c.at), c.count) << c.at;
}

TEST(Pit8253, LatchHoldsTheValueUntilBothBytesAreRead) {
  Pit8253 pit;
  Mode2(pit, 0);
  pit.Out(0x43, 0x04, 10 * kMs);
  uint16_t expected = pit.Count(10 * kMs);
  uint8_t low = pit.In(0x40, 30 * kMs);  // the counter has moved on meanwhile
  uint8_t high = pit.In(0x40, 40 * kMs);
  EXPECT_EQ(uint16_t(low | high << 8), expected);
  // A second latch while one is pending keeps the first value.
  pit.Out(0x43, 0x04, 11 * kMs);
  pit.Out(0x43, 0x04, 20 * kMs);
  low = pit.In(0x40, 21 * kMs);
  high = pit.In(0x40, 21 * kMs);
  EXPECT_EQ(uint16_t(low | high << 8), pit.Count(11 * kMs));
  // After the pair is read, a fresh latch reads the counter anew.
  EXPECT_EQ(LatchAndRead(pit, 30 * kMs), pit.Count(30 * kMs));
}

TEST(Pit8253, Mode3CountsByTwoTwicePerPeriod) {
  Pit8253 pit;
  pit.Out(0x43, 0x36, 0);
  pit.Out(0x40, 0x00, 0);
  pit.Out(0x40, 0x00, 0);
  EXPECT_EQ(pit.mode, 3);
  EXPECT_EQ(pit.Count(1 * kUs), uint16_t(65536 - 4));  // two clocks
  // Half a period on (32768 clocks, 27.46 ms; 32777 clocks at 27.47 ms) the count starts again from the top.
  EXPECT_EQ(pit.Count(27470 * kUs), uint16_t(65536 - 2 * 9));
  EXPECT_EQ(pit.Count(27470 * kUs) % 2, 0);
}

TEST(Pit8253, OneTickPerPeriodOf65536Clocks) {
  Pit8253 pit;
  Mode2(pit, 0);
  // The tick comes as the counter leaves the reload value, one clock after it.
  EXPECT_EQ(pit.TakeTicks(54925 * kUs), 0u);  // 65536 clocks: the reload value shows
  EXPECT_EQ(pit.TakeTicks(54926 * kUs), 1u);  // 65537 clocks
  EXPECT_EQ(pit.TakeTicks(54926 * kUs), 0u);  // taken once
  // A second: 1,193,182 / 65536 = 18.2 periods.
  EXPECT_EQ(pit.TakeTicks(kSecond), 17u);
  EXPECT_EQ(pit.TakeTicks(10 * kSecond), 182u - 18u);
  // NextTick is the first time the next period is complete.
  uint64_t next = pit.NextTick();
  EXPECT_EQ(pit.TakeTicks(next - 1), 0u);
  EXPECT_EQ(pit.TakeTicks(next), 1u);
}

TEST(Pit8253, AShorterCountGivesMoreTicks) {
  Pit8253 pit;
  pit.Out(0x43, 0x34, 0);
  pit.Out(0x40, 0x00, 0);
  pit.Out(0x40, 0x10, 0);                   // 0x1000: 16 times the PC's rate
  EXPECT_EQ(pit.TakeTicks(kSecond), 291u);  // 1,193,182 / 4096 = 291.3
  EXPECT_EQ(pit.Count(0), 0x0FFF);
}

// ---- 8042 -------------------------------------------------------------------

// A line with bytes waiting from the start; records what is sent down it.
class ScriptedLine : public line::KeyboardLine {
 public:
  void Send(uint8_t byte, uint64_t) override { sent.push_back(byte); }
  bool Receive(uint64_t now, uint8_t& byte) override {
    ++asked;
    if (waiting.empty() || now < dueFrom) return false;
    byte = waiting.front();
    waiting.pop_front();
    return true;
  }
  uint64_t NextDue() const override { return waiting.empty() ? UINT64_MAX : dueFrom; }
  std::deque<uint8_t> waiting;
  std::vector<uint8_t> sent;
  uint64_t dueFrom = 0;
  int asked = 0;
};

TEST(Kbc8042, OneByteAtATimeEntersTheOutputBufferWithAnIrq) {
  Kbc8042 kbc;
  ScriptedLine line;
  line.waiting = {0x1E, 0x9E};
  EXPECT_EQ(kbc.In(0x64, 0) & 0x01, 0);
  EXPECT_TRUE(kbc.Update(0, line));
  EXPECT_EQ(kbc.In(0x64, 0) & 0x01, 0x01);
  EXPECT_FALSE(kbc.Update(1, line)) << "a full buffer takes nothing more";
  EXPECT_EQ(line.waiting.size(), 1u);
  EXPECT_EQ(kbc.In(0x60, 2), 0x1E);
  EXPECT_EQ(kbc.In(0x64, 2) & 0x01, 0);
  EXPECT_TRUE(kbc.Update(3, line));
  EXPECT_EQ(kbc.In(0x60, 4), 0x9E);
  EXPECT_FALSE(kbc.Update(5, line));
}

TEST(Kbc8042, WhileDisabledBytesWaitOnTheLine) {
  Kbc8042 kbc;
  ScriptedLine line;
  line.waiting = {0xFA};
  kbc.Out(0x64, 0xAD, 0, line);
  for (uint64_t t = 1; t < 100; ++t) EXPECT_FALSE(kbc.Update(t * kUs, line));
  EXPECT_EQ(line.asked, 0) << "the line is not even asked while the clock line is held";
  EXPECT_EQ(line.waiting.size(), 1u);
  kbc.Out(0x64, 0xAE, 100 * kUs, line);
  EXPECT_TRUE(kbc.Update(101 * kUs, line));
  EXPECT_EQ(kbc.In(0x60, 102 * kUs), 0xFA);
}

TEST(Kbc8042, DataWriteWithNoCommandPendingGoesDownTheLine) {
  Kbc8042 kbc;
  ScriptedLine line;
  kbc.Out(0x64, 0xAD, 0, line);
  kbc.Out(0x60, 0xC1, 10 * kUs, line);
  kbc.Out(0x64, 0xAE, 20 * kUs, line);
  EXPECT_EQ(line.sent, std::vector<uint8_t>({0xC1}));
  // A write after command 0x60 is the command byte, not a byte for the line.
  kbc.Out(0x64, 0x60, 30 * kUs, line);
  kbc.Out(0x60, 0x45, 40 * kUs, line);
  EXPECT_EQ(line.sent.size(), 1u);
  EXPECT_EQ(kbc.commandByte, 0x45);
}

TEST(Kbc8042, InputBufferFullJustAfterAWrite) {
  Kbc8042 kbc;
  ScriptedLine line;
  kbc.Out(0x60, 0xEE, 100 * kUs, line);
  EXPECT_EQ(kbc.In(0x64, 100 * kUs) & 0x02, 0x02);
  EXPECT_EQ(kbc.In(0x64, 100 * kUs + Kbc8042::kTakeNs - 1) & 0x02, 0x02);
  EXPECT_EQ(kbc.In(0x64, 100 * kUs + Kbc8042::kTakeNs) & 0x02, 0);
  EXPECT_EQ(kbc.NextDue(), 100 * kUs + Kbc8042::kTakeNs) << "stays, past, once the bit cleared";
  kbc.forceInputFull = true;
  EXPECT_EQ(kbc.In(0x64, kSecond) & 0x02, 0x02);
  EXPECT_EQ(kbc.NextDue(), UINT64_MAX) << "a stuck buffer never empties";
}

TEST(Kbc8042, ControllerAnswersItsOwnCommands) {
  Kbc8042 kbc;
  ScriptedLine line;
  kbc.Out(0x64, 0xAA, 0, line);
  EXPECT_TRUE(kbc.Update(1, line));
  EXPECT_EQ(kbc.In(0x60, 2), 0x55);
  kbc.Out(0x64, 0xAD, 3, line);
  kbc.Out(0x64, 0x20, 4, line);
  EXPECT_EQ(kbc.In(0x60, 5) & 0x10, 0x10) << "command byte shows the interface off";
  EXPECT_EQ(kbc.In(0x64, 6) & 0x08, 0x08) << "last write was a command";
}

}  // namespace
