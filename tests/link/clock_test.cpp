// The millisecond clock: the integer scaling, the choice of tick reading,
// the limits of ClockExpired, calibration and the timer programming.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "link/clock.h"
#include "runtime/exit.h"
#include "tests/support/fake_pc.h"

namespace {

struct ScaleCase {
  uint32_t ticks;
  uint16_t count;
  MsTime expected;
};

TEST(ClockScale, KnownReadings) {
  const ScaleCase cases[] = {
      {0, 0xFFFF, 0}, {1, 0x0000, 109}, {18, 0xFFFF, 988}, {65536, 0xFFFF, 3599596}, {1573040, 0xFFFF, 86399946},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClockScale(c.ticks, c.count), c.expected) << "K " << c.ticks << " C " << c.count;
  }
}

// The same steps with a 64-bit product, as a check of the 32-bit pieces
// (their carries between the partial products above all).
MsTime WideScale(uint32_t ticks, uint16_t count) {
  uint64_t v = (uint64_t(ticks) << 16) + (0xFFFFu - count);
  uint32_t t = static_cast<uint32_t>((v * 14061u) >> 24);
  uint32_t h = t >> 16;
  return static_cast<MsTime>(t - ((h * 25110u) >> 16));
}

TEST(ClockScale, MatchesWideArithmeticOverWholeRange) {
  std::mt19937 random(7);
  for (int i = 0; i < 200000; ++i) {
    uint32_t ticks = random();
    if (i % 2 == 0) ticks %= 0x1800B1;  // within a day, where readings live
    uint16_t count = static_cast<uint16_t>(random());
    ASSERT_EQ(ClockScale(ticks, count), WideScale(ticks, count)) << "K " << ticks << " C " << count;
  }
  // Edges where every partial product is largest.
  for (uint32_t ticks : {0xFFFFFFFFu, 0xFFFF0000u, 0x0000FFFFu, 0x1800AFu}) {
    for (uint16_t count : {uint16_t(0), uint16_t(1), uint16_t(0x8000), uint16_t(0xFFFF)}) {
      EXPECT_EQ(ClockScale(ticks, count), WideScale(ticks, count)) << "K " << ticks << " C " << count;
    }
  }
}

TEST(ClockScale, NeverGoesBackwardsWithinATick) {
  // The count falls as time goes on, so the reading must not fall.
  for (uint32_t ticks : {0u, 18u, 1000000u}) {
    MsTime last = ClockScale(ticks, 0xFFFF);
    for (int c = 0xFFFE; c >= 0; --c) {
      MsTime now = ClockScale(ticks, static_cast<uint16_t>(c));
      ASSERT_GE(now, last);
      last = now;
    }
    EXPECT_LE(last, ClockScale(ticks + 1, 0xFFFF));
  }
}

// The idle hint's moment of a reading: the first timer position that gives
// it, so that a moment one clock earlier still reads less.
TEST(ClockMomentOf, IsTheFirstTimerPositionThatReadsIt) {
  std::vector<MsTime> readings = {0, 1, 54, 55, 109, 110, 988, 2001, 3599596, 3599597, 86399946, 86399947};
  std::mt19937 random(11);
  for (int i = 0; i < 20000; ++i) readings.push_back(static_cast<MsTime>(random() % 86399946));
  for (MsTime r : readings) {
    pc::TimerMoment m = ClockMomentOf(r);
    ASSERT_EQ(ClockScale(m.ticks, static_cast<uint16_t>(0xFFFF - m.clocks)), r) << "reading " << r;
    uint64_t before = (uint64_t(m.ticks) << 16) + m.clocks;
    if (before == 0) continue;
    --before;
    ASSERT_LT(ClockScale(uint32_t(before >> 16), static_cast<uint16_t>(0xFFFF - (before & 0xFFFF))), r)
        << "reading " << r;
  }
}

TEST(ClockDeadline, IsTheMomentOfTheFirstExpiredReadingAfterMidnightToo) {
  const MsTime day = ClockScale(0x1800B0, 0xFFFF);
  struct Case {
    MsTime start;
    int32_t limit, overhead;
    MsTime firstExpired;
  } cases[] = {
      {1000, 2000, 0, 3001},      {1000, 2000, 3, 3004}, {0, 0, 0, 1},
      {day - 500, 2000, 0, 1501},  // across midnight: a day's length lower
      {day - 2001, 2000, 0, 0},
  };
  for (const Case& c : cases) {
    ReadOverhead = c.overhead;
    pc::TimerMoment got = ClockDeadline(c.start, c.limit);
    pc::TimerMoment want = ClockMomentOf(c.firstExpired);
    EXPECT_EQ(got.ticks, want.ticks) << "start " << c.start;
    EXPECT_EQ(got.clocks, want.clocks) << "start " << c.start;
  }
  ReadOverhead = 0;
}

struct ChooseCase {
  uint32_t a, b;
  uint16_t count;
  uint32_t expected;
  const char* why;
};

TEST(ClockChooseTick, PicksTheReadingThatMatchesTheLatchedCount) {
  const ChooseCase cases[] = {
      {100, 100, 0x9000, 100, "equal readings use A whatever C is"},
      {100, 100, 0x1000, 100, "equal readings use A whatever C is"},
      {100, 101, 0x9000, 101, "a tick between, count just after the reload: B"},
      {100, 101, 0x1000, 100, "a tick between, count at the end of the period: A"},
      {0x0001FFFF, 0x00020000, 0x8000, 0x00020000, "bit 15 set exactly"},
      {0x0001FFFF, 0x00020000, 0x7FFF, 0x0001FFFF, "bit 15 clear"},
      {0x00010005, 0x00020005, 0x1000, 0x00010005, "only the low 16 bits are compared"},
      {0x00010005, 0x00020005, 0x9000, 0x00010005, "only the low 16 bits are compared"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClockChooseTick(c.a, c.b, c.count), c.expected) << c.why;
}

class ClockOnFakePc : public ::testing::Test {
 protected:
  void SetUp() override {
    pc_ = &fake::Reset();
    ReadOverhead = 0;
  }
  fake::Pc* pc_;
};

TEST_F(ClockOnFakePc, NowReadsWithInterruptsOnAndLeavesTheFlagAsFound) {
  for (bool before : {false, true}) {
    pc_->interrupts = before;
    pc_->interruptsAtTickRead.clear();
    ClockNow();
    EXPECT_EQ(pc_->interrupts, before);
    ASSERT_EQ(pc_->interruptsAtTickRead.size(), 2u);
    EXPECT_TRUE(pc_->interruptsAtTickRead[0]);
    EXPECT_TRUE(pc_->interruptsAtTickRead[1]);
  }
}

TEST_F(ClockOnFakePc, NowLatchesBetweenTheTwoTickReads) {
  pc_->tickReads = {41, 42};
  pc_->latchedCount = 0xF000;  // just after the reload: the tick came before the latch
  EXPECT_EQ(ClockNow(), ClockScale(42, 0xF000));
  pc_->tickReads = {41, 42};
  pc_->latchedCount = 0x0100;  // at the end of the period: the tick came after the latch
  EXPECT_EQ(ClockNow(), ClockScale(41, 0x0100));
  ASSERT_GE(pc_->writes.size(), 1u);
  EXPECT_EQ(pc_->writes.back(), (fake::PortWrite{0x43, 0x04}));
}

TEST_F(ClockOnFakePc, ExpiredIsStrictlyGreaterThanTheLimit) {
  pc_->clocks = 65536ull * 5000;
  MsTime now = ClockNow();
  struct Case {
    int32_t overhead, advanced, limit;
    bool expired;
  };
  const Case cases[] = {
      {0, 0, 2000, false}, {0, 2000, 2000, false}, {0, 2001, 2000, true}, {0, 0, -1, true},  {0, 0, 0, false},
      {0, 1, 0, true},     {5, 2005, 2000, false}, {5, 2006, 2000, true}, {5, 4, -1, false},
  };
  for (const auto& c : cases) {
    ReadOverhead = c.overhead;
    EXPECT_EQ(ClockExpired(now - c.advanced, c.limit), c.expired)
        << "overhead " << c.overhead << " advanced " << c.advanced << " limit " << c.limit;
  }
}

TEST_F(ClockOnFakePc, AWaitAcrossMidnightEndsOnTime) {
  MsTime beforeMidnight = ClockScale(0x1800B0 - 10, 0xFFFF);  // about 550 ms before
  MsTime day = ClockScale(0x1800B0, 0xFFFF);
  pc_->clocks = 65536ull * 20;  // about 1100 ms after midnight
  MsTime after = ClockNow();
  int32_t spanned = day - beforeMidnight + after;
  ASSERT_GT(spanned, 1500);
  ASSERT_LT(spanned, 1800);
  EXPECT_FALSE(ClockExpired(beforeMidnight, spanned));
  EXPECT_TRUE(ClockExpired(beforeMidnight, spanned - 1));
  EXPECT_FALSE(ClockExpired(beforeMidnight, 2000));
}

TEST_F(ClockOnFakePc, DelayOfZeroEndsOnceTheReadingPassesTheOverhead) {
  for (int32_t overhead : {0, 3}) {
    pc_->clocks = 65536ull * 100;
    ReadOverhead = overhead;
    MsTime start = ClockNow();
    pc_->clocksPerIdle = 119;  // a tenth of a millisecond
    ClockDelay(0);
    int32_t advanced = ClockNow() - start;
    EXPECT_EQ(advanced, overhead + 1) << "overhead " << overhead;
  }
}

TEST_F(ClockOnFakePc, DelayWaitsItsTime) {
  pc_->clocks = 65536ull * 100;
  MsTime start = ClockNow();
  ClockDelay(100);
  int32_t waited = ClockNow() - start;
  EXPECT_GE(waited, 101);
  EXPECT_LE(waited, 102);  // an idle moves the fake time on by about 1 ms
}

TEST_F(ClockOnFakePc, InitProgramsMode2CalibratesAndItsExitStepRestoresMode3) {
  ExitStep before = [] {};
  ExitStepSet(before);
  // Every latch moves time on by one whole tick: back-to-back readings then
  // differ by 54 or 55 ms, and the smallest of them is the overhead.
  pc_->clocksPerLatch = 65536;
  ClockInit();
  EXPECT_EQ(ReadOverhead, 54);
  EXPECT_EQ(ClockElapsed(1000, 1100), 46);
  ASSERT_GE(pc_->writes.size(), 3u);
  std::vector<fake::PortWrite> first(pc_->writes.begin(), pc_->writes.begin() + 3);
  EXPECT_EQ(first, (std::vector<fake::PortWrite>{{0x43, 0x34}, {0x40, 0x00}, {0x40, 0x00}}));
  size_t latches = 0;
  for (const auto& w : pc_->writes) latches += w == fake::PortWrite{0x43, 0x04};
  EXPECT_EQ(latches, 2000u);

  pc_->writes.clear();
  ExitStep step = ExitStepGet();
  ASSERT_NE(step, before);
  ExitStepSet(nullptr);
  step();
  EXPECT_EQ(pc_->writes, (std::vector<fake::PortWrite>{{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}}));
  EXPECT_EQ(ExitStepGet(), before);
}

TEST_F(ClockOnFakePc, ElapsedWrapsInThirtyTwoBits) {
  ReadOverhead = 0;
  EXPECT_EQ(ClockElapsed(0x7FFFFFFF, static_cast<MsTime>(0x80000000u)), 1);
  ReadOverhead = 0x7FFFFFFF;  // before calibration
  EXPECT_EQ(ClockElapsed(1, 0), static_cast<int32_t>(0x80000000u));
}

}  // namespace
