// The settings file on every platform: the line rule, the saved bytes, the
// replacing of an existing file, and a save that fails at any one of its
// file calls or is stopped after any one of them. Compiled into the test
// program of each platform, which supplies MakePlatform.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "configurator/config.h"
#include "tests/configurator/settings_platform.h"

namespace {

using testconfig::Changes;
using testconfig::Counting;
using testconfig::Lines;
using testconfig::SavedText;
using testconfig::With;
using Names = std::vector<std::string>;

// Runs LoadConfig and SaveConfig over whatever Platform MakePlatform returns, so the same
// expectations hold on each platform that builds it. A test puts named files in place, makes the
// call, then compares the record, the bytes or the names left behind. The SaveOver tests go
// further: Prepare lays out a starting state, SaveCalls counts the file calls of one save, and a
// loop repeats that save with a fault placed at each call in turn. ExpectFound then judges the
// outcome by loading and saving once more without faults.
class SettingsFiles : public ::testing::Test {
 protected:
  std::unique_ptr<testconfig::Platform> files = testconfig::MakePlatform();
};

// ---- LoadConfig ----

struct LoadCase {
  const char* name;
  std::string file;
  // Pairs of record index and value: 1 to 64 are the buttons in line order, 0 is the key bounce.
  // An empty list means the record must come back untouched.
  Changes expected;  // against DefaultConfig
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadConfigCases : public SettingsFiles, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadConfigCases, GivesRecord) {
  files->Put("VRLGUI.CFG", GetParam().file);
  // Entries without a valid line keep what they held, so starting from the defaults exposes any
  // entry changed beyond the expected ones.
  ButtonConfig config = DefaultConfig;
  EXPECT_TRUE(LoadConfig(config, ConfigFileName));
  EXPECT_EQ(config, With(GetParam().expected));
}

// CR ends a line and an LF right after it is swallowed; any other LF belongs to the line and makes
// it invalid. Lines are cut at 255 characters: 253 spaces and "12" just fit, while after 254
// spaces and "7" the "8" is dropped, giving 7 and not 78. Ctrl-Z ends the text but keeps the 12
// before it. Buttons take the low 8 bits, so 300 gives 300 - 256 = 44. The literals are split
// after \x1A because the digits that follow would join the escape.
INSTANTIATE_TEST_SUITE_P(
    LineRule, LoadConfigCases,
    ::testing::Values(
        LoadCase{"EmptyFile", "", {}}, LoadCase{"LfOnlyIsOneInvalidLine", "1\n2\n3\n", {}},
        LoadCase{"CrAloneEndsLines", "1\r2\r3", {{1, 1}, {2, 2}, {3, 3}}},
        LoadCase{"LastLineWithoutCr", "7\r\n8", {{1, 7}, {2, 8}}},
        LoadCase{"LfAfterCrCrIsLineEnd", "1\r\r\n2\r\n", {{1, 1}, {2, 2}}},
        LoadCase{"LfBeforeCrBelongsToLine", "1\n\r2\r\n", {{1, 2}}},
        LoadCase{"CtrlZInsideLine",
                 "7\r\n12\x1A"
                 "34\r\n5\r\n",
                 {{1, 7}, {2, 12}}},
        LoadCase{"CtrlZAtStart",
                 "\x1A"
                 "5\r\n",
                 {}},
        LoadCase{"SpacesThenTwelveThenJunkFrom256",
                 std::string(253, ' ') + "12" + std::string(100, 'x') + "\r\n9\r\n",
                 {{1, 12}, {2, 9}}},
        LoadCase{"RestOfLongLineSkippedAndNotALine", std::string(254, ' ') + "7" + "8\r\n3\r\n", {{1, 7}, {2, 3}}},
        LoadCase{"LongInvalidLineCountsOnce", std::string(300, 'x') + "\r\n4\r\n", {{1, 4}}},
        LoadCase{"BlankAndWordLinesNotCounted", "5\r\n\r\nhello\r\n   \r\n6\r\n", {{1, 5}, {2, 6}}},
        LoadCase{"SpacesHexWordsAndLow8Bits", "  42\r\n$2a\r\nnot a number\r\n300\r\n", {{1, 42}, {2, 42}, {3, 44}}},
        LoadCase{"TenValidLines",
                 Counting(10, 101),
                 {{1, 101}, {2, 102}, {3, 103}, {4, 104}, {5, 105}, {6, 106}, {7, 107}, {8, 108}, {9, 109}, {10, 110}}},
        LoadCase{"SixtyFourLinesLeaveBounce", Counting(64, 1),
                 [] {
                   // Sixty-four lines fill indexes 1 to 64; the key bounce would need a 65th, so
                   // index 0 stays at its default.
                   Changes c;
                   for (int b = 1; b <= 64; ++b) c.push_back({b, b});
                   return c;
                 }()},
        LoadCase{"ButtonLineTakesLow8Bits",
                 Lines({"300", "-1", "65546", "0", "256"}),
                 {{1, 44}, {2, 255}, {3, 10}, {4, 0}, {5, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFiles, MissingFileLeavesRecordAndFails) {
  ButtonConfig config = DefaultConfig;
  EXPECT_FALSE(LoadConfig(config, ConfigFileName));
  EXPECT_EQ(config, DefaultConfig);
}

// ---- SaveConfig ----

const ButtonConfig kOlder = With({{0, 1}, {1, 1}});
// kOld and kNew change different buttons and also the key bounce, which is saved last, so a
// cut-off or mixed file equals neither of them.
const ButtonConfig kOld = With({{0, 33}, {1, 7}, {40, 0}});
const ButtonConfig kNew = With({{0, 99}, {64, 200}, {2, 255}});

TEST_F(SettingsFiles, SaveDefaultGives256Bytes) {
  ASSERT_TRUE(SaveConfig(DefaultConfig, ConfigFileName));
  const std::string text = files->Text("VRLGUI.CFG");
  // 65 lines with two bytes of line end each make 130 bytes; the other 126 are digits. Button 1
  // comes first and the key bounce, 10, last.
  EXPECT_EQ(text.size(), 256u);
  EXPECT_EQ(text.substr(0, 8), "83\r\n84\r\n");
  EXPECT_EQ(text.substr(248), "96\r\n10\r\n");
  EXPECT_EQ(text, SavedText(DefaultConfig));
  EXPECT_EQ(files->Names(), Names{"VRLGUI.CFG"}) << "no temporary or backup file is left";
}

TEST_F(SettingsFiles, SaveWritesUnsignedDecimal) {
  ButtonConfig config = With({{1, 0}, {2, 255}, {3, 100}, {0, 127}});
  ASSERT_TRUE(SaveConfig(config, "U.CFG"));
  const std::string text = files->Text("U.CFG");
  EXPECT_EQ(text.substr(0, 13), "0\r\n255\r\n100\r\n");
  // Index 0 is set to 127 yet appears at the end: the file holds buttons 1 to 64, then the key
  // bounce.
  EXPECT_EQ(text.substr(text.size() - 5), "127\r\n");
}

TEST_F(SettingsFiles, SaveThenLoadGivesSameRecord) {
  // Both factors are odd, so the 64 button values differ from each other modulo 256 and a swapped
  // or shifted line would show. With the first pair button 7 gets 7 * 37 + 11 = 270, stored as 14.
  const struct { int factor, offset, bounce; } cases[] = {{37, 11, 0}, {-3, 255, 127}};
  for (const auto& c : cases) {
    ButtonConfig config;
    for (int i = 0; i <= 64; ++i) config[i] = uint8_t(i * c.factor + c.offset);
    // Replaces what the loop put at index 0: the second pair gives 255 there, which a load would
    // reject as outside 0 to 127.
    config[kKeyBounce] = uint8_t(c.bounce);
    ASSERT_TRUE(SaveConfig(config, ConfigFileName));
    ButtonConfig back = DefaultConfig;
    ASSERT_TRUE(LoadConfig(back, ConfigFileName));
    EXPECT_EQ(back, config) << c.factor;
  }
}

// What a save finds: an earlier file, what an earlier stopped save left.
struct Before {
  const char* name;
  std::vector<std::pair<const char*, std::string>> files;
  // True also when the old settings exist only under the backup name. A temporary file alone does
  // not count, as it may be half written.
  bool hasOld;  // settings that must never be lost
};

void PrintTo(const Before& c, std::ostream* os) { *os << c.name; }

// The stale files hold kOlder or junk, so reading one by mistake matches neither kOld nor kNew. In
// LongerOldFile the 1000 sevens overflow and form one invalid line, so the file still loads as
// kOld, yet it is longer than the new text and would show a leftover tail.
const Before kBefore[] = {
    {"NoFile", {}, false},
    {"OldFile", {{"VRLGUI.CFG", SavedText(kOld)}}, true},
    {"LongerOldFile", {{"VRLGUI.CFG", std::string(1000, '7') + "\r\n" + SavedText(kOld)}}, true},
    {"OldFileAndStaleTemporary",
     {{"VRLGUI.CFG", SavedText(kOld)}, {"VRLGUI.$$$", "left over from an earlier run"}},
     true},
    {"StaleTemporaryOnly", {{"VRLGUI.$$$", SavedText(kOlder)}}, false},
    {"OldFileAndStaleBackup", {{"VRLGUI.CFG", SavedText(kOld)}, {"VRLGUI.$$B", SavedText(kOlder)}}, true},
    {"OldFileOnlyAsBackup", {{"VRLGUI.$$B", SavedText(kOld)}}, true},
};

class SaveOver : public SettingsFiles, public ::testing::WithParamInterface<Before> {
 protected:
  // Needed before each save in a loop, because the save before it and ExpectFound both leave
  // changed files.
  void Prepare() {
    files->Clear();
    for (const auto& [name, text] : GetParam().files) files->Put(name, text);
  }

  // A fresh start's load: the old or the new settings, whole, and the old
  // ones whenever the save did not report success. Then the next save
  // finds nothing in its way.
  void ExpectFound(bool saved, const std::string& what) {
    ButtonConfig loaded = DefaultConfig;
    const bool ok = LoadConfig(loaded, ConfigFileName);
    if (saved) {
      EXPECT_TRUE(ok) << what;
      EXPECT_EQ(loaded, kNew) << what << ": a save that succeeded is what the next start finds";
    } else if (GetParam().hasOld) {
      EXPECT_TRUE(ok) << what;
      // The new settings are accepted as well: a fault that comes after the final rename finds the
      // new file already in place.
      EXPECT_TRUE(loaded == kOld || loaded == kNew) << what << ": the settings were lost";
    } else {
      // With nothing to lose, a load may fail, but then it must leave the defaults alone; a stale
      // temporary must not be taken for settings.
      EXPECT_TRUE(ok ? loaded == kNew : loaded == DefaultConfig) << what << ": nothing or the new settings";
    }
    ButtonConfig next = kNew;
    // A bounce of 5 makes these bytes differ from those of the save under test, so the comparison
    // proves that this second save wrote them.
    next[kKeyBounce] = 5;
    EXPECT_TRUE(SaveConfig(next, ConfigFileName)) << what << ": the save after";
    EXPECT_EQ(files->Text("VRLGUI.CFG"), SavedText(next)) << what << ": the save after";
    EXPECT_EQ(files->Names(), Names{"VRLGUI.CFG"}) << what << ": the save after";
  }
};

TEST_P(SaveOver, ReplacesWholeAndLeavesNothingElse) {
  Prepare();
  ASSERT_TRUE(SaveConfig(kNew, ConfigFileName));
  EXPECT_EQ(files->Text("VRLGUI.CFG"), SavedText(kNew));
  EXPECT_EQ(files->Names(), Names{"VRLGUI.CFG"});
}

TEST_P(SaveOver, AnyFailingCallKeepsOldOrNewWhole) {
  Prepare();
  // Counted afresh for each starting state, since a taken name or a leftover file can change the
  // number of calls. Counting performs a real save, hence the Prepare inside the loop.
  const int calls = files->SaveCalls(kNew, ConfigFileName);
  ASSERT_GE(calls, 4) << "delete, create, write, close, rename at least";
  for (int call = 0; call < calls; ++call) {
    Prepare();
    // The result is passed on, not asserted: whichever call failed, a save that claims success
    // must have left the new settings.
    const bool saved = files->SaveFailing(kNew, ConfigFileName, call);
    ExpectFound(saved, "call " + std::to_string(call) + " failing");
  }
}

TEST_P(SaveOver, StopAfterAnyCallKeepsOldOrNewWhole) {
  Prepare();
  const int calls = files->SaveCalls(kNew, ConfigFileName);
  ASSERT_GE(calls, 4);
  for (int call = 0; call < calls; ++call) {
    Prepare();
    files->SaveStopped(kNew, ConfigFileName, call);
    // A stopped save returns nothing, so it counts as not reported, even when the stop comes after
    // its last call.
    ExpectFound(false, "stopped after call " + std::to_string(call));
  }
}

INSTANTIATE_TEST_SUITE_P(Before, SaveOver, ::testing::ValuesIn(kBefore),
                         [](const auto& info) { return std::string(info.param.name); });

// A start after a save was stopped while the old file was under the backup
// name: the old settings are read where they are, and no file is changed
// (the program may yet find it cannot open its screen). The next save puts
// the new settings under the file's name and leaves nothing else.
TEST_F(SettingsFiles, LoadReadsTheBackupWhereItIs) {
  const std::string partial = SavedText(kNew).substr(0, 100);
  files->Put("VRLGUI.$$B", SavedText(kOld));
  files->Put("VRLGUI.$$$", partial);
  // The second round shows that the first load changed nothing the next one depends on.
  for (int start = 1; start <= 2; ++start) {
    ButtonConfig config = DefaultConfig;
    EXPECT_TRUE(LoadConfig(config, ConfigFileName)) << "start " << start;
    EXPECT_EQ(config, kOld) << "start " << start;
    EXPECT_EQ(files->Names(), (Names{"VRLGUI.$$$", "VRLGUI.$$B"})) << "start " << start;
    EXPECT_EQ(files->Text("VRLGUI.$$B"), SavedText(kOld)) << "start " << start;
    EXPECT_EQ(files->Text("VRLGUI.$$$"), partial) << "start " << start;
  }
  ASSERT_TRUE(SaveConfig(kNew, ConfigFileName));
  EXPECT_EQ(files->Names(), Names{"VRLGUI.CFG"});
  EXPECT_EQ(files->Text("VRLGUI.CFG"), SavedText(kNew));
}

}  // namespace
