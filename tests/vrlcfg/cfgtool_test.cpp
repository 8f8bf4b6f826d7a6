// vrlcfg's pieces in the test process: key spellings, the grid's layouts, the JSON reading, the
// programming run on a hosted PC in virtual time, and the lint's reading.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "vrlcfg/key_lookup.h"
#include "vrlcfg/script_lint.h"
#include "vrlcfg/settings_check.h"
#include "vrlcfg/settings_json.h"
#include "vrlcfg/settings_view.h"
#include "vrlcfg/shown_text.h"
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

// Case, blanks and underscores make no difference, and a modifier without a side means the left
// key. Plain digits are a key number and not the key's label: "1" is key 1, which "`" also names,
// while "digit 1" is key 2.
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
  // Each says is a part of the message, to be found anywhere in it, so the rest of the wording may
  // change without touching this table.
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
      {"print screen", "no key is named \"print screen\": Print Screen reaches the PC as no key number"},
      {"PrtSc", "Print Screen reaches the PC as no key number"},
      {"scroll lock", "Scroll Lock is key number 125, which the key table names UNKNOWN; nearest: CAPS LOCK"},
      {"xyzzy", "no key is named \"xyzzy\"; no name is near it"},
      {"capslok", "nearest: CAPS LOCK"},
  };
  for (const auto& c : cases) {
    const vrlcfg::KeyLookup k = KeyLookupText(c.text);
    // Number 0 is how a lookup reports that it found no key, so "0" itself has to be refused with
    // the range 1..127.
    EXPECT_EQ(k.number, 0) << c.text;
    EXPECT_NE(k.error.find(c.says), std::string::npos) << c.text << ": " << k.error;
    // The message has to fit on one line of output.
    EXPECT_EQ(k.error.find('\n'), std::string::npos);
  }
}

// Only names near the spelling are offered, nearest first: a long spelling
// far from every name is not answered with whatever names happen to be short.
TEST(KeyLookup, TheNearestNamesAreNearInName) {
  const struct {
    const char* text;
    std::vector<std::string> first;  // the nearest, in order; empty: none at all
  } cases[] = {
      {"print screen", {}},
      {"windows", {}},
      {"shft", {"LEFT SHIFT", "RIGHT SHIFT"}},
      {"entr", {"ENTER"}},
      {"backspae", {"BACK SPACE"}},
      {"F13", {"F1", "F3", "F10"}},
  };
  for (const auto& c : cases) {
    // Up to three names are asked for, as many as the longest expectation in the table.
    const std::vector<std::string> names = vrlcfg::KeyNearestNames(c.text, 3);
    if (c.first.empty()) {
      EXPECT_TRUE(names.empty()) << c.text << ": " << testing::PrintToString(names);
    } else {
      // Further names may follow the expected ones, as only the start of the list is compared.
      // This check comes first because the range built below would otherwise run past the end of a
      // short list.
      ASSERT_GE(names.size(), c.first.size()) << c.text;
      EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + long(c.first.size())), c.first) << c.text;
    }
  }
}

// The file as the configurator reads it against the file as it was written.
TEST(SettingsCheck, NamesTheFirstLineTheConfiguratorReadsOtherwise) {
  std::string saved;  // DefaultConfig as SaveConfig writes it
  for (int b = 1; b <= kButtonCount; ++b) saved += std::to_string(DefaultConfig[b]) + "\r\n";
  saved += "10\r\n";
  // The start of line n is found by stepping over n - 1 line ends. The replaced line keeps its own
  // CR LF, so a text holding a line end itself, such as "83\n84", adds a line.
  auto withLine = [&](size_t n, const std::string& text) {  // line n (1-based) replaced
    size_t at = 0;
    for (size_t i = 1; i < n; ++i) at = saved.find("\r\n", at) + 2;
    return saved.substr(0, at) + text + saved.substr(saved.find("\r\n", at));
  };
  std::string crOnly;
  // Dropping each LF leaves files whose lines end in CR alone.
  for (char c : saved) {
    if (c != '\n') crOnly += c;
  }
  // The stored values named in the messages come from keeping the low bits: 300 - 256 = 44, 65546
  // - 65536 = 10, and -1 becomes 255. A bounce of 128 is ignored for being above 127, while 65546
  // is taken because it has wrapped to 10 by then. The overlong line is 254 blanks and "20", 256
  // characters. The Ctrl-Z literal is split in two so that the 0 after it is not read as part of
  // the hex escape.
  const struct {
    const char* what;
    std::string bytes;
    size_t line;  // 0: read as written
    const char* says;
  } cases[] = {
      {"as SaveConfig writes it", saved, 0, ""},
      {"empty: nothing to lose", "", 0, ""},
      {"the configurator's other forms", withLine(1, "  $53"), 0, ""},
      {"a sign and leading zeros", withLine(2, "+084"), 0, ""},
      {"no line end after the last line", saved.substr(0, saved.size() - 2), 0, ""},
      {"a Ctrl-Z at the end", saved + "\x1a", 0, ""},
      {"blank lines at the end", saved + "\r\n  \r\n", 0, ""},
      {"CR alone ends lines too", crOnly, 0, ""},
      {"LF alone", withLine(1, "83\n84"), 1, "ends in LF alone: the configurator reads it and the line after it"},
      {"LF alone everywhere", "1\n2\n", 1, "as every line of the file does"},
      {"a tab", withLine(4, "\t89"), 4, "is \".89\", not a key number 0..255: the configurator skips it"},
      {"a space after", withLine(4, "89 "), 4, "is \"89 \", not a key number"},
      {"a NUL", withLine(4, std::string("89\0", 3)), 4, "is \"89.\""},
      {"beyond a byte", withLine(6, "300"), 6, "is \"300\", not a key number 0..255 (the configurator stores 44)"},
      {"beyond 16 bits", withLine(6, "65546"), 6, "(the configurator stores 10)"},
      {"below 0", withLine(6, "-1"), 6, "(the configurator stores 255)"},
      {"a key bounce beyond 127", withLine(65, "128"), 65, "not a key bounce 0..127 (the configurator ignores it)"},
      {"a key bounce beyond 16 bits", withLine(65, "65546"), 65, "(the configurator takes 10)"},
      {"256 characters", withLine(7, std::string(254, ' ') + "20"), 7, "is 256 characters long"},
      {"a line after the key bounce", saved + "11\r\n", 66, "after the key bounce on line 65"},
      {"too few lines", saved.substr(0, saved.find("\r\n") + 2), 2, "is missing: the file ends after 1 line(s)"},
      {"a Ctrl-Z inside a line",
       withLine(9,
                "2\x1a"
                "0"),
       9, "holds a Ctrl-Z"},
  };
  for (const auto& c : cases) {
    vrlcfg::SettingsFault fault;
    const bool ok = vrlcfg::SettingsReadAsWritten(c.bytes, fault);
    EXPECT_EQ(ok, c.line == 0) << c.what << ": line " << fault.line << " " << fault.what;
    if (c.line == 0) continue;
    EXPECT_EQ(fault.line, c.line) << c.what;
    EXPECT_NE(fault.what.find(c.says), std::string::npos) << c.what << ": " << fault.what;
    // The lineEnds flag must be set for the two LF cases and for no other fault, which the test
    // tells from the wording expected.
    EXPECT_EQ(fault.lineEnds, std::string(c.says).find("LF alone") != std::string::npos ||
                                  std::string(c.says).find("as every line") != std::string::npos)
        << c.what;
  }
}

TEST(KeyLookup, EveryNameOfTheTableReadsBack) {
  // Going through the whole table means that a key added later is tested without a new case here.
  for (const vrlcfg::NamedKey& k : vrlcfg::KeyNamedKeys()) {
    // The digit keys' names are numbers, which are read as key numbers.
    if (k.name[0] >= '0' && k.name[0] <= '9' && k.name[1] == 0) continue;
    EXPECT_EQ(KeyLookupText(k.name).number, k.number) << k.name;
  }
}

// A unit that echoes the first n bytes of the exchange as the firmware does, then nothing.
class EchoingLine : public line::KeyboardLine {
 public:
  // With n = 33 the first 33 bytes are echoed and the 34th is the first to stay without an answer.
  // A count of 1 answers one byte over the whole life of the object, not one for each attempt.
  explicit EchoingLine(size_t n) : n_(n) {}
  void Send(uint8_t byte, uint64_t now) override {
    sent.push_back(byte);
    // The byte is already counted when this is reached, so sizes 1 and 2, the command and the
    // bounce, get 0xC2 and the later ones 0xC1. Each echo falls due 900000 ns, that is 0.9 ms,
    // after its byte was sent.
    if (sent.size() <= n_) due_.push_back({sent.size() <= 2 ? uint8_t(0xC2) : uint8_t(0xC1), now + 900000});
  }
  // At most one byte is handed out per call, and not before its time. The queue is in order of
  // sending, so looking at the front is enough.
  bool Receive(uint64_t now, uint8_t& byte) override {
    if (due_.empty() || due_.front().second > now) return false;
    byte = due_.front().first;
    due_.pop_front();
    return true;
  }
  // UINT64_MAX says that nothing is on its way, so a caller waiting for the next event has only
  // its own time limit to go by.
  uint64_t NextDue() const override { return due_.empty() ? UINT64_MAX : due_.front().second; }
  std::vector<uint8_t> sent;

 private:
  size_t n_;
  std::deque<std::pair<uint8_t, uint64_t>> due_;
};

// A far end that answers every byte with the same bytes, a wire time apart.
class AnsweringLine : public line::KeyboardLine {
 public:
  // An empty answer makes a silent line.
  explicit AnsweringLine(std::vector<uint8_t> answer) : answer_(std::move(answer)) {}
  void Send(uint8_t, uint64_t now) override {
    // The time is advanced before each byte is queued, so the first falls due 900000 ns after the
    // send and the second at 1800000. A byte sent before these have gone out queues its own
    // answers behind them.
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

// The buttons get 41 to 104, each a different number, so a key that lands on the wrong button
// shows up. Button 12 is the exception with 0, which is no key, and must be programmed like the
// others.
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
  // The texts are chosen for the layout: a long name on button 1, a single word that is too long
  // for a narrow cell on button 2, one key shared by buttons 9 and 10, and a button without a key.
  config[1] = KeyLookupText("NUM MULTIPLICATION SIGN").number;
  config[2] = KeyLookupText("apostrophe").number;
  config[9] = config[10] = 112;
  config[64] = 0;
  // A 0 here would mean that the lookup did not know the name, and the grid would then be tested
  // without it.
  ASSERT_NE(config[1], 0);
  // The wide grid is 8 * (14 + 1) + 1 = 121 characters, so 121 columns are just enough, and 120
  // already call for the narrow one of 8 * (8 + 1) + 1 = 73. An empty second leaves the cell of
  // button 2 unchecked.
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
      // The limit holds for the lines below the grid too, and without a limit from the terminal
      // they still stay within 121.
      EXPECT_LE(line.size(), std::min<size_t>(c.columns, 121)) << line;
    }
    EXPECT_EQ(FirstCell(lines, c.first.size(), c.width), c.first) << text;
    if (!c.second.empty()) {
      std::vector<std::string> second;
      // The second cell starts after the border, the first cell and the border between them, at 2
      // + width. A row is as high as its tallest cell, so the shorter name is filled up with blank
      // lines.
      for (size_t i = 0; i < c.second.size(); ++i) second.push_back(lines.at(2 + i).substr(2 + c.width, c.width));
      EXPECT_EQ(second, c.second) << text;
    }
    // The narrow cell has no room for the padding before the number, but the "=" of a shared key
    // and the "-" of a missing one must appear in both layouts.
    EXPECT_NE(text.find(c.width == 8 ? "| 9 = 112|10 = 112|" : "| 9 =       112|10 =       112|"), std::string::npos);
    EXPECT_NE(text.find(c.width == 8 ? "|64 -    |" : "|64 -    no key|"), std::string::npos);
    EXPECT_NE(text.find("= shared keys: 112 F1 on buttons 9, 10\n- no key: buttons 64\n"), std::string::npos);
  }
}

TEST(ProgramRun, TheSimulatedUnitTakesTheWholeTable) {
  // Time passes only in the machine, so the waits of the exchange do not hold up the test.
  hosted::Machine machine;  // virtual time
  unit::SimulatedUnit unit;
  std::vector<size_t> progress;
  vrlcfg::ProgramHooks hooks;
  hooks.progress = [&](size_t n) { progress.push_back(n); };
  const ButtonConfig c = Sample();
  // The 0 is the number of retries, so there is one attempt in all.
  const vrlcfg::ProgramOutcome r = vrlcfg::ProgramRun(machine, unit, c, 0, hooks);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.attempts, 1);
  // 68 is the bounce command and its value, the table command and its count, and the 64 keys.
  EXPECT_EQ(r.acknowledged, 68u);
  EXPECT_EQ(unit.KeyBounce(), 33);
  for (int b = 1; b <= kButtonCount; ++b) EXPECT_EQ(unit.KeyAt(b), c[b]) << "button " << b;
  ASSERT_EQ(progress.size(), 69u);  // 0, then each of the 68 echoes
  // The hook must report every count once and in order, starting with 0 before the first echo.
  for (size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], i);
  // The keyboard vector and the timer are given back as the programs give them back.
  EXPECT_FALSE(LinkHeld);
}

TEST(ProgramRun, AUnitThatStopsEchoingAtButton30) {
  hosted::Machine machine;
  // 4 bytes come before the keys and 29 keys follow, 33 echoes in all.
  EchoingLine line(33);  // 0xC2, the bounce, 0xC1, 0x40 and buttons 1..29
  const ButtonConfig c = Sample();
  const uint64_t start = machine.Now();
  const vrlcfg::ProgramOutcome r = vrlcfg::ProgramRun(machine, line, c, 0, {});
  EXPECT_FALSE(r.ok);
  // The index counts from 0, so with bytes 0 to 32 echoed the one left waiting is 33. The sequence
  // has the key of button 1 at index 4, and so that of button 30 at 33.
  EXPECT_EQ(r.unanswered, 33u);
  EXPECT_EQ(vrlcfg::ProgramSequence(c)[r.unanswered].what, "the key of button 30");
  EXPECT_EQ(r.acknowledged, 33u);
  // The 33 echoed bytes and the one that got no answer make 34.
  EXPECT_EQ(line.sent.size(), 34u) << "nothing after the byte without an echo";
  EXPECT_GE(machine.Now() - start, 2000u * 1000000u);  // the wait ran its 2000 ms
}

TEST(ProgramRun, RetriesStartTheExchangeAgain) {
  hosted::Machine machine;
  EchoingLine line(1);  // only the first 0xC2
  // Two retries after the first attempt make three attempts.
  const vrlcfg::ProgramOutcome r = vrlcfg::ProgramRun(machine, line, Sample(), 2, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.attempts, 3);
  EXPECT_EQ(r.unanswered, 0u) << "of the last attempt, whose 0xC2 got no echo";
  // The first attempt gets its echo for 0xC2 and stops at the 33. The second and third begin again
  // with 0xC2, get nothing and stop there, so the 33 is not sent a second time.
  EXPECT_EQ(line.sent, (std::vector<uint8_t>{0xC2, 33, 0xC2, 0xC2}));
}

// What came instead of the echo is named; a keyboard's answers (a real PS/2
// port without the unit: 0xFE to a byte it does not know, or 0xFA) say so.
TEST(ProgramRun, TheTimeOutNamesWhatCameInsteadOfTheEcho) {
  // This hint belongs to an answer that is a single 0xFE or 0xFA. With a key code behind the 0xFE
  // it is left out, and only the bytes are named.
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
    // The line sends its answer once for each byte it gets. The run stops at its first byte for
    // want of an echo, so the answer arrives only once.
    AnsweringLine line(c.answer);
    const vrlcfg::ProgramOutcome r = vrlcfg::ProgramRun(machine, line, Sample(), 0, {});
    EXPECT_FALSE(r.ok);
    // Bytes that are not the echo must not count as one, whatever they are.
    EXPECT_EQ(r.unanswered, 0u);
    EXPECT_EQ(vrlcfg::AnswersNote(r.answers), c.note);
  }
}

TEST(ImportJson, AcceptsTheFormsOfAButton) {
  std::string doc = R"({"bounce": 7, "buttons": {)";
  for (int b = 1; b <= 64; ++b) {
    // Buttons 1 to 4 take one form each: a name alone, a number alone, an object with only a name,
    // and key 0 with the name UNKNOWN. The others have both the key and its name, which agree: 31
    // is A.
    std::string v = b == 1   ? R"("f1")"
                    : b == 2 ? "200"
                    : b == 3 ? R"({"name": "kp enter"})"
                    : b == 4 ? R"({"key": 0, "name": "UNKNOWN"})"
                             : R"({"key": 31, "name": "A"})";
    // The comma goes in front of each entry but the first, so none is left before the closing
    // brace.
    doc += (b > 1 ? "," : "") + std::string("\"") + std::to_string(b) + "\": " + v;
  }
  doc += "}}";
  ButtonConfig c = DefaultConfig;
  std::string error;
  ASSERT_TRUE(vrlcfg::ImportJson(doc, c, error)) << error;
  // Element 0 of the configuration holds the key bounce, and the buttons start at 1.
  EXPECT_EQ(c[0], 7);
  EXPECT_EQ(c[1], 112);
  // 200 is taken as it stands, although a lookup by text accepts only 1 to 127.
  EXPECT_EQ(c[2], 200);
  EXPECT_EQ(c[3], 108);
  EXPECT_EQ(c[4], 0);
  EXPECT_EQ(c[64], 31);
}

TEST(ShownText, ANamedTextStaysOnOneShortLine) {
  const std::string forty(40, 'x');
  std::string fortyLineEnds;
  for (int i = 0; i < 40; ++i) fortyLineEnds += "\\n";
  // The limit of 40 counts bytes of the text, not what is printed: 40 line ends are printed as 80
  // characters. A cut never splits a character, so 39 letters followed by a two-byte one, 41
  // bytes, are shown as the 39 letters. The three dots stand outside the quotes, which keeps them
  // apart from dots in the text.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"shft", R"("shft")"},
      {"left control", R"("left control")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\x1B[2J", R"("\u001b[2J")"},  // a terminal's escape shown, not obeyed
      {std::string("\x7F\xC2\x9B") + "2J\xC2\xA0",
       std::string(R"("\u007f\u009b2J)") + "\xC2\xA0\""},  // DEL, C1 CSI; U+00A0 kept
      {R"(say "hi" \o/)", R"("say \"hi\" \\o/")"},
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},                             // UTF-8 as it is
      {std::string("a\xFF") + "b", std::string("\"a\xEF\xBF\xBD") + "b\""},       // a byte that is none: U+FFFD
      {forty, '"' + forty + '"'},                                                 // 40 bytes: whole
      {forty + "y", '"' + forty + "\"..."},                                       // one more: cut
      {std::string(39, 'x') + "\xC3\xA9", '"' + std::string(39, 'x') + "\"..."},  // not inside a character
      {std::string(1000000, '\n'), '"' + fortyLineEnds + "\"..."},                // 40 bytes shown, each escaped
  };
  // Only the start of the text goes into a failure message, since one of the cases is a million
  // bytes long.
  for (const auto& c : cases) EXPECT_EQ(vrlcfg::ShownText(c.text), c.shown) << c.text.substr(0, 60);
  // ShownCut takes the limit from its caller and adds no quotes. A text exactly as long as the
  // limit, like the 7 bytes below, is left whole and gets no dots.
  EXPECT_EQ(vrlcfg::ShownCut("[1,2,3]", 4), "[1,2...");
  EXPECT_EQ(vrlcfg::ShownCut("[1,2,3]", 7), "[1,2,3]");
}

}  // namespace
