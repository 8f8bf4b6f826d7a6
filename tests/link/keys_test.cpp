// Key numbers: the translation from scan codes, the names, NumberText and
// HexByte.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "link/hexbyte.h"
#include "link/keys.h"

namespace {

// Takes the length from the Str, so the characters need no terminating zero.
std::string Text(const Str& s) { return std::string(s.chars, s.length); }

struct ScanCase {
  uint8_t scan;
  bool extended;
  KeyNumber expected;
};

TEST(ScanToKeyNumber, TableCases) {
  // The extended flag is part of the key: 0x1C alone is 43, but after E0 it is 108. Codes with bit
  // 7 set give 0, as 0x81 does although 0x01 gives 110.
  const ScanCase cases[] = {
      {0x2B, false, 29},  {0x1C, false, 43},  {0x1C, true, 108},  {0x38, false, 60}, {0x38, true, 62},
      {0x2A, true, 0},    {0x37, true, 0},    {0x54, false, 0},   {0x55, false, 0},  {0x56, false, 45},
      {0x46, false, 125}, {0x81, false, 0},   {0x00, false, 0},   {0x59, false, 0},  {0x7F, false, 0},
      {0x01, false, 110}, {0x29, false, 1},   {0x58, false, 123}, {0x35, true, 95},  {0x35, false, 55},
      {0x4D, true, 89},   {0x4D, false, 102}, {0xE0, false, 0},   {0xBB, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanToKeyNumber(c.scan, c.extended), c.expected)
        << std::hex << int(c.scan) << (c.extended ? " after E0" : "");
  }
}

TEST(ScanToKeyNumber, NoCodeGives42AndOnlyFourteenExtendedCodesAreKeys) {
  int extended = 0;
  // The counter is an int because a uint8_t would wrap to 0 before reaching 256 and the loop would
  // not end.
  for (int scan = 0; scan < 256; ++scan) {
    EXPECT_NE(ScanToKeyNumber(static_cast<uint8_t>(scan), false), 42);
    EXPECT_NE(ScanToKeyNumber(static_cast<uint8_t>(scan), true), 42);
    extended += ScanToKeyNumber(static_cast<uint8_t>(scan), true) != 0;
  }
  EXPECT_EQ(extended, 14);
}

// Checks that the table can be used in both directions. A repeated number would make the way back
// ambiguous, and two rows sharing scan code and extended flag would fail too, since one lookup
// cannot return both numbers.
TEST(ScanToKeyNumber, EveryRowTranslatesBackToItsOwnNumber) {
  std::set<KeyNumber> seen;
  for (uint8_t i = 0; i < KeyTableSize; ++i) {
    const KeyRow& row = KeyTable[i];
    EXPECT_TRUE(seen.insert(row.number).second) << "row twice: " << int(row.number);
    EXPECT_EQ(ScanToKeyNumber(row.scan, row.extended), row.number);
    uint8_t scan = 0;
    bool extended = false;
    ASSERT_TRUE(KeyNumberToScan(row.number, scan, extended));
    EXPECT_EQ(scan, row.scan);
    EXPECT_EQ(extended, row.extended);
  }
  // These stay unset because after a failed lookup just the return value is looked at.
  uint8_t scan;
  bool extended;
  EXPECT_FALSE(KeyNumberToScan(0, scan, extended));
  EXPECT_FALSE(KeyNumberToScan(14, scan, extended));
  EXPECT_FALSE(KeyNumberToScan(200, scan, extended));
}

// A number can come from a scan code and still have no name: 0x56 gives 45 and 0x46 gives 125, yet
// both are UNKNOWN here.
TEST(KeyName, NamesAndUnknowns) {
  const std::pair<KeyNumber, const char*> cases[] = {
      {0, "UNKNOWN"},
      {14, "UNKNOWN"},
      {124, "UNKNOWN"},
      {255, "UNKNOWN"},
      {45, "UNKNOWN"},
      {125, "UNKNOWN"},
      {42, "UNKNOWN"},
      {1, "TILDE"},
      {29, "BACKSLASH"},
      {62, "RIGHT ALT GR"},
      {108, "NUM ENTER"},
      {123, "F12"},
      {100, "NUM MULTIPLICATION SIGN"},
  };
  for (const auto& c : cases) EXPECT_STREQ(KeyName(c.first), c.second) << int(c.first);
  size_t longest = 0;
  for (int k = 0; k < 256; ++k) longest = std::max(longest, std::string(KeyName(static_cast<KeyNumber>(k))).size());
  // NUM MULTIPLICATION SIGN has 3 + 1 + 14 + 1 + 4 = 23 characters. A longer name added to the
  // table fails here, which warns of any layout that counts on this width.
  EXPECT_EQ(longest, 23u);
}

TEST(NumberText, Decimal) {
  // INT32_MIN is the edge case: its positive value does not fit in int32_t, so negating it before
  // taking digits would overflow.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "0"},
      {127, "127"},
      {-5, "-5"},
      {10, "10"},
      {-10, "-10"},
      {2147483647, "2147483647"},
      {INT32_MIN, "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(NumberText(c.first)), c.second);
}

TEST(HexByte, TwoUpperCaseDigits) {
  // Values below 0x10 keep their leading zero, so the text has two digits even for 0x00.
  const std::pair<uint8_t, const char*> cases[] = {
      {0x00, "00"}, {0x0A, "0A"}, {0xFF, "FF"}, {0xC1, "C1"}, {0x5E, "5E"}, {0x90, "90"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(HexByte(c.first)), c.second);
}

}  // namespace
