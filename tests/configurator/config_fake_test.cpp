// The settings file on the fake platform: files in memory under DOS's rules
// (a rename never replaces), and failures placed exactly where a case wants
// them. The cases every platform shares are in config_cases_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "configurator/config.h"
#include "tests/configurator/settings_platform.h"
#include "tests/support/fake_pc.h"

namespace testconfig {
namespace {

// Checks the settings code over files in memory, kept with the call log and the fault settings in
// the one state behind fake::Get(). FakePlatform offers that state to the shared cases through
// MakePlatform, while the FakeFiles tests set it up directly. Reset gives an empty start; Restart
// goes before and after a watched save and must keep the files while the call count begins again.
// The AdjustBounce test uses no files: it works on the globals CurrentConfig and ConfigChanged and
// puts them back at its end.
class FakePlatform : public Platform {
 public:
  FakePlatform() { fake::Reset(); }
  void Clear() override { fake::Reset(); }
  // Writes straight into the table, so preparing files adds nothing to the logged calls.
  void Put(const std::string& name, const std::string& text) override { fake::Get().files[name].bytes = text; }
  // A missing file reads as empty text; Names is what tells it from an empty file.
  std::string Text(const std::string& name) override {
    auto it = fake::Get().files.find(name);
    return it == fake::Get().files.end() ? std::string() : it->second.bytes;
  }
  std::vector<std::string> Names() override {
    std::vector<std::string> names;
    // Names keep the table's order, with no sorting here; the shared cases expect VRLGUI.$$$ ahead
    // of VRLGUI.$$B.
    for (const auto& [name, file] : fake::Get().files) names.push_back(name);
    return names;
  }
  int SaveCalls(const ButtonConfig& config, const char* name) override {
    fake::Restart();
    SaveConfig(config, name);
    // Read before the second Restart begins a new log. Valid numbers for failCall and
    // stopAfterCall run from 0 to one less than this.
    const int calls = int(fake::Get().fileCalls.size());
    fake::Restart();
    return calls;
  }
  bool SaveFailing(const ButtonConfig& config, const char* name, int call) override {
    fake::Restart();
    fake::Get().failCall = call;
    const bool saved = SaveConfig(config, name);
    // Takes the fault away again, so that the load and save which follow in ExpectFound run
    // undisturbed.
    fake::Restart();
    return saved;
  }
  void SaveStopped(const ButtonConfig& config, const char* name, int call) override {
    fake::Restart();
    fake::Get().stopAfterCall = call;
    // The stop arrives as an exception out of a file call, which abandons SaveConfig midway and
    // leaves the files as they were at that moment. Getting past the call means the save had too
    // few calls to reach the stop.
    try {
      SaveConfig(config, name);
      ADD_FAILURE() << "the save was not stopped after call " << call;
    } catch (const fake::Stopped&) {
    }
    fake::Restart();
  }
};

}  // namespace

// A program can link only one definition of this function, which is how the shared cases get their
// platform without naming it.
std::unique_ptr<Platform> MakePlatform() { return std::make_unique<FakePlatform>(); }

}  // namespace testconfig

namespace {

using testconfig::Changes;
using testconfig::Counting;
using testconfig::Lines;
using testconfig::With;

class FakeFiles : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  void Put(const std::string& name, const std::string& text) { fake::Get().files[name].bytes = text; }
  bool Exists(const std::string& name) { return fake::Get().files.count(name) != 0; }
  // Throws std::out_of_range for a missing file, unlike FakePlatform::Text, so a lost file cannot
  // pass as an empty one.
  std::string Text(const std::string& name) { return fake::Get().files.at(name).bytes; }
};

const std::string k64Ones = Counting(64, 1);  // buttons 1..64 := 1..64

// Lines after the 64th: buttons stay at 1..64, only the key bounce moves.
TEST_F(FakeFiles, BounceLinesLastValidInRangeWins) {
  // The bounce takes the low 16 bits as a signed number and accepts only 0 to 127. So 65546 -
  // 65536 = 10 counts and $FFFF0005 gives 5, while 200, -1 and $80 (128) are passed over and the
  // earlier value stays.
  const struct {
    std::vector<std::string> after64;
    int bounce;
  } cases[] = {
      {{"20", "200"}, 20},
      {{"20", "30"}, 30},
      {{"30", "-1"}, 30},
      {{"30", "65546"}, 10},
      {{"127", "128", "-32768"}, 127},
      {{"0", "$80"}, 0},
      {{"$7F"}, 127},
      {{"50", "$FFFF0005"}, 5},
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
  // A valid line is spaces, at most one sign, an optional $ and digits, with nothing after them.
  // Decimal must fit 32 signed bits and hex 32 bits, leading zeros aside; the button then gets the
  // low 8 bits, so 65791 = 256 * 256 + 255 gives 255 and -$1 gives 255.
  const struct {
    const char* line;
    int button1;  // -1: the line is invalid
  } cases[] = {
      {"  42", 42},       {"+42", 42},       {"$2A", 42},        {"$2a", 42},
      {"+$2A", 42},       {"00042", 42},     {"-0", 0},          {"-$1", 255},
      {"$FFFFFFFF", 255}, {"$000000001", 1}, {"$0", 0},          {"2147483647", 255},
      {"-2147483648", 0}, {"$80000000", 0},  {"-$80000000", 0},  {"0000000000002147483647", 255},
      {"65535", 255},     {"65791", 255},    {"42 ", -1},        {"4 2", -1},
      {"0x2A", -1},       {"\t42", -1},      {"-", -1},          {"+", -1},
      {"$", -1},          {"-$", -1},        {"", -1},           {"    ", -1},
      {"+-1", -1},        {"--1", -1},       {"- 1", -1},        {"$-1", -1},
      {"$ 1", -1},        {"1.0", -1},       {"2147483648", -1}, {"-2147483649", -1},
      {"$100000000", -1}, {"$G", -1},        {"4294967296", -1}, {"42\n", -1},
  };
  for (const auto& c : cases) {
    Put("L.CFG", std::string(c.line) + "\r\n");
    ButtonConfig config = DefaultConfig;
    // No valid row expects 77, so finding it afterwards proves the line was ignored.
    config[1] = 77;
    ASSERT_TRUE(LoadConfig(config, "L.CFG")) << c.line;
    EXPECT_EQ(config[1], c.button1 < 0 ? 77 : c.button1) << '"' << c.line << '"';
    EXPECT_EQ(config[2], DefaultConfig[2]) << c.line;
  }
}

TEST_F(FakeFiles, ReadErrorEndsTextAndFailsKeepingWhatWasApplied) {
  const struct {
    int32_t failRead;
    Changes expected;
  } cases[] = {{0, {}}, {1, {{1, 11}}}, {2, {{1, 11}, {2, 22}}}};
  for (const auto& c : cases) {
    // The read settings live in the shared state and would carry over into the next case.
    fake::Reset();
    Put("R.CFG", "11\r\n22\r\n33\r\n");
    fake::Get().readChunk = 4;  // one line a read
    // Reads count from 0: with 1, the first read delivers "11\r\n" and button 1 is set, then the
    // second fails and 22 never arrives.
    fake::Get().failRead = c.failRead;
    ButtonConfig config = DefaultConfig;
    EXPECT_FALSE(LoadConfig(config, "R.CFG")) << c.failRead;
    EXPECT_EQ(config, With(c.expected)) << c.failRead;
  }
}

TEST_F(FakeFiles, ReadsAcrossShortReads) {
  Put("S.CFG", "  123\r\n$7b\r\n+123\r\n");
  // With one byte a read, CR and LF come apart and numbers are split, so the line state has to
  // survive from read to read. $7b is 7 * 16 + 11 = 123.
  fake::Get().readChunk = 1;
  ButtonConfig config = DefaultConfig;
  EXPECT_TRUE(LoadConfig(config, "S.CFG"));
  EXPECT_EQ(config, With({{1, 123}, {2, 123}, {3, 123}}));
}

TEST_F(FakeFiles, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
  Put("VRLGUI.CFG", "5\r\n");
  fake::Get().failWrite = 0;
  EXPECT_FALSE(SaveConfig(DefaultConfig, ConfigFileName));
  EXPECT_EQ(Text("VRLGUI.CFG"), "5\r\n");
  EXPECT_FALSE(Exists("VRLGUI.$$$"));
}

TEST_F(FakeFiles, FailedCreateWritesNothing) {
  EXPECT_FALSE(SaveConfig(DefaultConfig, ""));
  EXPECT_TRUE(fake::Get().files.empty());
}

// A save that stops at the DOS rename rule's second step holds the old file
// under the backup name until the new one has the target's.
TEST_F(FakeFiles, SaveOverExistingFileStepsThroughTheBackupName) {
  Put("VRLGUI.CFG", "5\r\n");
  fake::Restart();
  ASSERT_TRUE(SaveConfig(DefaultConfig, ConfigFileName));
  std::vector<std::string> names;  // the calls on names, not on handles
  for (const auto& call : fake::Get().fileCalls) {
    for (const char* kind : {"rename", "delete", "create"}) {
      // True when the call starts with the kind, so "create" also picks up "create-new"; writes
      // and closes drop out.
      if (call.rfind(kind, 0) == 0) names.push_back(call);
    }
  }
  // The leading delete clears a stale temporary that would block create-new. The old file moves
  // aside only after the direct rename is refused, and its backup goes last, once the new file has
  // the name, so a whole copy exists at each step.
  EXPECT_EQ(names, (std::vector<std::string>{"delete VRLGUI.$$$", "create-new VRLGUI.$$$",
                                             "rename VRLGUI.$$$ VRLGUI.CFG",  // refused: the name is taken
                                             "rename VRLGUI.CFG VRLGUI.$$B", "rename VRLGUI.$$$ VRLGUI.CFG",
                                             "delete VRLGUI.$$B"}));
}

TEST(ConfigTempName, ReplacesExtensionOfLastComponent) {
  // Only a dot after the last slash or backslash starts an extension, so DIR.X\FILE gains one
  // instead of losing ".X\FILE". A target already ending in .$$$ or .$$B gets another ending for
  // the name that would clash, so target, temporary and backup always differ in these rows.
  const struct {
    const char* target;
    const char* temp;
    const char* backup;
  } cases[] = {
      {"VRLGUI.CFG", "VRLGUI.$$$", "VRLGUI.$$B"},
      {"SETTINGS", "SETTINGS.$$$", "SETTINGS.$$B"},
      {"A.B.C", "A.B.$$$", "A.B.$$B"},
      {"DIR.X\\FILE", "DIR.X\\FILE.$$$", "DIR.X\\FILE.$$B"},
      {"dir.x/file", "dir.x/file.$$$", "dir.x/file.$$B"},
      {"C:VRLGUI.CFG", "C:VRLGUI.$$$", "C:VRLGUI.$$B"},
      {"OLD.$$$", "OLD.$$_", "OLD.$$B"},
      {"OLD.$$B", "OLD.$$$", "OLD.$B_"},
      {"NAME.", "NAME.$$$", "NAME.$$B"},
  };
  for (const auto& c : cases) {
    Str temp, backup;
    ASSERT_TRUE(ConfigTempName(StrFrom(c.target), temp)) << c.target;
    ASSERT_TRUE(ConfigBackupName(StrFrom(c.target), backup)) << c.target;
    EXPECT_EQ(std::string(temp.chars, temp.length), c.temp);
    EXPECT_EQ(std::string(backup.chars, backup.length), c.backup);
  }
  Str temp;
  // The ending adds four characters: 75 + 4 = 79 still fits, 76 + 4 = 80 is refused.
  EXPECT_TRUE(ConfigTempName(StrFrom(std::string(75, 'n').c_str()), temp));
  EXPECT_FALSE(ConfigTempName(StrFrom(std::string(76, 'n').c_str()), temp));
  EXPECT_FALSE(ConfigBackupName(StrFrom(std::string(76, 'n').c_str()), temp));
}

// ---- AdjustBounce ----

TEST(AdjustBounce, StepsWithinRange) {
  // The sum is held to 0 to 127, and the result tells whether the bounce moved: 120 + 10 gives 127
  // and true, 127 + 1 stays and gives false. The sum wraps at 16 bits first: 10 + 32767 becomes
  // -32759 and ends at 0, not 127.
  const struct {
    uint8_t start;
    int16_t delta;
    bool changedBefore;
    uint8_t bounce;
    bool result;
  } cases[] = {
      {0, -1, false, 0, false},     {0, -10, false, 0, false},  {127, 1, false, 127, false},
      {127, 10, false, 127, false}, {0, -1, true, 0, false},    {5, -10, false, 0, true},
      {120, 10, false, 127, true},  {10, 1, false, 11, true},   {10, -1, false, 9, true},
      {10, -10, false, 0, true},    {126, 1, false, 127, true}, {10, 32767, false, 0, true},
      {10, -32768, false, 0, true}, {0, 127, false, 127, true}, {0, 128, false, 127, true},
  };
  for (const auto& c : cases) {
    CurrentConfig = DefaultConfig;
    CurrentConfig[kKeyBounce] = c.start;
    ConfigChanged = c.changedBefore;
    EXPECT_EQ(AdjustBounce(c.delta), c.result) << int(c.start) << " " << c.delta;
    EXPECT_EQ(CurrentConfig[kKeyBounce], c.bounce) << int(c.start) << " " << c.delta;
    // The flag is only ever raised: a step that moves nothing leaves an earlier true standing.
    EXPECT_EQ(ConfigChanged, c.changedBefore || c.result) << int(c.start) << " " << c.delta;
    // Putting the bounce back lets one comparison of the whole record cover the 64 buttons.
    CurrentConfig[kKeyBounce] = DefaultConfig[kKeyBounce];
    EXPECT_EQ(CurrentConfig, DefaultConfig) << "only the key bounce moves";
  }
  // Both are globals shared with the program's other tests, so they must not keep the last row's
  // values.
  CurrentConfig = DefaultConfig;
  ConfigChanged = false;
}

}  // namespace
