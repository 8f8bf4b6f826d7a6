// The settings file on the fake platform: files in memory, DOS rename rules,
// and read and write failures placed exactly where a case wants them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "configurator/config.h"
#include "tests/fuzz/fake_pc.h"

namespace {

using Changes = std::vector<std::pair<int, int>>;   // index, value; index 0 is the key bounce

ButtonConfig With(const Changes& changes) {
  ButtonConfig c = DefaultConfig;
  for (auto [index, value] : changes) c[index] = uint8_t(value);
  return c;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

// n lines holding first, first+1, ...
std::string Counting(int n, int first) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back(std::to_string(first + i));
  return Lines(lines);
}

class FakeFiles : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  void Put(const std::string& name, const std::string& text) {
    fake::Current().files[name].assign(text.begin(), text.end());
  }
  bool Exists(const std::string& name) { return fake::Current().files.count(name) != 0; }
  std::string Text(const std::string& name) {
    const auto& f = fake::Current().files.at(name);
    return std::string(f.begin(), f.end());
  }
};

struct LoadCase {
  const char* name;
  std::string file;
  Changes expected;   // against DefaultConfig
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadConfigCases : public FakeFiles, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadConfigCases, GivesRecord) {
  Put("VRLGUI.CFG", GetParam().file);
  ButtonConfig config = DefaultConfig;
  EXPECT_TRUE(LoadConfig(config, ConfigFileName));
  EXPECT_EQ(config, With(GetParam().expected));
}

const std::string k64Ones = Counting(64, 1);   // buttons 1..64 := 1..64

INSTANTIATE_TEST_SUITE_P(
    LineRule, LoadConfigCases,
    ::testing::Values(
        LoadCase{"EmptyFile", "", {}},
        LoadCase{"LfOnlyIsOneInvalidLine", "1\n2\n3\n", {}},
        LoadCase{"CrAloneEndsLines", "1\r2\r3", {{1, 1}, {2, 2}, {3, 3}}},
        LoadCase{"LastLineWithoutCr", "7\r\n8", {{1, 7}, {2, 8}}},
        LoadCase{"LfAfterCrCrIsLineEnd", "1\r\r\n2\r\n", {{1, 1}, {2, 2}}},
        LoadCase{"LfBeforeCrBelongsToLine", "1\n\r2\r\n", {{1, 2}}},
        LoadCase{"CtrlZInsideLine", "7\r\n12\x1A" "34\r\n5\r\n", {{1, 7}, {2, 12}}},
        LoadCase{"CtrlZAtStart", "\x1A" "5\r\n", {}},
        LoadCase{"SpacesThenTwelveThenJunkFrom256",
                 std::string(253, ' ') + "12" + std::string(100, 'x') + "\r\n9\r\n", {{1, 12}, {2, 9}}},
        LoadCase{"RestOfLongLineSkippedAndNotALine",
                 std::string(254, ' ') + "7" + "8\r\n3\r\n", {{1, 7}, {2, 3}}},
        LoadCase{"LongInvalidLineCountsOnce", std::string(300, 'x') + "\r\n4\r\n", {{1, 4}}},
        LoadCase{"BlankAndWordLinesNotCounted", "5\r\n\r\nhello\r\n   \r\n6\r\n", {{1, 5}, {2, 6}}},
        LoadCase{"TenValidLines", Counting(10, 101),
                 {{1, 101}, {2, 102}, {3, 103}, {4, 104}, {5, 105}, {6, 106}, {7, 107}, {8, 108}, {9, 109}, {10, 110}}},
        LoadCase{"SixtyFourLinesLeaveBounce", Counting(64, 1),
                 [] { Changes c; for (int b = 1; b <= 64; ++b) c.push_back({b, b}); return c; }()},
        LoadCase{"ButtonLineTakesLow8Bits", Lines({"300", "-1", "65546", "0", "256"}),
                 {{1, 44}, {2, 255}, {3, 10}, {4, 0}, {5, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines after the 64th: buttons stay at 1..64, only the key bounce moves.
TEST_F(FakeFiles, BounceLinesLastValidInRangeWins) {
  const struct {
    std::vector<std::string> after64;
    int bounce;
  } cases[] = {
      {{"20", "200"}, 20}, {{"20", "30"}, 30}, {{"30", "-1"}, 30}, {{"30", "65546"}, 10},
      {{"127", "128", "-32768"}, 127}, {{"0", "$80"}, 0}, {{"$7F"}, 127}, {{"50", "$FFFF0005"}, 5},
  };
  for (const auto& c : cases) {
    Put("B.CFG", k64Ones + Lines(c.after64));
    ButtonConfig config = DefaultConfig;
    ASSERT_TRUE(LoadConfig(config, "B.CFG"));
    EXPECT_EQ(config[kKeyBounce], c.bounce) << c.after64.back();
    EXPECT_EQ(config[64], 64);
  }
}

// One line alone in the file: valid lines set button 1, invalid ones leave it.
TEST_F(FakeFiles, NumberRulesOfOneLine) {
  const struct {
    const char* line;
    int button1;   // -1: the line is invalid
  } cases[] = {
      {"  42", 42}, {"+42", 42}, {"$2A", 42}, {"$2a", 42}, {"+$2A", 42}, {"00042", 42},
      {"-0", 0}, {"-$1", 255}, {"$FFFFFFFF", 255}, {"$000000001", 1}, {"$0", 0},
      {"2147483647", 255}, {"-2147483648", 0}, {"$80000000", 0}, {"-$80000000", 0},
      {"0000000000002147483647", 255}, {"65535", 255}, {"65791", 255},
      {"42 ", -1}, {"4 2", -1}, {"0x2A", -1}, {"\t42", -1}, {"-", -1}, {"+", -1},
      {"$", -1}, {"-$", -1}, {"", -1}, {"    ", -1}, {"+-1", -1}, {"--1", -1},
      {"- 1", -1}, {"$-1", -1}, {"$ 1", -1}, {"1.0", -1}, {"2147483648", -1},
      {"-2147483649", -1}, {"$100000000", -1}, {"$G", -1}, {"4294967296", -1}, {"42\n", -1},
  };
  for (const auto& c : cases) {
    Put("L.CFG", std::string(c.line) + "\r\n");
    ButtonConfig config = DefaultConfig;
    config[1] = 77;
    ASSERT_TRUE(LoadConfig(config, "L.CFG")) << c.line;
    EXPECT_EQ(config[1], c.button1 < 0 ? 77 : c.button1) << '"' << c.line << '"';
    EXPECT_EQ(config[2], DefaultConfig[2]) << c.line;
  }
}

TEST_F(FakeFiles, MissingFileLeavesRecordAndFails) {
  ButtonConfig config = DefaultConfig;
  EXPECT_FALSE(LoadConfig(config, ConfigFileName));
  EXPECT_EQ(config, DefaultConfig);
}

TEST_F(FakeFiles, ReadErrorEndsTextAndFailsKeepingWhatWasApplied) {
  const struct {
    int32_t failRead;
    Changes expected;
  } cases[] = {{0, {}}, {1, {{1, 11}}}, {2, {{1, 11}, {2, 22}}}};
  for (const auto& c : cases) {
    fake::Reset();
    Put("R.CFG", "11\r\n22\r\n33\r\n");
    fake::Current().faults.readChunk = 4;   // one line a read
    fake::Current().faults.failRead = c.failRead;
    ButtonConfig config = DefaultConfig;
    EXPECT_FALSE(LoadConfig(config, "R.CFG")) << c.failRead;
    EXPECT_EQ(config, With(c.expected)) << c.failRead;
  }
}

TEST_F(FakeFiles, ReadsAcrossShortReads) {
  Put("S.CFG", "  123\r\n$7b\r\n+123\r\n");
  fake::Current().faults.readChunk = 1;
  ButtonConfig config = DefaultConfig;
  EXPECT_TRUE(LoadConfig(config, "S.CFG"));
  EXPECT_EQ(config, With({{1, 123}, {2, 123}, {3, 123}}));
}

// ---- SaveConfig ----

std::string DefaultText() {
  std::string text;
  for (int b = 1; b <= 64; ++b) text += std::to_string(DefaultConfig[b]) + "\r\n";
  return text + "10\r\n";
}

TEST_F(FakeFiles, SaveDefaultGives256Bytes) {
  ASSERT_TRUE(SaveConfig(DefaultConfig, ConfigFileName));
  const std::string text = Text("VRLGUI.CFG");
  EXPECT_EQ(text.size(), 256u);
  EXPECT_EQ(text.substr(0, 8), "83\r\n84\r\n");
  EXPECT_EQ(text.substr(248), "96\r\n10\r\n");
  EXPECT_EQ(text, DefaultText());
  EXPECT_FALSE(Exists("VRLGUI.$$$"));
}

TEST_F(FakeFiles, SaveWritesUnsignedDecimal) {
  ButtonConfig config = With({{1, 0}, {2, 255}, {3, 100}, {0, 127}});
  ASSERT_TRUE(SaveConfig(config, "U.CFG"));
  const std::string text = Text("U.CFG");
  EXPECT_EQ(text.substr(0, 13), "0\r\n255\r\n100\r\n");
  EXPECT_EQ(text.substr(text.size() - 5), "127\r\n");
}

TEST_F(FakeFiles, SaveThenLoadGivesSameRecord) {
  ButtonConfig config;
  for (int i = 0; i <= 64; ++i) config[i] = uint8_t(i * 37 + 11);
  config[kKeyBounce] = 0;
  ASSERT_TRUE(SaveConfig(config, "T.CFG"));
  ButtonConfig back = DefaultConfig;
  ASSERT_TRUE(LoadConfig(back, "T.CFG"));
  EXPECT_EQ(back, config);
}

// A rename onto an existing file fails on DOS and replaces it on POSIX: the
// save must come out the same on both.
TEST_F(FakeFiles, SaveReplacesExistingFileWhateverRenameDoes) {
  for (bool renameReplaces : {false, true}) {
    fake::Reset();
    fake::Current().faults.renameReplaces = renameReplaces;
    Put("VRLGUI.CFG", "old contents that are longer than the new text would be, surely not; " +
                          std::string(400, 'x'));
    Put("VRLGUI.$$$", "left over from an earlier run");
    ASSERT_TRUE(SaveConfig(DefaultConfig, ConfigFileName)) << renameReplaces;
    EXPECT_EQ(Text("VRLGUI.CFG"), DefaultText()) << renameReplaces;
    EXPECT_FALSE(Exists("VRLGUI.$$$")) << renameReplaces;
  }
}

TEST_F(FakeFiles, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
  Put("VRLGUI.CFG", "5\r\n");
  fake::Current().faults.failWrite = 0;
  EXPECT_FALSE(SaveConfig(DefaultConfig, ConfigFileName));
  EXPECT_EQ(Text("VRLGUI.CFG"), "5\r\n");
  EXPECT_FALSE(Exists("VRLGUI.$$$"));
}

TEST_F(FakeFiles, FailedCreateWritesNothing) {
  EXPECT_FALSE(SaveConfig(DefaultConfig, ""));
  EXPECT_TRUE(fake::Current().files.empty());
}

TEST(ConfigTempName, ReplacesExtensionOfLastComponent) {
  const struct {
    const char* target;
    const char* temp;   // null: no temporary name
  } cases[] = {
      {"VRLGUI.CFG", "VRLGUI.$$$"},
      {"SETTINGS", "SETTINGS.$$$"},
      {"A.B.C", "A.B.$$$"},
      {"DIR.X\\FILE", "DIR.X\\FILE.$$$"},
      {"dir.x/file", "dir.x/file.$$$"},
      {"C:VRLGUI.CFG", "C:VRLGUI.$$$"},
      {"OLD.$$$", "OLD.$$_"},
      {"NAME.", "NAME.$$$"},
  };
  for (const auto& c : cases) {
    Str temp;
    ASSERT_TRUE(ConfigTempName(StrFrom(c.target), temp)) << c.target;
    EXPECT_EQ(std::string(temp.chars, temp.length), c.temp);
  }
  Str temp;
  EXPECT_TRUE(ConfigTempName(StrFrom(std::string(75, 'n').c_str()), temp));
  EXPECT_FALSE(ConfigTempName(StrFrom(std::string(76, 'n').c_str()), temp));
}

// ---- AdjustBounce ----

TEST(AdjustBounce, StepsWithinRange) {
  const struct {
    uint8_t start;
    int16_t delta;
    bool changedBefore;
    uint8_t bounce;
    bool result;
  } cases[] = {
      {0, -1, false, 0, false},    {0, -10, false, 0, false},   {127, 1, false, 127, false},
      {127, 10, false, 127, false}, {0, -1, true, 0, false},    {5, -10, false, 0, true},
      {120, 10, false, 127, true}, {10, 1, false, 11, true},    {10, -1, false, 9, true},
      {10, -10, false, 0, true},   {126, 1, false, 127, true},  {10, 32767, false, 0, true},
      {10, -32768, false, 0, true}, {0, 127, false, 127, true}, {0, 128, false, 127, true},
  };
  for (const auto& c : cases) {
    CurrentConfig = DefaultConfig;
    CurrentConfig[kKeyBounce] = c.start;
    ConfigChanged = c.changedBefore;
    EXPECT_EQ(AdjustBounce(c.delta), c.result) << int(c.start) << " " << c.delta;
    EXPECT_EQ(CurrentConfig[kKeyBounce], c.bounce) << int(c.start) << " " << c.delta;
    EXPECT_EQ(ConfigChanged, c.changedBefore || c.result) << int(c.start) << " " << c.delta;
    CurrentConfig[kKeyBounce] = DefaultConfig[kKeyBounce];
    EXPECT_EQ(CurrentConfig, DefaultConfig) << "only the key bounce moves";
  }
  CurrentConfig = DefaultConfig;
  ConfigChanged = false;
}

}  // namespace
