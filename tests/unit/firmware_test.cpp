// The unit's side of the exchanges and the keyboard behind it, over the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "tests/unit/unit_driver.h"
#include "unit/buttons.h"
#include "unit/settings.h"

namespace unittest {
namespace {

using Bytes = std::vector<uint8_t>;

std::vector<uint8_t> Keys64(uint8_t first) {
  std::vector<uint8_t> keys(64);
  std::iota(keys.begin(), keys.end(), first);
  return keys;
}

TEST(UnitExchange, FullProgrammingRunIsAcknowledged68Times) {
  unit::SimulatedUnit u;
  uint64_t now = 5 * Millisecond;
  Bytes keys = Keys64(100);
  keys[10] = 0xC1;  // command bytes inside the table are key numbers like any other
  keys[11] = 0xC2;
  Bytes run = {0xC2, 20};
  Bytes table = KeyTableBytes(keys);
  run.insert(run.end(), table.begin(), table.end());

  std::vector<Arrival> answers = Converse(u, now, run);

  Bytes expected = {0xC2, 0xC2};
  expected.insert(expected.end(), 66, 0xC1);
  EXPECT_EQ(BytesOf(answers), expected);
  EXPECT_EQ(u.KeyBounce(), 20);
  for (int b = 1; b <= 64; ++b) EXPECT_EQ(u.KeyAt(b), keys[b - 1]) << "button " << b;
  EXPECT_EQ(u.KeyAt(0), 0);
  EXPECT_EQ(u.KeyAt(65), 0);
}

TEST(UnitExchange, EachEchoTakesTheByteInAndTheEchoOut) {
  unit::SimulatedUnit u;
  uint64_t start = 3 * Millisecond;
  uint64_t now = start;
  std::vector<Arrival> answers = Converse(u, now, {0xC2, 7, 0xC1, 0x40});
  ASSERT_EQ(answers.size(), 4u);
  uint64_t sent = start;
  for (const Arrival& a : answers) {
    EXPECT_EQ(a.at, sent + 2 * W);
    sent = a.at;
  }
}

TEST(UnitExchange, BytesSentBackToBackAreTakenAndAnsweredOneFrameApart) {
  unit::SimulatedUnit u;
  Bytes run = {0xC2, 9};
  Bytes table = KeyTableBytes(Keys64(1));
  run.insert(run.end(), table.begin(), table.end());
  for (uint8_t b : run) u.Send(b, 0);
  std::vector<Arrival> answers = Drain(u, UINT64_MAX);
  ASSERT_EQ(answers.size(), run.size());
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i].at, (i + 2) * W) << i;
  EXPECT_EQ(u.KeyBounce(), 9);
  EXPECT_EQ(u.KeyAt(64), 64);
}

TEST(UnitExchange, ByteTakenLateDelaysTheOneBehindIt) {
  unit::SimulatedUnit u;
  u.Send(0xFF, 0);  // reset: 0xFA, then 0xAA
  uint8_t b = 0;
  uint64_t late = 2 * W + 5 * Millisecond;
  ASSERT_TRUE(u.Receive(late, b));
  EXPECT_EQ(b, 0xFA);
  EXPECT_EQ(u.NextDue(), late + W);
  EXPECT_FALSE(u.Receive(late + W - 1, b));
  ASSERT_TRUE(u.Receive(late + W, b));
  EXPECT_EQ(b, 0xAA);
}

TEST(UnitExchange, NothingIsDueBeforeItsTime) {
  unit::SimulatedUnit u;
  EXPECT_EQ(u.NextDue(), UINT64_MAX);
  u.Send(0xC2, 0);
  uint8_t b;
  EXPECT_FALSE(u.Receive(2 * W - 1, b));
  EXPECT_TRUE(u.Receive(2 * W, b));
  EXPECT_EQ(u.NextDue(), UINT64_MAX);
}

struct KeyTableCase {
  const char* name;
  uint8_t count;
  size_t sent;          // key numbers that follow the count
  size_t acknowledged;  // echoes 0xC1 expected, command and count included
  int changedButtons;   // buttons 1..n take the bytes sent
};

class UnitKeyTableCount : public ::testing::TestWithParam<KeyTableCase> {};

TEST_P(UnitKeyTableCount, TakesCountBytesAndKeepsUpTo64) {
  const KeyTableCase& c = GetParam();
  unit::SimulatedUnit u;
  unit::UnitSettings factory = unit::FactorySettings();
  Bytes exchange = {0xC1, c.count};
  for (size_t i = 0; i < c.sent; ++i) exchange.push_back(static_cast<uint8_t>(200 + i % 50));
  uint64_t now = 0;
  std::vector<Arrival> answers = Converse(u, now, exchange);
  EXPECT_EQ(answers.size(), c.acknowledged);
  for (const Arrival& a : answers) EXPECT_EQ(a.byte, 0xC1);
  for (int b = 1; b <= 64; ++b) {
    uint8_t want = b <= c.changedButtons ? static_cast<uint8_t>(200 + (b - 1) % 50) : factory.keys[b - 1];
    EXPECT_EQ(u.KeyAt(b), want) << "button " << b;
  }
  // What follows the exchange is a new command, not a stray key number.
  EXPECT_EQ(BytesOf(Converse(u, now, {0xC2, 33})), (Bytes{0xC2, 0xC2}));
  EXPECT_EQ(u.KeyBounce(), 33);
}

INSTANTIATE_TEST_SUITE_P(Counts, UnitKeyTableCount,
                         ::testing::Values(KeyTableCase{"full", 64, 64, 66, 64}, KeyTableCase{"short", 3, 3, 5, 3},
                                           KeyTableCase{"empty", 0, 0, 2, 0}, KeyTableCase{"long", 70, 70, 72, 64}),
                         [](const ::testing::TestParamInfo<KeyTableCase>& i) { return std::string(i.param.name); });

TEST(UnitExchange, StalledKeyTableIsAbandonedAndTheOldTableKept) {
  unit::SimulatedUnit u;
  unit::UnitSettings factory = unit::FactorySettings();
  uint64_t now = 0;
  Bytes partial = KeyTableBytes(Keys64(1));
  partial.resize(2 + 29);  // the PC gave up at button 30
  EXPECT_EQ(Converse(u, now, partial).size(), 31u);

  now += 2000 * Millisecond;  // the PC's timeout, then a new run
  EXPECT_EQ(BytesOf(Converse(u, now, {0xC2, 44})), (Bytes{0xC2, 0xC2}));
  EXPECT_EQ(u.KeyBounce(), 44);
  for (int b = 1; b <= 64; ++b) EXPECT_EQ(u.KeyAt(b), factory.keys[b - 1]) << "button " << b;
}

TEST(UnitExchange, PauseShorterThanTheStallContinuesTheExchange) {
  unit::SimulatedUnit u;
  uint64_t now = 0;
  Converse(u, now, {0xC1, 2, 0x11});
  now += unit::ExchangeStall - 10 * Millisecond;
  EXPECT_EQ(BytesOf(Converse(u, now, {0xC2})), (Bytes{0xC1}));  // taken as key number 194
  EXPECT_EQ(u.KeyAt(1), 0x11);
  EXPECT_EQ(u.KeyAt(2), 0xC2);
}

TEST(UnitExchange, StalledKeyBounceIsAbandoned) {
  unit::SimulatedUnit u;
  uint64_t now = 0;
  Converse(u, now, {0xC2});
  now += unit::ExchangeStall + 50 * Millisecond;
  // After the stall 0xEE is a keyboard command again, not a key bounce.
  EXPECT_EQ(BytesOf(Converse(u, now, {0xEE})), (Bytes{0xEE}));
  EXPECT_EQ(u.KeyBounce(), 10);
}

// ---- the buffer toward the PC: 16 bytes, the line held while it is full ----

// Takes every byte as soon as it is due, as an 8042 always ready does, from
// at on; also the most bytes the unit held for the PC meanwhile.
std::vector<Arrival> DrainFrom(unit::SimulatedUnit& u, uint64_t at, size_t& most) {
  std::vector<Arrival> got;
  most = u.ToPcWaiting();
  for (int guard = 0; guard < 10000 && u.NextDue() != UINT64_MAX; ++guard) {
    const uint64_t due = std::max(u.NextDue(), at);
    uint8_t b;
    if (u.Receive(due, b)) got.push_back({b, due});
    most = std::max(most, u.ToPcWaiting());
  }
  return got;
}

// Twenty resets back to back ask for forty bytes, twice what the line carries
// meanwhile: the unit keeps no more than its buffer and holds the line for
// the rest, and the line still carries a byte every wire time.
TEST(UnitBufferTowardThePc, ResetsBackToBackAreAnsweredWholeAtTheLinesPace) {
  unit::SimulatedUnit u;
  for (int i = 0; i < 20; ++i) u.Send(0xFF, 0);
  size_t most = 0;
  std::vector<Arrival> got = DrainFrom(u, 0, most);
  ASSERT_EQ(got.size(), 40u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].byte, i % 2 == 0 ? 0xFA : 0xAA) << i;
    EXPECT_EQ(got[i].at, (i + 2) * W) << i;
  }
  EXPECT_LE(most, unit::SimulatedUnit::ToPcBuffer);
  EXPECT_GT(most, unit::SimulatedUnit::ToPcBuffer / 2) << "the buffer never filled: no hold was tried";
}

// An 8042 that takes nothing for a second: the PC's bytes wait at its end,
// and once the line is let go each takes its frame from then on.
TEST(UnitBufferTowardThePc, BytesHeldAtThePcStartWhenTheLineIsLetGo) {
  unit::SimulatedUnit u;
  for (int i = 0; i < 20; ++i) u.Send(0xFF, 0);
  const uint64_t late = 1000 * Millisecond;
  u.Advance(late);
  EXPECT_LE(u.ToPcWaiting(), unit::SimulatedUnit::ToPcBuffer);
  EXPECT_GT(u.FromPcWaiting(), 0u) << "nothing held at the PC";
  EXPECT_EQ(u.NextDue(), 2 * W) << "only the byte for the PC is due";
  size_t most = 0;
  std::vector<Arrival> got = DrainFrom(u, late, most);
  ASSERT_EQ(got.size(), 40u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].byte, i % 2 == 0 ? 0xFA : 0xAA) << i;
  for (size_t i = 1; i < got.size(); ++i) EXPECT_GE(got[i].at, got[i - 1].at + W) << i;
  // The held bytes could not have been answered before the line was let go.
  EXPECT_GE(got.back().at, late + 39 * W);
  EXPECT_LE(most, unit::SimulatedUnit::ToPcBuffer);
}

// Twenty buttons pressed while the 8042 takes nothing put more codes than the
// buffer holds: the rest wait with the buttons and come in button order.
TEST(UnitBufferTowardThePc, ButtonsWaitForRoomAndNoneIsLost) {
  unit::SimulatedUnit u;
  for (int b = 1; b <= 20; ++b) u.Press(b, 0);
  const uint64_t late = 1000 * Millisecond;
  u.Advance(late);
  EXPECT_LE(u.ToPcWaiting(), unit::SimulatedUnit::ToPcBuffer);
  Bytes expected;
  for (int b = 1; b <= 20; ++b) {
    uint8_t codes[2];
    int n = unit::KeyCodes(u.KeyAt(b), true, codes);
    expected.insert(expected.end(), codes, codes + n);
  }
  ASSERT_GT(expected.size(), unit::SimulatedUnit::ToPcBuffer);
  size_t most = 0;
  EXPECT_EQ(BytesOf(DrainFrom(u, late, most)), expected);
  EXPECT_LE(most, unit::SimulatedUnit::ToPcBuffer);
}

TEST(UnitBufferTowardThePc, UnplugDropsWhatIsOnItsWayBothWays) {
  unit::SimulatedUnit u;
  for (int i = 0; i < 20; ++i) u.Send(0xFF, 0);
  u.Advance(100 * Millisecond);
  u.Unplug();
  EXPECT_EQ(u.ToPcWaiting(), 0u);
  EXPECT_EQ(u.FromPcWaiting(), 0u);
  EXPECT_EQ(u.NextDue(), UINT64_MAX);
  uint64_t now = 200 * Millisecond;
  EXPECT_EQ(BytesOf(Converse(u, now, {0xEE})), (Bytes{0xEE}));
}

struct KeyboardCase {
  const char* name;
  Bytes sent;
  Bytes answers;
};

class UnitKeyboardBehind : public ::testing::TestWithParam<KeyboardCase> {};

TEST_P(UnitKeyboardBehind, AnswersAsAKeyboard) {
  const KeyboardCase& c = GetParam();
  unit::SimulatedUnit u;
  uint64_t t = 0;
  for (uint8_t b : c.sent) {
    u.Send(b, t);
    t += 10 * Millisecond;
  }
  EXPECT_EQ(BytesOf(Drain(u, UINT64_MAX)), c.answers);
  EXPECT_EQ(u.KeyBounce(), 10);  // none of it reached the unit's settings
}

INSTANTIATE_TEST_SUITE_P(Commands, UnitKeyboardBehind,
                         ::testing::Values(KeyboardCase{"Echo", {0xEE}, {0xEE}},
                                           KeyboardCase{"Reset", {0xFF}, {0xFA, 0xAA}},
                                           KeyboardCase{"Enable", {0xF4}, {0xFA}},
                                           KeyboardCase{"Plain", {0x12}, {0xFA}},
                                           KeyboardCase{"SetLedsWithParameter", {0xED, 0x02}, {0xFA, 0xFA}},
                                           // 0xEE as a parameter is a parameter, not an echo request
                                           KeyboardCase{"TypematicWithParameter", {0xF3, 0xEE}, {0xFA, 0xFA}},
                                           KeyboardCase{"Identify", {0xF2}, {0xFA, 0xAB, 0x83}},
                                           KeyboardCase{"ResendRepeatsTheLastByte", {0xEE, 0xFE}, {0xEE, 0xEE}},
                                           // the unit's own commands are the unit's even then
                                           KeyboardCase{"CommandAfterSetLeds", {0xED, 0xC2}, {0xFA, 0xC2}}),
                         [](const ::testing::TestParamInfo<KeyboardCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace unittest
