// vrlcfg's pieces in the test process: key spellings, the grid's layouts, the JSON reading, the
// programming run on a hosted PC in virtual time, and the lint's reading.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "vrlcfg/key_lookup.h"
#include "vrlcfg/script_lint.h"
#include "vrlcfg/settings_json.h"
#include "vrlcfg/settings_view.h"
#include "vrlcfg/unit_programming.h"
#include "configurator/config.h"
#include "link/keys.h"
#include "link/link.h"
#include "line/keyboard_line.h"
#include "pc/hosted/machine.h"
#include "tests/support/temp_dir.h"
#include "unit/simulated_unit.h"

namespace {

using vrlcfg::KeyLookupText;

TEST(KeyLookup, SpellingsUsersTry) {
  const struct {
    const char* text;
    uint8_t number;
  } cases[] = {
      {"F1", 112},
      {"f12", 123},
      {"left control", 58},
      {"LEFT_CONTROL", 58},
      {"leftcontrol", 58},
      {"lctrl", 58},
      {"ctrl", 58},
      {"Control_R", 64},
      {"right ctrl", 64},
      {"KP_ENTER", 108},
      {"kp enter", 108},
      {"num enter", 108},
      {"num 9", 101},
      {"NUM9", 101},
      {"kp_9", 101},
      {"keypad 0", 99},
      {"KP_ADD", 106},
      {"kp_multiply", 100},
      {"kp_divide", 95},
      {"kp_decimal", 104},
      {"esc", 110},
      {"Escape", 110},
      {"return", 43},
      {"backspace", 15},
      {"space", 61},
      {"pgup", 85},
      {"page_down", 86},
      {"del", 76},
      {"up", 83},
      {"left", 79},
      {"capslock", 30},
      {"numlock", 90},
      {"altgr", 62},
      {"right alt", 62},
      {"alt", 60},
      {"shift", 44},
      {"rshift", 57},
      {"-", 12},
      {"=", 13},
      {"[", 27},
      {"\\", 29},
      {"/", 55},
      {"`", 1},
      {"a", 31},
      {"digit 1", 2},
      {"digit0", 11},
      {"1", 1},
      {"127", 127},
      {" f5 ", 116},
      {"NUM MULTIPLICATION SIGN", 100},
  };
  for (const auto& c : cases) {
    const vrlcfg::KeyLookup k = KeyLookupText(c.text);
    EXPECT_EQ(k.number, c.number) << c.text << ": " << k.error;
  }
}

TEST(KeyLookup, WhatNamesNoKeySaysWhy) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"0", "not in 1..127"},
      {"128", "not in 1..127"},
      {"shft", "nearest: LEFT SHIFT, RIGHT SHIFT"},
      {"F13", "nearest: F1"},
      {"UNKNOWN", "no key is named \"UNKNOWN\""},
      {"", "no key is named"},
      {"print screen", "no key is named"},
  };
  for (const auto& c : cases) {
    const vrlcfg::KeyLookup k = KeyLookupText(c.text);
    EXPECT_EQ(k.number, 0) << c.text;
    EXPECT_NE(k.error.find(c.says), std::string::npos) << c.text << ": " << k.error;
    EXPECT_EQ(k.error.find('\n'), std::string::npos);
  }
}

TEST(KeyLookup, EveryNameOfTheTableReadsBack) {
  for (const vrlcfg::NamedKey& k : vrlcfg::KeyNamedKeys()) {
    // The digit keys' names are numbers, which are read as key numbers.
    if (k.name[0] >= '0' && k.name[0] <= '9' && k.name[1] == 0) continue;
    EXPECT_EQ(KeyLookupText(k.name).number, k.number) << k.name;
  }
}

// A unit that echoes the first n bytes of the exchange as the firmware does, then nothing.
class EchoingLine : public line::KeyboardLine {
 public:
  explicit EchoingLine(size_t n) : n_(n) {}
  void Send(uint8_t byte, uint64_t now) override {
    sent.push_back(byte);
    if (sent.size() <= n_) due_.push_back({sent.size() <= 2 ? uint8_t(0xC2) : uint8_t(0xC1), now + 900000});
  }
  bool Receive(uint64_t now, uint8_t& byte) override {
    if (due_.empty() || due_.front().second > now) return false;
    byte = due_.front().first;
    due_.pop_front();
    return true;
  }
  uint64_t NextDue() const override { return due_.empty() ? UINT64_MAX : due_.front().second; }
  std::vector<uint8_t> sent;

 private:
  size_t n_;
  std::deque<std::pair<uint8_t, uint64_t>> due_;
};

// A far end that answers every byte with the same bytes, a wire time apart.
class AnsweringLine : public line::KeyboardLine {
 public:
  explicit AnsweringLine(std::vector<uint8_t> answer) : answer_(std::move(answer)) {}
  void Send(uint8_t, uint64_t now) override {
    for (uint8_t b : answer_) due_.push_back({b, now += 900000});
  }
  bool Receive(uint64_t now, uint8_t& byte) override {
    if (due_.empty() || due_.front().second > now) return false;
    byte = due_.front().first;
    due_.pop_front();
    return true;
  }
  uint64_t NextDue() const override { return due_.empty() ? UINT64_MAX : due_.front().second; }

 private:
  std::vector<uint8_t> answer_;
  std::deque<std::pair<uint8_t, uint64_t>> due_;
};

ButtonConfig Sample() {
  ButtonConfig c = DefaultConfig;
  c[kKeyBounce] = 33;
  for (int b = 1; b <= kButtonCount; ++b) c[b] = uint8_t(b + 40);
  c[12] = 0;
  return c;
}

// The grid's lines, split.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// The first cell of row 1 in each of the row's lines, after the rule.
std::vector<std::string> FirstCell(const std::vector<std::string>& lines, size_t cellLines, size_t width) {
  std::vector<std::string> cell;
  for (size_t i = 0; i < cellLines; ++i) cell.push_back(lines.at(2 + i).substr(1, width));
  return cell;
}

// A terminal narrower than the grid gets cells of 8 characters, with the
// longest names in four lines and their long words broken; the same
// settings otherwise in the wide grid, whole words in three lines.
TEST(ShowGrid, FitsTheTerminalItIsShownOn) {
  ButtonConfig config = DefaultConfig;
  config[1] = KeyLookupText("NUM MULTIPLICATION SIGN").number;
  config[2] = KeyLookupText("apostrophe").number;
  config[9] = config[10] = 112;
  config[64] = 0;
  ASSERT_NE(config[1], 0);
  const struct {
    size_t columns;
    size_t width;
    std::vector<std::string> first, second;
  } cases[] = {
      {
          SIZE_MAX,
          14,
          {" 1         100", "NUM           ", "MULTIPLICATION", "SIGN          "},
          {},
      },
      {121, 14, {" 1         100", "NUM           ", "MULTIPLICATION", "SIGN          "}, {}},
      {120,
       8,
       {" 1   100", "NUM     ", "MULTIPL-", "ICATION ", "SIGN    "},
       {" 2    41", "APOSTRO-", "PHE     ", "        ", "        "}},
      {80, 8, {" 1   100", "NUM     ", "MULTIPL-", "ICATION ", "SIGN    "}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string text = vrlcfg::ShowText(config, "VRLGUI.CFG", c.columns);
    const std::vector<std::string> lines = Lines(text);
    const size_t gridWidth = 8 * (c.width + 1) + 1;
    for (const std::string& line : lines) {
      if (line[0] == '|' || line[0] == '+') {
        EXPECT_EQ(line.size(), gridWidth) << line;
      }
      EXPECT_LE(line.size(), std::min<size_t>(c.columns, 121)) << line;
    }
    EXPECT_EQ(FirstCell(lines, c.first.size(), c.width), c.first) << text;
    if (!c.second.empty()) {
      std::vector<std::string> second;
      for (size_t i = 0; i < c.second.size(); ++i) second.push_back(lines.at(2 + i).substr(2 + c.width, c.width));
      EXPECT_EQ(second, c.second) << text;
    }
    EXPECT_NE(text.find(c.width == 8 ? "| 9 = 112|10 = 112|" : "| 9 =       112|10 =       112|"), std::string::npos);
    EXPECT_NE(text.find(c.width == 8 ? "|64 -    |" : "|64 -    no key|"), std::string::npos);
    EXPECT_NE(text.find("= shared keys: 112 F1 on buttons 9, 10\n- no key: buttons 64\n"), std::string::npos);
  }
}

TEST(ProgramRun, TheSimulatedUnitTakesTheWholeTable) {
  hosted::Machine machine;  // virtual time
  unit::SimulatedUnit unit;
  std::vector<size_t> progress;
  vrlcfg::ProgramHooks hooks;
  hooks.progress = [&](size_t n) { progress.push_back(n); };
  const ButtonConfig c = Sample();
  const vrlcfg::ProgramOutcome r = vrlcfg::ProgramRun(machine, unit, c, 0, hooks);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.attempts, 1);
  EXPECT_EQ(r.acknowledged, 68u);
  EXPECT_EQ(unit.KeyBounce(), 33);
  for (int b = 1; b <= kButtonCount; ++b) EXPECT_EQ(unit.KeyAt(b), c[b]) << "button " << b;
  ASSERT_EQ(progress.size(), 69u);  // 0, then each of the 68 echoes
  for (size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], i);
  // The keyboard vector and the timer are given back as the programs give them back.
  EXPECT_FALSE(LinkHeld);
}

TEST(ProgramRun, AUnitThatStopsEchoingAtButton30) {
  hosted::Machine machine;
  EchoingLine line(33);  // 0xC2, the bounce, 0xC1, 0x40 and buttons 1..29
  const ButtonConfig c = Sample();
  const uint64_t start = machine.Now();
  const vrlcfg::ProgramOutcome r = vrlcfg::ProgramRun(machine, line, c, 0, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.unanswered, 33u);
  EXPECT_EQ(vrlcfg::ProgramSequence(c)[r.unanswered].what, "the key of button 30");
  EXPECT_EQ(r.acknowledged, 33u);
  EXPECT_EQ(line.sent.size(), 34u) << "nothing after the byte without an echo";
  EXPECT_GE(machine.Now() - start, 2000u * 1000000u);  // the wait ran its 2000 ms
}

TEST(ProgramRun, RetriesStartTheExchangeAgain) {
  hosted::Machine machine;
  EchoingLine line(1);  // only the first 0xC2
  const vrlcfg::ProgramOutcome r = vrlcfg::ProgramRun(machine, line, Sample(), 2, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.attempts, 3);
  EXPECT_EQ(r.unanswered, 0u) << "of the last attempt, whose 0xC2 got no echo";
  EXPECT_EQ(line.sent, (std::vector<uint8_t>{0xC2, 33, 0xC2, 0xC2}));
}

// What came instead of the echo is named; a keyboard's answers (a real PS/2
// port without the unit: 0xFE to a byte it does not know, or 0xFA) say so.
TEST(ProgramRun, TheTimeOutNamesWhatCameInsteadOfTheEcho) {
  const std::string keyboard =
      ", as a keyboard answers a byte it does not know: is a keyboard on this line, not the unit?";
  struct Case {
    const char* farEnd;
    std::vector<uint8_t> answer;
    std::string note;
  } cases[] = {
      {"silent", {}, ""},
      {"a keyboard's resend", {0xFE}, "; the line answered 0xFE instead" + keyboard},
      {"a keyboard that acknowledges anything", {0xFA}, "; the line answered 0xFA instead" + keyboard},
      {"a key typed meanwhile", {0x1E, 0x9E}, "; the line answered 0x1E 0x9E instead"},
      {"a keyboard's resend and a key", {0xFE, 0x1E}, "; the line answered 0xFE 0x1E instead"},
      // Of a flood the first 16 are named.
      {"a flood", std::vector<uint8_t>(40, 0x55),
       "; the line answered 0x55 0x55 0x55 0x55 0x55 0x55 0x55 0x55 0x55 0x55 0x55 0x55 0x55 0x55 0x55 0x55 instead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.farEnd);
    hosted::Machine machine;
    AnsweringLine line(c.answer);
    const vrlcfg::ProgramOutcome r = vrlcfg::ProgramRun(machine, line, Sample(), 0, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.unanswered, 0u);
    EXPECT_EQ(vrlcfg::AnswersNote(r.answers), c.note);
  }
}

TEST(ImportJson, AcceptsTheFormsOfAButton) {
  std::string doc = R"({"bounce": 7, "buttons": {)";
  for (int b = 1; b <= 64; ++b) {
    std::string v = b == 1   ? R"("f1")"
                    : b == 2 ? "200"
                    : b == 3 ? R"({"name": "kp enter"})"
                    : b == 4 ? R"({"key": 0, "name": "UNKNOWN"})"
                             : R"({"key": 31, "name": "A"})";
    doc += (b > 1 ? "," : "") + std::string("\"") + std::to_string(b) + "\": " + v;
  }
  doc += "}}";
  ButtonConfig c = DefaultConfig;
  std::string error;
  ASSERT_TRUE(vrlcfg::ImportJson(doc, c, error)) << error;
  EXPECT_EQ(c[0], 7);
  EXPECT_EQ(c[1], 112);
  EXPECT_EQ(c[2], 200);
  EXPECT_EQ(c[3], 108);
  EXPECT_EQ(c[4], 0);
  EXPECT_EQ(c[64], 31);
}

}  // namespace
