// Terminal bytes to set 1 make and break codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "front/terminal_keys.h"

namespace {

using Codes = std::vector<uint8_t>;
constexpr uint64_t kMs = 1000000;

Codes Typed(const std::string& bytes, uint64_t flushAt = 100 * kMs) {
  hosted::TerminalKeys keys;
  Codes codes;
  keys.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, codes);
  keys.Flush(flushAt, codes);
  return codes;
}

TEST(TerminalKeys, KeysGiveMakeThenBreak) {
  struct Case {
    const char* name;
    std::string typed;
    Codes codes;
  };
  const Case cases[] = {
      {"letter", "a", {0x1E, 0x9E}},
      {"digit", "1", {0x02, 0x82}},
      {"zero", "0", {0x0B, 0x8B}},
      {"enter CR", "\r", {0x1C, 0x9C}},
      {"enter LF", "\n", {0x1C, 0x9C}},
      {"space", " ", {0x39, 0xB9}},
      {"tab", "\t", {0x0F, 0x8F}},
      {"backspace DEL", "\x7F", {0x0E, 0x8E}},
      {"backspace BS", "\b", {0x0E, 0x8E}},
      {"punctuation", "/", {0x35, 0xB5}},
      {"shifted letter", "A", {0x2A, 0x1E, 0x9E, 0xAA}},
      {"shifted digit", "!", {0x2A, 0x02, 0x82, 0xAA}},
      {"shifted punctuation", "?", {0x2A, 0x35, 0xB5, 0xAA}},
      {"control letter", "\x01", {0x1D, 0x1E, 0x9E, 0x9D}},
      // The terminal's signal keys are keys: they reach the PC as Left Ctrl
      // with their key.
      {"ctrl-c", "\x03", {0x1D, 0x2E, 0xAE, 0x9D}},
      {"ctrl-z", "\x1A", {0x1D, 0x2C, 0xAC, 0x9D}},
      {"ctrl-backslash", "\x1C", {0x1D, 0x2B, 0xAB, 0x9D}},
      // The other control characters above Z: Ctrl with the character 0x40 above.
      {"ctrl-caret", "\x1E", {0x1D, 0x2A, 0x07, 0x87, 0xAA, 0x9D}},
      {"ctrl-underscore", "\x1F", {0x1D, 0x2A, 0x0C, 0x8C, 0xAA, 0x9D}},
      {"ctrl-at (NUL)", std::string(1, '\0'), {0x1D, 0x2A, 0x03, 0x83, 0xAA, 0x9D}},
      {"lone escape", "\x1B", {0x01, 0x81}},
      {"up", "\x1B[A", {0xE0, 0x48, 0xE0, 0xC8}},
      {"right", "\x1B[C", {0xE0, 0x4D, 0xE0, 0xCD}},
      {"up in application mode", "\x1BOA", {0xE0, 0x48, 0xE0, 0xC8}},
      {"home", "\x1B[H", {0xE0, 0x47, 0xE0, 0xC7}},
      {"delete", "\x1B[3~", {0xE0, 0x53, 0xE0, 0xD3}},
      {"page down", "\x1B[6~", {0xE0, 0x51, 0xE0, 0xD1}},
      {"delete with ctrl", "\x1B[3;5~", {0xE0, 0x53, 0xE0, 0xD3}},
      {"F1", "\x1BOP", {0x3B, 0xBB}},
      {"F5", "\x1B[15~", {0x3F, 0xBF}},
      {"F10", "\x1B[21~", {0x44, 0xC4}},
      {"F12", "\x1B[24~", {0x58, 0xD8}},
      {"keypad enter", "\x1BOM", {0xE0, 0x1C, 0xE0, 0x9C}},
      {"F1 on the Linux console", "\x1B[[A", {0x3B, 0xBB}},
      {"F5 on the Linux console", "\x1B[[E", {0x3F, 0xBF}},
      {"two keys", "ab", {0x1E, 0x9E, 0x30, 0xB0}},
      {"escape escape", "\x1B\x1B", {0x01, 0x81, 0x01, 0x81}},
      // Alt+key must not pass for Escape: its release would end VRLDBG.
      {"alt letter", "\x1Bx", {0x38, 0x2D, 0xAD, 0xB8}},
      {"alt shifted letter", "\x1BX", {0x38, 0x2A, 0x2D, 0xAD, 0xAA, 0xB8}},
      {"alt bracket, nothing after it", "\x1B[", {0x38, 0x1A, 0x9A, 0xB8}},
      {"alt O, nothing after it", "\x1BO", {0x38, 0x2A, 0x18, 0x98, 0xAA, 0xB8}},
      {"unknown sequence", "\x1B[99~", {}},
      {"number beyond int", "\x1B[99999999999~", {}},
      {"no key for it", "\xE9", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Typed(c.typed), c.codes) << c.name;
}

// Ctrl-] is the host's escape: it gives no key, and nothing typed after it
// in the same read is taken; what came before it still counts.
TEST(TerminalKeys, HostEscapeIsNoKeyAndStopsTheFeed) {
  struct Case {
    const char* name;
    std::string typed;
    bool escaped;
    Codes codes;
  };
  const Case cases[] = {
      {"alone", "\x1D", true, {}},
      {"after a key", "a\x1D", true, {0x1E, 0x9E}},
      {"keys after it are not taken",
       "\x1D"
       "b",
       true,
       {}},
      {"inside an escape sequence",
       "\x1B[\x1D"
       "A",
       true,
       {}},
      {"ctrl-c is no escape", "\x03", false, {0x1D, 0x2E, 0xAE, 0x9D}},
  };
  for (const Case& c : cases) {
    hosted::TerminalKeys keys;
    Codes codes;
    bool escaped = keys.Feed(reinterpret_cast<const uint8_t*>(c.typed.data()), c.typed.size(), 0, codes);
    keys.Flush(100 * kMs, codes);
    EXPECT_EQ(escaped, c.escaped) << c.name;
    EXPECT_EQ(codes, c.codes) << c.name;
  }
}

TEST(TerminalKeys, LoneEscapeWaitsForWhatMayFollow) {
  hosted::TerminalKeys keys;
  Codes codes;
  const uint8_t esc = 0x1B;
  keys.Feed(&esc, 1, 0, codes);
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(keys.NextDue(), hosted::TerminalKeys::kEscapeWaitNs);
  keys.Flush(hosted::TerminalKeys::kEscapeWaitNs - 1, codes);
  EXPECT_TRUE(codes.empty()) << "too early";
  const uint8_t rest[] = {'[', 'B'};
  keys.Feed(rest, 2, 5 * kMs, codes);  // the sequence's rest arrives in a later read
  EXPECT_EQ(codes, Codes({0xE0, 0x50, 0xE0, 0xD0}));
  EXPECT_EQ(keys.NextDue(), UINT64_MAX);
  codes.clear();
  keys.Feed(&esc, 1, 50 * kMs, codes);
  keys.Flush(50 * kMs + hosted::TerminalKeys::kEscapeWaitNs, codes);
  EXPECT_EQ(codes, Codes({0x01, 0x81}));
}

// A sequence that never ends is held back only up to a bound, then typed.
TEST(TerminalKeys, AnEndlessSequenceIsTypedOnceItPassesTheLongestKnown) {
  Codes expected = {0x38, 0x1A, 0x9A, 0xB8};  // Alt+[
  for (int i = 0; i < 1000; ++i) expected.insert(expected.end(), {0x02, 0x82});
  EXPECT_EQ(Typed("\x1B[" + std::string(1000, '1'), 0), expected);
}

}  // namespace
