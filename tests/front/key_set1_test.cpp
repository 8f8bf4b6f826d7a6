// The key table by the browser's KeyboardEvent.code: the web page's keys.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "front/key_set1.h"

namespace hosted {
namespace {

std::vector<uint8_t> Bytes(const char* code, bool down) {
  uint8_t out[kKeySet1BytesMax];
  int n = KeySet1Bytes(KeySet1ByCode(code), down, out);
  return std::vector<uint8_t>(out, out + n);
}

TEST(KeySet1, BrowserCodesGiveTheWindowsBytes) {
  struct Case {
    const char* code;
    std::vector<uint8_t> make, brk;
  };
  const Case cases[] = {
      {"KeyA", {0x1E}, {0x9E}},
      {"Escape", {0x01}, {0x81}},
      {"F1", {0x3B}, {0xBB}},
      {"Digit0", {0x0B}, {0x8B}},
      {"Enter", {0x1C}, {0x9C}},
      {"NumpadEnter", {0xE0, 0x1C}, {0xE0, 0x9C}},
      {"ArrowRight", {0xE0, 0x4D}, {0xE0, 0xCD}},
      {"Numpad6", {0x4D}, {0xCD}},
      {"ControlRight", {0xE0, 0x1D}, {0xE0, 0x9D}},
      {"Backslash", {0x2B}, {0xAB}},
      {"IntlBackslash", {0x56}, {0xD6}},
      {"MetaLeft", {0xE0, 0x5B}, {0xE0, 0xDB}},
      {"PrintScreen", {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
      {"Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
      {"F13", {}, {}},
      {"", {}, {}},
      {"keya", {}, {}},  // codes are matched exactly
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes(c.code, true), c.make) << c.code;
    EXPECT_EQ(Bytes(c.code, false), c.brk) << c.code;
  }
  EXPECT_EQ(KeySet1ByCode(nullptr), nullptr);
}

// A code names one row, and that row's usage leads back to it (the two
// backslash positions, one PC key, share their code).
TEST(KeySet1, CodesAndUsagesAgree) {
  std::set<std::string> codes;
  for (uint16_t usage = 0; usage < 0x100; usage++) {
    const KeySet1Row* row = KeySet1ByUsage(usage);
    if (!row) continue;
    const KeySet1Row* byCode = KeySet1ByCode(row->code);
    ASSERT_NE(byCode, nullptr) << row->code;
    EXPECT_EQ(byCode->make, row->make) << row->code;
    EXPECT_EQ(byCode->extended, row->extended) << row->code;
    bool fresh = codes.insert(row->code).second;
    EXPECT_TRUE(fresh || std::string(row->code) == "Backslash") << row->code << " twice";
  }
  EXPECT_EQ(codes.size(), 105u);
}

}  // namespace
}  // namespace hosted
