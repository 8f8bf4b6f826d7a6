// The buttons: make and break codes of the assigned keys, and the debounce.
#include <gtest/gtest.h>

#include "tests/unit/unit_driver.h"

namespace unittest {
namespace {

using Bytes = std::vector<uint8_t>;

// Programs a key table whose button 1 holds key, the rest key numbers of no
// consequence; returns the time the exchange ended.
uint64_t ProgramButton1(unit::SimulatedUnit& u, uint8_t key, uint8_t bounce) {
  uint64_t now = 0;
  Bytes table(64, 31);
  table[0] = key;
  // The key bounce goes first, as 0xC2 and its value, then the key table, so one exchange leaves
  // the unit with both settings under test.
  Bytes run = {0xC2, bounce};
  Bytes t = KeyTableBytes(table);
  run.insert(run.end(), t.begin(), t.end());
  Converse(u, now, run);
  // One millisecond past the time Converse leaves in now, so the first press cannot coincide with
  // the end of the exchange.
  return now + Millisecond;
}

// One key number with the bytes expected when its button goes down and up. The break code is the
// make code with bit 7 set, 0x13 to 0x93; a prefixed key repeats 0xE0 and sets the bit in the
// second byte, 0x48 to 0xC8. Empty lists stand for a key that sends nothing.
struct CodeCase {
  const char* name;
  uint8_t key;
  Bytes make;
  Bytes brk;
};

class UnitButtonCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(UnitButtonCodes, PressSendsMakeReleaseSendsBreak) {
  const CodeCase& c = GetParam();
  unit::SimulatedUnit u;
  // With a key bounce of 0 the press settles at once. Draining for 50 ms before the release keeps
  // the make bytes apart from the break bytes, so both can be compared on their own.
  uint64_t t = ProgramButton1(u, c.key, 0);
  u.Press(1, t);
  EXPECT_EQ(BytesOf(Drain(u, t + 50 * Millisecond)), c.make);
  u.Release(1, t + 100 * Millisecond);
  EXPECT_EQ(BytesOf(Drain(u, UINT64_MAX)), c.brk);
}

INSTANTIATE_TEST_SUITE_P(Keys, UnitButtonCodes,
                         ::testing::Values(CodeCase{"Letter", 20, {0x13}, {0x93}},
                                           CodeCase{"Escape", 110, {0x01}, {0x81}},
                                           CodeCase{"UpArrowHasPrefix", 83, {0xE0, 0x48}, {0xE0, 0xC8}},
                                           CodeCase{"RightControlHasPrefix", 64, {0xE0, 0x1D}, {0xE0, 0x9D}},
                                           CodeCase{"NumEnterHasPrefix", 108, {0xE0, 0x1C}, {0xE0, 0x9C}},
                                           CodeCase{"UnnamedKey45StillHasACode", 45, {0x56}, {0xD6}},
                                           CodeCase{"Key14HasNoCode", 14, {}, {}},
                                           CodeCase{"Key42HasNoCode", 42, {}, {}}, CodeCase{"NoKey", 0, {}, {}},
                                           CodeCase{"ByteAbove127", 200, {}, {}}),
                         [](const ::testing::TestParamInfo<CodeCase>& i) { return std::string(i.param.name); });

TEST(UnitButtons, FactoryTableAtPowerUp) {
  unit::SimulatedUnit u;
  // Pressed in the reverse of the order expected below, so a unit that reported buttons in the
  // order of the calls would fail.
  u.Press(9, 0);  // button 9 is R at power-up
  u.Press(1, 0);  // button 1 the up arrow
  // Settling at the same moment, they are reported in button order.
  EXPECT_EQ(BytesOf(Drain(u, UINT64_MAX)), (Bytes{0xE0, 0x48, 0x13}));
}

TEST(UnitButtons, NumbersOutsideOneTo64AreIgnored) {
  unit::SimulatedUnit u;
  for (int b : {-1, 0, 65, 1000}) {
    u.Press(b, 0);
    u.Release(b, 50 * Millisecond);
  }
  // UINT64_MAX means that nothing is due: the ignored numbers left no byte and no pending change
  // behind.
  EXPECT_EQ(u.NextDue(), UINT64_MAX);
}

TEST(UnitButtons, ReleaseBreaksTheKeyThePressMade) {
  unit::SimulatedUnit u;
  u.Press(9, 0);  // R
  EXPECT_EQ(BytesOf(Drain(u, 100 * Millisecond)), (Bytes{0x13}));
  uint64_t now = 100 * Millisecond;
  Bytes table(64, 112);  // everything F1 now
  Converse(u, now, KeyTableBytes(table));
  // The table now gives button 9 another key, yet the release has to break the R that the PC still
  // sees held. A break looked up in the new table would leave R down at the PC.
  u.Release(9, now + Millisecond);
  EXPECT_EQ(BytesOf(Drain(u, UINT64_MAX)), (Bytes{0x93}));
}

// Contact changes at the given milliseconds (press, release, press...) with
// the key bounce; button 1 is R (make 0x13, break 0x93). Each expected byte
// is given with the millisecond its state settled; its frame then takes W.
struct Sent {
  uint8_t byte;
  int settledMs;
};
// The changes alternate, starting with a press, and their times count from the end of the
// programming. An empty sent list means that no state lasted long enough.
struct DebounceCase {
  const char* name;
  uint8_t bounce;
  std::vector<int> changesMs;
  std::vector<Sent> sent;
};

class UnitDebounce : public ::testing::TestWithParam<DebounceCase> {};

TEST_P(UnitDebounce, StateCountsOnceItLastedTheKeyBounce) {
  const DebounceCase& c = GetParam();
  unit::SimulatedUnit u;
  uint64_t t0 = ProgramButton1(u, 20, c.bounce);
  std::vector<Arrival> got;
  bool press = true;
  for (int ms : c.changesMs) {
    uint64_t at = t0 + static_cast<uint64_t>(ms) * Millisecond;
    // Time in the unit runs forward, so the bytes due up to this change are collected before the
    // button moves. The drain after the loop fetches the rest.
    for (const Arrival& a : Drain(u, at)) got.push_back(a);  // what came before this change
    if (press) u.Press(1, at);
    else u.Release(1, at);
    press = !press;
  }
  for (const Arrival& a : Drain(u, UINT64_MAX)) got.push_back(a);

  std::vector<Arrival> want;
  for (const Sent& s : c.sent) {
    want.push_back({s.byte, t0 + static_cast<uint64_t>(s.settledMs) * Millisecond + W});
  }
  EXPECT_EQ(got.size(), want.size());
  // The lengths are compared with EXPECT, so the test goes on when they differ; the shorter one
  // bounds the loop, and the bytes both lists have are still compared.
  for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    EXPECT_EQ(got[i].byte, want[i].byte) << "byte " << i;
    // Signed offsets from t0 make a failure readable, and a byte that came too early shows as a
    // smaller number rather than a huge one.
    EXPECT_EQ(static_cast<int64_t>(got[i].at - t0), static_cast<int64_t>(want[i].at - t0)) << "byte " << i;
  }
}

// A change restarts the count, and a state that lasts exactly the bounce counts. With a bounce of
// 10, changes at 0, 3 and 6 leave the button down from 6, so the make settles at 16. With 127, the
// release at 126 comes one millisecond too soon for the first press, and the press at 130 settles
// at 130 + 127 = 257.
INSTANTIATE_TEST_SUITE_P(
    Rule, UnitDebounce,
    ::testing::Values(DebounceCase{"HeldPressIsSentAfterTheBounce", 10, {0}, {{0x13, 10}}},
                      DebounceCase{"PressShorterThanTheBounceSendsNothing", 10, {0, 9}, {}},
                      DebounceCase{"PressOfExactlyTheBounceCounts", 10, {0, 10}, {{0x13, 10}, {0x93, 20}}},
                      DebounceCase{"ChatterRestartsTheBounce", 10, {0, 3, 6}, {{0x13, 16}}},
                      DebounceCase{"ShortReleaseOfAHeldKeySendsNothing", 10, {0, 50, 55}, {{0x13, 10}}},
                      DebounceCase{"ReleaseAfterTheBounce", 10, {0, 50}, {{0x13, 10}, {0x93, 60}}},
                      DebounceCase{"ZeroBounceSendsAtOnce", 0, {0, 1}, {{0x13, 0}, {0x93, 1}}},
                      DebounceCase{"LongestBounce", 127, {0, 126, 130}, {{0x13, 257}}}),
    [](const ::testing::TestParamInfo<DebounceCase>& i) { return std::string(i.param.name); });

TEST(UnitButtons, ProgrammedKeyBounceIsTheDebounceTime) {
  unit::SimulatedUnit u;
  uint64_t t0 = ProgramButton1(u, 20, 40);
  u.Press(1, t0);
  // The press settles at 40 ms, but its byte still needs the frame time W on the line, so nothing
  // has arrived yet.
  EXPECT_TRUE(Drain(u, t0 + 40 * Millisecond).empty());
  EXPECT_EQ(Drain(u, UINT64_MAX).at(0).at, t0 + 40 * Millisecond + W);
}

TEST(UnitButtons, CodesOfSeveralButtonsFollowEachOtherOnTheLine) {
  unit::SimulatedUnit u;
  u.Press(1, 0);  // up arrow: two bytes
  u.Press(9, 0);  // R
  std::vector<Arrival> got = Drain(u, UINT64_MAX);
  ASSERT_EQ(got.size(), 3u);
  // The unit was not programmed, so the key bounce of 10 ms it has at power-up applies. Both
  // buttons settle together and their three bytes then take one frame time each, the two of the up
  // arrow before the one of R.
  uint64_t settle = 10 * Millisecond;
  EXPECT_EQ(got[0], (Arrival{0xE0, settle + W}));
  EXPECT_EQ(got[1], (Arrival{0x48, settle + 2 * W}));
  EXPECT_EQ(got[2], (Arrival{0x13, settle + 3 * W}));
}

}  // namespace
}  // namespace unittest
