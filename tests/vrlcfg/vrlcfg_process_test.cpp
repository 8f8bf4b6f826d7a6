// vrlcfg as users run it: a process in a folder of its own, its output,
// its exit code and the files it leaves.
#include <gtest/gtest.h>
#include <cairo.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/host_io.h"
#include "tests/support/line_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"  // OnPath
#include "tests/support/child.h"
#include "unit/eeprom.h"

namespace {

using testsupport::OnPath;
using testsupport::ReadText;
using testsupport::ShellOutput;

using testsupport::Child;
using testsupport::ChildInput;
using testsupport::ChildOptions;
using testsupport::TempDir;

struct Result {
  int code;
  std::string out, err;
};

// Truncates and writes exactly the string's bytes, NUL bytes included, as the hostile documents
// need. A failed open is not reported.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The settings file as SaveConfig writes it.
std::string CfgText(const std::vector<int>& buttons, int bounce) {
  // One number a line, the key bounce last: 64 keys give 65 lines, each ended by CR LF. The count
  // of keys is not checked, and the damaged files rely on that: 63 keys and a last number of 112
  // make a file of 64 lines without a key bounce.
  std::string s;
  for (int k : buttons) s += std::to_string(k) + "\r\n";
  return s + std::to_string(bounce) + "\r\n";
}

// Entry b - 1 is the key of button b, so button 1 has 83 and button 64 has 96. Tests compare whole
// files with it, so it must match the program's own defaults number for number.
const std::vector<int> kDefaults = {83, 84, 79, 89, 58,  60, 61, 44,  20, 34, 33,  35, 31, 32,  17, 18,
                                    2,  3,  4,  5,  110, 43, 16, 26,  21, 46, 47,  64, 6,  7,   8,  9,
                                    11, 10, 48, 49, 24,  37, 38, 39,  19, 57, 50,  36, 52, 51,  25, 23,
                                    22, 75, 76, 80, 81,  85, 86, 101, 93, 98, 103, 92, 97, 102, 91, 96};

// vrlunit serving socket, its EEPROM kept in a file.
ChildOptions UnitOn(const std::string& socket, const std::string& eeprom) {
  // Only describes the process. The caller starts it by making a Child of it and waits for
  // "serving" on its standard error before connecting, or the socket may not be there yet.
  ChildOptions o;
  o.program = VRLUNIT_PATH;
  o.args = {socket, "--eeprom", eeprom};
  o.input = ChildInput::Pipe;
  return o;
}

// Gives each test a folder of its own and runs vrlcfg in it as a process. Run is RunIn for that
// folder; tests that need a fresh folder for each case make a TempDir and call RunIn themselves.
// The settings file is found by its bare name there, so VRLGUI.CFG in messages carries no path.
class Vrlcfg : public ::testing::Test {
 protected:
  Result Run(std::vector<std::string> args, std::vector<std::string> env = {}, int limitMs = 20000) {
    return RunIn(dir.Path(), std::move(args), std::move(env), limitMs);
  }
  // In folder; VORREL_LINE only as env gives it.
  Result RunIn(const std::string& folder, std::vector<std::string> args, std::vector<std::string> env = {},
               int limitMs = 20000) {
    ChildOptions o;
    o.program = VRLCFG_PATH;
    o.args = std::move(args);
    o.dir = folder;
    // The bare name comes first and the caller's entries after it, so a VORREL_LINE of the shell
    // that runs the tests does not reach vrlcfg, but one passed in env does.
    o.env = {"VORREL_LINE"};
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.input = ChildInput::Pipe;  // closed at once: the end of its input
    testsupport::ChildResult r = testsupport::ChildRun(o, "", std::chrono::milliseconds(limitMs));
    return {r.exitCode, r.out, r.err};
  }
  std::string Cfg() { return ReadText(dir / "VRLGUI.CFG"); }
  TempDir dir{"vrlcfg_"};
};

// Works on a copy, so kDefaults stays as it is. Buttons count from 1: With(kDefaults, 5, 112)
// changes entry 4. The button must be within the list, as nothing checks it.
std::vector<int> With(std::vector<int> keys, int button, int key) {
  keys[button - 1] = key;
  return keys;
}

// The set cases name a key in different ways: by one word, by several, with an underscore, by
// number. The expected file is the defaults with the one change, which also shows that the other
// buttons and the key bounce come through a save unchanged.
TEST_F(Vrlcfg, ChangesWriteTheFileThroughSaveConfig) {
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string file;
  } cases[] = {
      {{"set", "5", "F1"}, "button 5: key 112 F1\n", CfgText(With(kDefaults, 5, 112), 10)},
      {{"set", "64", "left", "control"}, "button 64: key 58 LEFT CONTROL\n", CfgText(With(kDefaults, 64, 58), 10)},
      {{"set", "1", "KP_ENTER"}, "button 1: key 108 NUM ENTER\n", CfgText(With(kDefaults, 1, 108), 10)},
      {{"set", "2", "num 9"}, "button 2: key 101 NUM 9\n", CfgText(With(kDefaults, 2, 101), 10)},
      {{"set", "3", "127"}, "button 3: key 127 UNKNOWN\n", CfgText(With(kDefaults, 3, 127), 10)},
      {{"clear", "33"}, "button 33: no key\n", CfgText(With(kDefaults, 33, 0), 10)},
      {{"bounce", "0"}, "key bounce: 0 ms\n", CfgText(kDefaults, 0)},
      {{"bounce", "127"}, "key bounce: 127 ms\n", CfgText(kDefaults, 127)},
      {{"reset"}, "VRLGUI.CFG: the defaults\n", CfgText(kDefaults, 10)},
  };
  for (const auto& c : cases) {
    Write(dir / "VRLGUI.CFG", "");  // an empty file reads as the defaults
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(Cfg(), c.file) << c.args[0];
  }
  // Another file by --file, its folder left as it was but for the file.
  const Result r = Run({"--file", dir / "sub.cfg", "bounce", "20"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadText(dir / "sub.cfg"), CfgText(kDefaults, 20));
}

TEST_F(Vrlcfg, BadInputIsOneLineExit2AndTheFileUntouched) {
  const std::string before = "1\r\n2\r\nnot a number\r\n";
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"set", "0", "F1"}, "button must be a number 1..64, not \"0\""},
      {{"set", "65", "F1"}, "1..64"},
      {{"set", "x", "F1"}, "1..64"},
      {{"set", "5", "shft"}, "nearest: LEFT SHIFT, RIGHT SHIFT"},
      {{"set", "5", "128"}, "not in 1..127"},
      {{"set", "5", "0"}, "not in 1..127 (use \"clear\" for no key)"},
      {{"set", "5"}, "KEY is required"},
      {{"clear", "99"}, "1..64"},
      {{"bounce", "128"}, "key bounce must be 0..127 ms, not \"128\""},
      {{"bounce", "-1"}, "0..127"},
      {{"bounce", "ten"}, "0..127"},
      {{"frobnicate"}, "no command \"frobnicate\"; the commands: show, set, clear,"},
      {{"import", "missing.json"}, "cannot open \"missing.json\": No such file or directory"},
      {{"import", "nowhere/in.json"}, "cannot open \"nowhere/in.json\""},
      {{"lint", "missing.scr"}, "cannot open \"missing.scr\""},
      {{"import", "/"}, "\"/\" is a folder, not a file"},
      {{"script", "/"}, "\"/\" is a folder, not a file to write"},
      {{"program"}, "no line named: give --line unix:PATH or --line DEVICE (or set VORREL_LINE"},
      {{"set", "1", "F1"}, "VRLGUI.CFG line 3 is \"not a number\", not a key number 0..255"},
      {{"clear", "1"}, "VRLGUI.CFG line 3"},
      {{"labels", "sheet.gif"}, "must end in .pdf, .svg or .png"},
      {{"labels", "sheet.pdf", "--cell", "40"}, "cell size must be 10..23.8 mm on A4, not 40"},
      {{"labels", "sheet.pdf", "--page", "a3"}, "a3 not in {a4,letter}"},
      {{"export", "--format", "xml"}, "xml not in {json,csv}"},
      {{"program", "--retries", "-1"}, "--retries"},
      {{"--file", dir / "", "show"}, "names no file"},
      {{"--file", std::string(80, 'n'), "set", "1", "F1"}, "longer than 75 characters"},
  };
  for (const auto& c : cases) {
    Write(dir / "VRLGUI.CFG", before);
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, 2) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.substr(0, 8), "vrlcfg: ") << r.err;
    EXPECT_EQ(Cfg(), before) << c.args[0];
  }
}

TEST_F(Vrlcfg, EveryCommandHasItsHelp) {
  // The runner's file named as VRLSCR's own help names it ("Script File").
  const Result top = Run({"--help"});
  EXPECT_NE(top.out.find("write the Script File that VRLSCR, the Vorrel Scripting Tool, plays"), std::string::npos)
      << top.out;
  EXPECT_NE(top.out.find("check a Script File as VRLSCR reads it"), std::string::npos) << top.out;
  for (const char* command :
       {"show", "set", "clear", "bounce", "reset", "export", "import", "labels", "program", "script", "lint", "keys"}) {
    const Result r = Run({command, "--help"});
    EXPECT_EQ(r.code, 0) << command;
    // Usage must begin right after the first line end, as the second line of the help. If both
    // searches found nothing, npos and npos + 1 would differ, so the check would still fail.
    EXPECT_EQ(r.out.find("Usage: vrlcfg " + std::string(command)), r.out.find('\n') + 1) << r.out;
  }
  const Result r = Run({"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("--file"), std::string::npos);
}

TEST_F(Vrlcfg, AFileThatCannotBeReadIsNotWrittenOver) {
  ASSERT_EQ(mkdir((dir / "VRLGUI.CFG").c_str(), 0700), 0);  // a folder in its place
  const Result r = Run({"set", "1", "F1"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("not a plain file (a folder)"), std::string::npos) << r.err;
  // A device would be read without end.
  const Result zero = Run({"--file", "/dev/zero", "show"}, {}, 5000);
  EXPECT_EQ(zero.code, 2);
  EXPECT_EQ(zero.err,
            "vrlcfg: \"/dev/zero\" is not a plain file (a device): the settings file is a plain file or absent; "
            "nothing read or written\n");
}

TEST_F(Vrlcfg, ShowLaysOutTheGridAndMarksSharedAndMissingKeys) {
  // Buttons 9 and 10 share key 112 and button 64 has none, so the grid shows both marks, = beside
  // the shared ones and - beside the empty one.
  std::vector<int> keys = With(With(kDefaults, 9, 112), 10, 112);
  Write(dir / "VRLGUI.CFG", CfgText(With(keys, 64, 0), 42));
  Result r = Run({"show"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "VRLGUI.CFG: key bounce 42 ms");
  EXPECT_NE(r.out.find("| 1          83| 2          84|"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("| 9 =       112|10 =       112|"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("|64 -    no key|"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("= shared keys: 112 F1 on buttons 9, 10\n"), std::string::npos);
  EXPECT_NE(r.out.find("- no key: buttons 64\n"), std::string::npos);

  r = Run({"show", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["bounce"], 42);
  EXPECT_EQ(j["buttons"]["9"]["name"], "F1");
  // The rows count from 0, eight buttons in each: row 7, place 7 is button 7 * 8 + 7 + 1 = 64.
  EXPECT_EQ(j["rows"][7][7], 64);
  EXPECT_EQ(j["shared"][0]["buttons"], nlohmann::json::array({9, 10}));
  EXPECT_EQ(j["no_key"], nlohmann::json::array({64}));

  // A file name that is no UTF-8 (a Linux name may hold any byte) in JSON.
  Write(dir / "\xFF.CFG", CfgText(kDefaults, 42));
  r = Run({"--file", "\xFF.CFG", "show", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The byte FF is no UTF-8, so the JSON holds the replacement character U+FFFD in its place,
  // whose three bytes are EF BF BD.
  EXPECT_EQ(nlohmann::json::parse(r.out)["file"], "\xEF\xBF\xBD.CFG");
}

TEST_F(Vrlcfg, ExportThenImportGivesTheSameFileByteForByte) {
  // A hand-edited file: any byte on a button line, values the configurator never writes.
  std::vector<int> keys = kDefaults;
  // 200 lies beyond the 1..127 that set takes and 0 is no key, yet both are valid in the file,
  // where a button line may be 0..255.
  keys[0] = 200;
  keys[1] = 0;
  keys[2] = 14;
  keys[3] = 125;
  const std::string original = CfgText(keys, 127);
  Write(dir / "VRLGUI.CFG", original);
  Result r = Run({"export", "out.json"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The reset puts other settings in the file, so that the import has to bring the old ones back;
  // the check that the file now differs keeps the test from passing with an import that does
  // nothing.
  ASSERT_EQ(Run({"reset"}).code, 0);
  ASSERT_NE(Cfg(), original);
  r = Run({"import", "out.json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Cfg(), original);

  // Through standard output and a file given in LF-only, spaced lines.
  Write(dir / "VRLGUI.CFG", "  $53\r\n+84\r\nwords\r\n");
  r = Run({"export"});
  ASSERT_EQ(r.code, 0);
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["vrlcfg"], 1);
  EXPECT_EQ(j["buttons"]["1"], nlohmann::json({{"key", 83}, {"name", "UP ARROW"}}));
  EXPECT_EQ(j["buttons"].size(), 64u);

  r = Run({"export", "--format", "csv"});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("button,key,name\r\n1,83,UP ARROW\r\n2,84,DOWN ARROW\r\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\r\n64,96,NUM 8\r\nbounce,10,\r\n"), std::string::npos);
}

// Apart from the first two, which are no such document at all, each case is a sound document with
// a single change, so the message can be traced to that change. The import of the unchanged one at
// the end shows that nothing else in it was at fault.
TEST_F(Vrlcfg, RejectedImportsLeaveTheFileUntouched) {
  nlohmann::ordered_json good;
  good["bounce"] = 10;
  for (int b = 1; b <= 64; ++b) good["buttons"][std::to_string(b)] = {{"key", 31}, {"name", "A"}};
  // Copies good, makes the one change and gives the text, so the cases do not build on each other.
  auto bad = [&](auto change) {
    nlohmann::ordered_json j = good;
    change(j);
    return j.dump();
  };
  using J = nlohmann::ordered_json;
  const struct {
    std::string doc;
    std::string says;
  } cases[] = {
      {"{not json", "not JSON"},
      {"[]", "top level must be an object"},
      {bad([](J& j) { j["bounce"] = 128; }), "\"bounce\" must be a whole number 0..127, not 128"},
      {bad([](J& j) { j["bounce"] = 1.5; }), "0..127"},
      {bad([](J& j) { j.erase("bounce"); }), "\"bounce\" is missing"},
      {bad([](J& j) { j["bounse"] = 1; }), "unknown field \"bounse\""},
      {bad([](J& j) { j["vrlcfg"] = 2; }), "reads version 1"},
      {bad([](J& j) { j["buttons"].erase("64"); }), "button 64 is missing"},
      {bad([](J& j) { j["buttons"]["65"] = 1; }), "buttons are \"1\"..\"64\""},
      {bad([](J& j) {
         j["buttons"]["7"] = {{"key", 256}};
       }),
       "button 7: key 256 is not in 0..255"},
      {bad([](J& j) {
         j["buttons"]["7"] = {{"key", 31}, {"name", "B"}};
       }),
       "button 7: \"name\" \"B\" is not the name of key 31 (A)"},
      {bad([](J& j) { j["buttons"]["7"] = "shft"; }), "button 7: no key is named \"shft\"; nearest: LEFT SHIFT"},
      {bad([](J& j) { j["buttons"]["7"] = J::object(); }), "neither \"key\" nor \"name\""},
      {bad([](J& j) {
         j["buttons"]["7"] = {{"key", 31}, {"colour", "red"}};
       }),
       "unknown field \"colour\""},
      {bad([](J& j) { j["buttons"]["64"] = true; }), "button 64: must be an object"},
  };
  // A key bounce of 99 and the default keys differ from the document's 10 and 31, so an import
  // that wrote before it refused would show.
  const std::string before = CfgText(kDefaults, 99);
  for (const auto& c : cases) {
    Write(dir / "VRLGUI.CFG", before);
    Write(dir / "in.json", c.doc);
    const Result r = Run({"import", "in.json"});
    EXPECT_EQ(r.code, 2) << c.doc;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Cfg(), before);
  }
  Write(dir / "in.json", good.dump());
  EXPECT_EQ(Run({"import", "in.json"}).code, 0);
  EXPECT_EQ(Cfg(), CfgText(std::vector<int>(64, 31), 10));
}

// A whole document as text, for faults that no JSON library writes: the
// key bounce and button 7 as given, every other button key 31.
std::string DocText(const std::string& bounce, const std::string& button7 = "31", const std::string& more = "") {
  // bounce, button7 and more go in as raw text, so they may be broken JSON. more lands straight
  // after the key bounce and has to begin with its own comma, as the case that gives "bounce"
  // twice does.
  std::string doc = "{\"bounce\": " + bounce + more + ", \"buttons\": {";
  for (int b = 1; b <= 64; ++b) doc += (b > 1 ? ", \"" : "\"") + std::to_string(b) + "\": " + (b == 7 ? button7 : "31");
  return doc + "}}";
}

TEST_F(Vrlcfg, HostileJsonIsOneShortLineExit2AndTheFileUntouched) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The documents stay under the 1048576 bytes that import reads: the million brackets, these
  // 900,000 letters and the array of about 600,000 bytes. A larger one would be refused for its
  // size and not for what it holds.
  const std::string longName(900000, 'x');
  std::string hugeArray = "[1";
  for (int i = 0; i < 300000; ++i) hugeArray += ",1";
  hugeArray += "]";
  const struct {
    const char* what;
    std::string doc;
    // Columns in the messages follow from the text: the opening {"bounce": " is 12 characters, so
    // a bad byte right after it is at column 13, and one after 900,000 letters at column 900013.
    std::string says;  // how the line begins after "vrlcfg: in.json: "
  } cases[] = {
      {"100,000 levels", DocText(deep), R"(nested more than 4 levels deep in "bounce" (the settings nest 3))"},
      {"a million [ alone", std::string(1000000, '['), "nested more than 4 levels deep (the settings nest 3)"},
      {"5 levels in a button", DocText("1", R"({"key": [[1]]})"),
       R"(nested more than 4 levels deep in "buttons" "7" "key")"},
      {"4 levels in a button", DocText("1", R"({"key": [1]})"), R"(button 7: "key" must be a whole number 0..255)"},
      {"a number beyond a double", R"({"bounce": 1e309})",
       R"(the number 1e309 in "bounce" is out of range (line 1, column 16))"},
      {"below a double", DocText("1", R"({"key": -1e400})"), R"(the number -1e400 in "buttons" "7" "key" is out of)"},
      {"500,000 digits", DocText("1" + std::string(500000, '0')),
       "the number 1" + std::string(39, '0') + R"(... in "bounce" is out of range)"},
      {"beyond 64 bits, whole", DocText("18446744073709551615"),
       R"("bounce" must be a whole number 0..127, not 18446744073709551615)"},
      {"a key of 64 bits", DocText("1", "18446744073709551615"), "button 7: key 18446744073709551615 is not in 0..255"},
      {"a key beyond 64 bits", DocText("1", "18446744073709551616"),
       "button 7: key 1.8446744073709552e+19 is not a whole number 0..255"},
      {"a fraction", DocText("1", "5.5"), "button 7: key 5.5 is not a whole number 0..255"},
      {"DEL in a value shown",
       R"({"bounce": {"a": ")"
       "\x7F"
       R"("}})",
       R"("bounce" must be a whole number 0..127, not {"a":"\u007f"})"},
      {"negative zero as a fraction", DocText("-0.0"), R"("bounce" must be a whole number 0..127, not -0.0)"},
      {"a NUL in a name", DocText("1", R"("a\u0000b")"), R"(button 7: no key is named "a\u0000b"; no name is near)"},
      {"a line end in a name", DocText("1", R"({"name": "a\nb"})"), R"(button 7: no key is named "a\nb")"},
      {"a line end in a field", DocText("1", "31", R"(, "a\nb": 1)"), R"(unknown field "a\nb" (only)"},
      {"a NUL in a field", DocText("1", R"({"key": 1, "k\u0000": 1})"),
       R"(button 7: has an unknown field "k\u0000" (only "key" and "name"))"},
      {"bad UTF-8", "{\"bounce\": \"\xFF\"}",
       "not JSON: [json.exception.parse_error.101] parse error at line 1, column 13: syntax error while parsing "
       R"(value - invalid string: ill-formed UTF-8 byte; last read: '"\xFF')"},
      {"a NUL byte after the end", DocText("1") + std::string("\0}", 2), "not JSON: a NUL byte at line 1, column "},
      {"a field twice", DocText("1", "31", R"(, "bounce": 2)"), R"("bounce" is given twice)"},
      {"a button twice", DocText("1", R"(1, "7": 2)"), R"("7" is given twice in "buttons")"},
      {"a key twice", DocText("1", R"({"key": 1, "key": 2})"), R"("key" is given twice in "buttons" "7")"},
      {"300,000 numbers", DocText(hugeArray),
       R"("bounce" must be a whole number 0..127, not [1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1...)"},
      {"a name of 900,000", DocText("1", '"' + longName + '"'),
       "button 7: no key is named \"" + longName.substr(0, 40) + "\"...; no name is near it"},
      {"900,000 and a control character", "{\"bounce\": \"" + longName + "\x01\"}",
       "not JSON: [json.exception.parse_error.101] parse error at line 1, column 900013: syntax error while "
       "parsing value - invalid string: control character U+0001 (SOH) must be escaped to \\u0001; last read: '\"" +
           longName.substr(0, 39) + "...'"},
      // A number or a text where an object belongs, at each level.
      {"a number for the whole", "5", R"(the top level must be an object with "bounce" and "buttons")"},
      {"a text for the whole", R"("x")", "the top level must be an object"},
      {"a number for the buttons", R"({"bounce": 1, "buttons": 5})", R"("buttons" must be an object of the buttons)"},
      {"an object for a key", DocText("1", R"({"key": {}})"), R"(button 7: "key" must be a whole number 0..255)"},
      {"a number for a name", DocText("1", R"({"name": 5})"), R"(button 7: "name" must be a text)"},
      {"a list for the version", R"({"vrlcfg": [[[1]]], "bounce": 1})",
       R"("vrlcfg" is [[[1]]]; this vrlcfg reads version 1)"},
  };
  const std::string before = CfgText(kDefaults, 99);
  for (const auto& c : cases) {
    Write(dir / "VRLGUI.CFG", before);
    Write(dir / "in.json", c.doc);
    const Result r = Run({"import", "in.json"});
    EXPECT_EQ(r.code, 2) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.rfind("vrlcfg: in.json: " + c.says, 0), 0u) << c.what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what;
    EXPECT_TRUE(!r.err.empty() && r.err.back() == '\n') << c.what;
    // However long the input, the message quotes only a short piece of it: 40 letters of the name
    // of 900,000, for one.
    EXPECT_LT(r.err.size(), 300u) << c.what;
    EXPECT_EQ(Cfg(), before) << c.what;
  }
  // Odd but sound: a negative zero is the whole number 0; a byte order mark
  // is skipped.
  Write(dir / "in.json", DocText("-0"));
  EXPECT_EQ(Run({"import", "in.json"}).code, 0);
  EXPECT_EQ(Cfg(), CfgText(std::vector<int>(64, 31), 0));
  Write(dir / "in.json", "\xEF\xBB\xBF" + DocText("5"));
  EXPECT_EQ(Run({"import", "in.json"}).code, 0);
  EXPECT_EQ(Cfg(), CfgText(std::vector<int>(64, 31), 5));
}

TEST_F(Vrlcfg, AnInputLargerThanVrlcfgReadsIsBadInputForEveryCommand) {
  const std::string before = CfgText(kDefaults, 99);
  Write(dir / "VRLGUI.CFG", before);
  // Blanks after the end are allowed in JSON, so size is the only fault of this document: a sound
  // one of a few hundred bytes with 1 MiB of blanks behind it.
  Write(dir / "big.json", DocText("1") + std::string(1024 * 1024, ' '));
  Result r = Run({"import", "big.json"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "vrlcfg: \"big.json\" is larger than 1048576 bytes\n");
  EXPECT_EQ(Cfg(), before);

  // A settings file and a script beyond 16 MiB (holes: no time to write).
  const uintmax_t large = 16 * 1024 * 1024 + 1;
  Write(dir / "BIG.CFG", "");
  // One byte over the limit: 16 * 1024 * 1024 = 16777216, the number in the message. Growing an
  // empty file leaves a hole that reads as zero bytes.
  std::filesystem::resize_file(dir / "BIG.CFG", large);
  Write(dir / "in.json", DocText("1"));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--file", "BIG.CFG", "show"},
                                             {"--file", "BIG.CFG", "set", "1", "F1"},
                                             {"--file", "BIG.CFG", "import", "in.json"}}) {
    r = Run(args);
    EXPECT_EQ(r.code, 2) << args[2];
    EXPECT_EQ(r.err, "vrlcfg: \"BIG.CFG\" is larger than 16777216 bytes\n") << args[2];
    EXPECT_EQ(std::filesystem::file_size(dir / "BIG.CFG"), large) << args[2];
  }
  Write(dir / "BIG.SCR", "");
  std::filesystem::resize_file(dir / "BIG.SCR", large);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"lint", "BIG.SCR"}, {"lint", "--fix", "BIG.SCR"}}) {
    r = Run(args);
    EXPECT_EQ(r.code, 2) << args.back();
    EXPECT_EQ(r.err, "vrlcfg: \"BIG.SCR\" is larger than 16777216 bytes\n");
  }
}

// ---- label sheets ----

std::string Collapsed(const std::string& s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\f';
    // Drops a blank at the start or after another, so each run of spaces, line ends and page ends
    // becomes one space: UP, a line end, two spaces and ARROW give "UP ARROW". A name split over
    // two lines of a cell can then be found as one text.
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

void PngSize(const std::string& path, int& w, int& h) {
  // cairo gives back a surface in an error state, not a null pointer, for a file it cannot read.
  // So the status decides, the sizes stay -1 and fail the caller's comparison, and the surface is
  // destroyed in both cases.
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  w = h = -1;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    w = cairo_image_surface_get_width(s);
    h = cairo_image_surface_get_height(s);
  }
  cairo_surface_destroy(s);
}

TEST_F(Vrlcfg, LabelSheetsInTheThreeFormats) {
  if (!OnPath("pdfinfo") || !OnPath("pdftotext") || !OnPath("rsvg-convert"))
    GTEST_SKIP() << "poppler-utils, librsvg2-bin";
  Write(dir / "VRLGUI.CFG", CfgText(With(kDefaults, 9, 100), 10));
  const struct {
    std::vector<std::string> args;
    std::string pageSize;  // as pdfinfo gives it
    // The page in inches times 150: A4 is 210 / 25.4 * 150 = 1240 wide, and letter 8.5 * 150 =
    // 1275.
    int pngW, pngH;        // 150 dpi
  } cases[] = {
      {{}, "595.276 x 841.89 pts (A4)", 1240, 1754},
      {{"--page", "letter", "--cell", "24"}, "612 x 792 pts (letter)", 1275, 1650},
  };
  for (const auto& c : cases) {
    for (const char* name : {"s.pdf", "s.svg", "s.png"}) {
      std::vector<std::string> args = {"labels", name};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Result r = Run(args);
      ASSERT_EQ(r.code, 0) << name << ": " << r.err;
    }
    const std::string info = ShellOutput("pdfinfo " + dir / "s.pdf");
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       " + c.pageSize), std::string::npos) << info;
    // Every key's name on the sheet, in the order the cells are drawn.
    const std::string text = Collapsed(ShellOutput("pdftotext -raw " + dir / "s.pdf" + " -"));
    const auto exported = nlohmann::json::parse(Run({"export"}).out);
    // Where the next search begins. It moves past each name found, so names must come in button
    // order, and a name that two buttons share has to appear twice. After a miss it stays, so the
    // other buttons are still checked.
    size_t at = 0;
    for (int b = 1; b <= 64; ++b) {
      const std::string name = exported["buttons"][std::to_string(b)]["name"];
      const size_t found = text.find(" " + name + " ", at);
      EXPECT_NE(found, std::string::npos) << "button " << b << " " << name << " in " << text;
      // found is the space before the name, so this lands on the name's last letter. The space
      // after it is left for the next search, which needs it as its leading space.
      if (found != std::string::npos) at = found + name.size();
    }
    int w, h;
    PngSize(dir / "s.png", w, h);
    EXPECT_EQ(w, c.pngW);
    EXPECT_EQ(h, c.pngH);
    // The SVG parses and renders at its page size (rsvg-convert: 96 pixels an inch).
    ASSERT_EQ(system(("rsvg-convert -o " + dir / "svg.png" + " " + dir / "s.svg").c_str()), 0);
    PngSize(dir / "svg.png", w, h);
    // The same page at 96 pixels an inch: 1240 * 96 / 150 is 793 in whole numbers. One pixel
    // either way is allowed for rounding.
    EXPECT_NEAR(w, c.pngW * 96 / 150, 1);
    EXPECT_NEAR(h, c.pngH * 96 / 150, 1);
  }
}

// ---- the unit ----

std::vector<int> Sample() {
  // Settings unlike the defaults: button 1 has key 41, button 30 key 70 and button 64 key 104.
  // Entry 11, button 12, has no key, so a 0 goes over the line too.
  std::vector<int> keys;
  for (int b = 1; b <= 64; ++b) keys.push_back(b + 40);
  keys[11] = 0;
  return keys;
}

void ExpectUnitHolds(const std::string& eeprom, const std::vector<int>& keys, int bounce) {
  // Reads the EEPROM file back, so it checks what was stored and not what vrlcfg said. The ASSERT
  // leaves only this function when the load fails; the calling test goes on with the failure
  // noted. keys must hold 64 entries.
  unit::UnitSettings settings{};
  std::string error;
  ASSERT_EQ(unit::EepromLoad(eeprom, settings, error), unit::EepromLoadResult::Loaded) << error;
  EXPECT_EQ(settings.keyBounce, bounce);
  for (int b = 1; b <= 64; ++b) EXPECT_EQ(settings.keys[b - 1], keys[b - 1]) << "button " << b;
}

TEST_F(Vrlcfg, ProgramsTheSimulatedUnit) {
  Write(dir / "VRLGUI.CFG", CfgText(Sample(), 33));
  // Only when asked for: the simulated unit inside the process, and said so.
  Result r = Run({"program", "--line", "simulated"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The 68 bytes are the key-bounce command and its value, then the key-table command, the byte
  // 0x40 and 64 keys. So the key bounce is done at 2 and the table at 68.
  EXPECT_EQ(r.out,
            "key bounce: 2/68 acknowledged\nkey table: 68/68 acknowledged\n"
            "programmed the simulated unit inside vrlcfg, not a real one: key bounce 33 ms, 64 keys\n");
  EXPECT_EQ(r.err, "");

  // vrlunit on a unix: line, keeping its EEPROM in a file.
  const std::string socket = dir / "line";
  Child unit(UnitOn(socket, dir / "unit.eeprom"));
  ASSERT_TRUE(unit.WaitError("serving"));
  r = Run({"program"}, {"VORREL_LINE=unix:" + socket});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.rfind("programmed")), "programmed: key bounce 33 ms, 64 keys\n");
  ExpectUnitHolds(dir / "unit.eeprom", Sample(), 33);
  EXPECT_EQ(Cfg(), CfgText(Sample(), 33)) << "programming writes no file";

  // --line names the line in place of VORREL_LINE.
  Write(dir / "VRLGUI.CFG", CfgText(kDefaults, 44));
  // Nothing serves the socket in VORREL_LINE, so code 0 is possible only if --line is the one
  // used.
  r = Run({"program", "--line", "unix:" + socket}, {"VORREL_LINE=unix:" + dir / "nobody"});
  EXPECT_EQ(r.code, 0) << r.err;
  ExpectUnitHolds(dir / "unit.eeprom", kDefaults, 44);
}

// With no line named, nothing is programmed, not even the simulated unit,
// and nothing passes for done.
TEST_F(Vrlcfg, ProgramNeedsALine) {
  Write(dir / "VRLGUI.CFG", CfgText(Sample(), 33));
  // An empty value counts as no line, in the variable as in --line, so all four pairs give the
  // same refusal.
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, std::vector<std::string>{"VORREL_LINE="}}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"program"}, std::vector<std::string>{"program", "--line", ""}}) {
      const Result r = Run(args, env);
      EXPECT_EQ(r.code, 2) << r.out;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err,
                "vrlcfg: no line named: give --line unix:PATH or --line DEVICE (or set VORREL_LINE the same way); "
                "--line simulated programs the simulated unit inside vrlcfg\n");
    }
  }
}

// vrlcfg with a pseudo-terminal as its standard output (of the given width,
// 0: the system's default): what it wrote there.
std::string RunOnTerminal(const std::string& dir, const std::vector<std::string>& args, int& code,
                          unsigned short columns = 0) {
  ChildOptions o;
  o.program = VRLCFG_PATH;
  o.args = args;
  o.dir = dir;
  o.env = {"VORREL_LINE"};
  o.input = ChildInput::Terminal;
  // Both streams share the terminal, so the returned text holds errors as well, and its lines end
  // in CR LF, as a terminal turns LF into CR LF on output.
  o.output = o.error = testsupport::ChildOutput::Terminal;
  o.session = true;
  o.terminalColumns = columns;
  testsupport::ChildResult r = testsupport::ChildRun(o);
  code = r.exitCode;
  return r.out;
}

TEST_F(Vrlcfg, OnATerminalProgrammingShowsAProgressBar) {
  int code;
  // No settings file is in the folder, which is why the result names the default key bounce of 10
  // ms.
  const std::string out = RunOnTerminal(dir.Path(), {"program", "--line", "simulated"}, code);
  EXPECT_EQ(code, 0) << out;
  // The bar is 34 places wide, half of 68, so each # stands for two acknowledged bytes: 34 of 68
  // gives 17. A carriage return before each state draws it over the one before; the first must be
  // 0/68, at the very start of the output.
  EXPECT_EQ(out.rfind("\rprogramming [..................................]  0/68 acknowledged", 0), 0u) << out;
  EXPECT_NE(out.find("\rprogramming [#################.................] 34/68 acknowledged"), std::string::npos);
  EXPECT_NE(out.find("\rprogramming [##################################] 68/68 acknowledged\r\n"
                     "programmed the simulated unit inside vrlcfg, not a real one: key bounce 10 ms, 64 keys\r\n"),
            std::string::npos)
      << out;
}

// An 80-column terminal gets the narrow grid; the same command into a pipe
// the wide one.
TEST_F(Vrlcfg, ShowFitsAnEightyColumnTerminal) {
  int code;
  const std::string out = RunOnTerminal(dir.Path(), {"show"}, code, 80);
  EXPECT_EQ(code, 0) << out;
  size_t longest = 0, lines = 0;
  for (size_t at = 0, end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2, ++lines) {
    longest = std::max(longest, end - at);
  }
  // Eight cells of 8 characters and the nine bars around them: 8 * 8 + 9 = 73.
  EXPECT_EQ(longest, 73u) << out;
  EXPECT_NE(out.find("| 1    83| 2    84|"), std::string::npos) << out;
  EXPECT_NE(out.find("|UP ARROW|DOWN    |"), std::string::npos) << out;
  EXPECT_NE(out.find("|        |ARROW   |"), std::string::npos) << out;
  // Each row as high as its longest name: two lines, but one in rows 2, 3,
  // 5 and 8.
  EXPECT_EQ(lines, 1u + 9 + 8 + 4 * 2 + 4 * 1) << out;
  EXPECT_NE(Run({"show"}).out.find("| 1          83| 2          84|"), std::string::npos);
}

TEST_F(Vrlcfg, AUnitThatStopsEchoingAtButton30TimesOut) {
  // The unit falls silent after 33 echoes. Four bytes come before the first key, so byte 34 is the
  // key of button 30, which Sample makes 30 + 40 = 70, or 0x46.
  Write(dir / "VRLGUI.CFG", CfgText(Sample(), 33));
  linetest::LineHarness line;
  line.Answer(linetest::UnitProtocol(33));  // 0xC2, the bounce, 0xC1, 0x40, buttons 1..29
  Result r = Run({"program"}, {"VORREL_LINE=" + line.LineSetting()});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err,
            "vrlcfg: no echo within 2000 ms for byte 34 of 68, the key of button 30 (0x46); "
            "the unit took the 33 before it\n");
  EXPECT_EQ(r.out, "key bounce: 2/68 acknowledged\n");
  ASSERT_TRUE(line.WaitReceived(34));
  EXPECT_EQ(line.Received().size(), 34u) << "nothing sent after the byte without an echo";

  // --retries: the exchange starts again from 0xC2 after each time-out.
  linetest::LineHarness again;
  again.Answer(linetest::UnitProtocol(33));
  r = Run({"program", "--retries", "1"}, {"VORREL_LINE=" + again.LineSetting()});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("byte 1 of 68, the key-bounce command (0xC2); the unit took the 0 before it (2 attempts)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("attempt 2 of 2\n"), std::string::npos) << r.out;
  // The first attempt sends 34 bytes, of which 33 are answered. The second sends 0xC2 again as
  // byte 35, at index 34, and gets no echo; its count begins anew, so the message speaks of byte 1
  // and of none taken.
  ASSERT_TRUE(again.WaitReceived(35));
  EXPECT_EQ(again.Received()[34], 0xC2);
}

TEST_F(Vrlcfg, ALineThatCannotBeOpenedIsExit1) {
  // No program serves this socket. Code 1 tells a line that cannot be opened from bad input, which
  // is 2, and from a unit that stops answering, which is 3. The message says where the line was
  // named, in VORREL_LINE or by --line.
  Result r = Run({"program"}, {"VORREL_LINE=unix:" + dir / "nobody"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("VORREL_LINE: cannot open unix:"), std::string::npos) << r.err;
  r = Run({"program", "--line", "unix:" + dir / "nobody"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("vrlcfg: --line: cannot open unix:", 0), 0u) << r.err;
}

TEST_F(Vrlcfg, TheScriptProgramsTheSameTableThroughVrlscr) {
  Write(dir / "VRLGUI.CFG", CfgText(Sample(), 33));
  Result r = Run({"script", "PROG.SCR"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string script = ReadText(dir / "PROG.SCR");
  // The script sends a byte and waits for its echo, two lines for each of 68 bytes, 136 in all.
  // After a value the unit echoes the command it belongs to: C2 after 21, which is 33 ms, and C1
  // after 40 and after 29, which is key 41 of button 1.
  EXPECT_EQ(script.rfind("> C2\r\n< C2\r\n> 21\r\n< C2\r\n> C1\r\n< C1\r\n> 40\r\n< C1\r\n> 29\r\n< C1\r\n", 0), 0u)
      << script;
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 136);
  EXPECT_EQ(Run({"script"}).out, script);
  EXPECT_EQ(Run({"lint", "PROG.SCR"}).code, 0) << "what script writes lints clean";

  const std::string socket = dir / "line";
  Child unit(UnitOn(socket, dir / "unit.eeprom"));
  ASSERT_TRUE(unit.WaitError("serving"));
  ChildOptions o;
  o.program = VRLSCR_PATH;
  o.args = {"/S", "PROG.SCR"};
  o.dir = dir.Path();
  o.env = {"VORREL_LINE=unix:" + socket};
  Child vrlscr(o);
  // The script has to end before the EEPROM file is read, or the last keys may not be stored yet.
  EXPECT_EQ(vrlscr.Wait(std::chrono::milliseconds(15000)), 0) << vrlscr.Output();
  ExpectUnitHolds(dir / "unit.eeprom", Sample(), 33);
}

// ---- lint ----

TEST_F(Vrlcfg, LintSaysWhatVrlscrWouldDo) {
  // The counts in the expected lines follow from the scripts. 253 blanks and "> C1 and more", 13
  // characters, make 266; the first 255 end after "> ", so the code is cut off and the command
  // ignored. In the Ctrl-Z case the 0, a line end, "> EE" and another line end are the 9 bytes
  // never read.
  const struct {
    const char* what;
    std::string script;
    int code;
    std::vector<std::string> findings;  // each a whole line, after "S.SCR:"
  } cases[] = {
      {"clean", "> C1\r\n< c1\r\n\r\n  >  4 0\r\nwait for the unit\r\n", 0, {}},
      {"LF alone",
       "> C1\n< C1\n> 40\n",
       1,
       {"1: the file's lines end in LF alone: VRLSCR reads all of it as one line and does only its first command "
        "(sends 0xC1); --fix makes the line ends CR LF"}},
      {"one LF in a CR LF file",
       "> C2\r\n> C1\n< C1\r\n",
       1,
       {"2: holds 1 line end(s) of LF alone: VRLSCR reads it with the text lines after them as one line and does only "
        "its first command (sends 0xC1); --fix makes them CR LF"}},
      {"not hex",
       "> ZZ\r\n< G0\r\n",
       1,
       {"1: \"ZZ\" is not a hex pair: VRLSCR sends 0xEF", "2: \"G0\" is not a hex pair: VRLSCR waits for 0xF0"}},
      {"ignored lines",
       "> C\r\n\t> C1\r\nx>C1\r\n",
       1,
       {"1: ignored: \">C\" is too short for an operation and a code: a code is two hex digits, as in \"> 0C\"",
        "2: ignored: it begins with a tab, not > or <", "3: ignored: it begins with \"x\", not > or <"}},
      {"text after the code",
       "> C1 > 40\r\n",
       1,
       {"1: \">40\" after the code is ignored (one command a line; VRLSCR sends 0xC1)"}},
      {"over 255",
       std::string(253, ' ') + "> C1 and more" + "\r\n> 40\r\n",
       1,
       {"1: 266 characters: VRLSCR reads the first 255 and skips the rest, from \"C1 and more\"",
        "1: ignored: \">\" is too short for an operation and a code (\">C1\", \"<C1\")"}},
      {"Ctrl-Z",
       "> C1\r\n> 4\x1a"
       "0\r\n> EE\r\n",
       1,
       {"2: ignored: \">4\" is too short for an operation and a code: a code is two hex digits, as in \"> 04\"",
        "2: Ctrl-Z at column 4: VRLSCR stops reading here; the 9 byte(s) after it are never read"}},
      {"Ctrl-Z at the end", "> C1\r\n\x1a", 1, {"2: Ctrl-Z at column 1: VRLSCR stops reading here"}},
      {"comments",
       "; A line \"> XX\" sends the byte XX, a line \"< XX\" waits for it.\r\n  ;> C1\r\n;\r\n> C1\r\n; " +
           std::string(300, '<') + "\r\n",
       0,
       {}},
      {"one digit",
       "> 1\r\n<A\r\n>\r\n",
       1,
       {"1: ignored: \">1\" is too short for an operation and a code: a code is two hex digits, as in \"> 01\"",
        "2: ignored: \"<A\" is too short for an operation and a code: a code is two hex digits, as in \"< 0A\"",
        "3: ignored: \">\" is too short for an operation and a code (\">C1\", \"<C1\")"}},
      {"a comment line's LF alone still joins lines",
       "; note\n> C1\r\n",
       1,
       {"1: holds 1 line end(s) of LF alone: VRLSCR reads it with the text lines after them as one line and does "
        "only its first command (nothing); --fix makes them CR LF"}},
  };
  for (const auto& c : cases) {
    Write(dir / "S.SCR", c.script);
    const Result r = Run({"lint", "S.SCR"});
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.out << r.err;
    std::string expected;
    for (const std::string& f : c.findings) expected += "S.SCR:" + f + "\n";
    // The whole output is compared, so a finding too many fails as well as one too few, and their
    // order counts.
    EXPECT_EQ(r.out, expected) << c.what;
  }
}

TEST_F(Vrlcfg, LintFixMakesLineEndsCrLf) {
  // The LF alone after the first C1 and the CR alone after the second each become CR LF, two in
  // all; the CR LF after 40 stays. Ctrl-Z ends the part that is mended, and as it is still a
  // finding, the code is 1.
  Write(dir / "S.SCR", "> C1\n< C1\r> 40\r\n< C1\x1a\n\n");
  Result r = Run({"lint", "--fix", "S.SCR"});
  EXPECT_EQ(r.out,
            "S.SCR: 2 line end(s) made CR LF\nS.SCR:4: Ctrl-Z at column 5: VRLSCR stops reading here; "
            "the 2 byte(s) after it are never read\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(ReadText(dir / "S.SCR"), "> C1\r\n< C1\r\n> 40\r\n< C1\x1a\n\n") << "nothing after the Ctrl-Z changes";
  EXPECT_EQ(Run({"lint", "missing.scr"}).code, 2);
  EXPECT_EQ(Run({"lint", "/dev/null"}).code, 2) << "a device is no script";
}

TEST_F(Vrlcfg, TheShippedSampleScriptLintsClean) {
  // As dist/ puts it on the DOS disk and in the package, with DOS line ends.
  const std::string sample = ReadText(VRL_SAMPLE_SCRIPT);
  ASSERT_NE(sample.find("\r\n; "), std::string::npos) << "a sample with CR LF and comments";
  Write(dir / "SAMPLE.SCR", sample);
  const Result r = Run({"lint", "SAMPLE.SCR"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
}

// On a terminal, the commands that are otherwise silent on success say what
// they did in one line; into a pipe they stay silent (see the tests above).
TEST_F(Vrlcfg, OnATerminalSilentCommandsSayWhatTheyDid) {
  Write(dir / "VRLGUI.CFG", CfgText(Sample(), 33));
  ASSERT_EQ(Run({"export", "keys.json"}).code, 0);
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"import", "keys.json"}, "VRLGUI.CFG: the settings of keys.json (key bounce 33 ms, 64 buttons)\r\n"},
      {{"script", "PROG.SCR"}, "PROG.SCR: the script for these settings, 136 lines; run it with VRLSCR PROG.SCR\r\n"},
      {{"lint", "PROG.SCR"}, "PROG.SCR: clean: 136 line(s), 136 command(s)\r\n"},
      {{"export", "again.json"}, "again.json: the settings as JSON\r\n"},
  };
  // The cases run in one folder and build on each other: lint checks the PROG.SCR that script
  // wrote, and again.json equals keys.json because the import put the same settings back.
  for (const auto& c : cases) {
    int code;
    const std::string out = RunOnTerminal(dir.Path(), c.args, code);
    EXPECT_EQ(code, 0) << c.args[0] << ": " << out;
    EXPECT_EQ(out, c.says);
  }
  EXPECT_EQ(ReadText(dir / "again.json"), ReadText(dir / "keys.json"));
}

// ---- a settings file the configurator reads otherwise than written ----

std::string LfOnly(const std::string& crlf) {
  std::string out;
  for (char c : crlf) {
    if (c != '\r') out += c;
  }
  return out;
}

// Every command that saves the settings refuses such a file, naming the
// first line at fault and the ways out, and leaves its bytes as they were.
TEST_F(Vrlcfg, AMisreadFileIsNeverWrittenOver) {
  const std::string good = CfgText(std::vector<int>(64, 112), 50);
  std::string mixed;  // lines 1..9 CR LF, the rest LF alone
  for (int line = 1; line <= 65; ++line) mixed += std::string(line == 65 ? "50" : "112") + (line < 10 ? "\r\n" : "\n");
  // The base of the two cases with a number out of range: button 5 gets 300, which the message
  // says is stored as 44, that is 300 - 256, and 200 is over the 127 a key bounce may have.
  std::vector<int> keys(64, 112);
  const struct {
    const char* what;
    std::string file;
    std::string says;  // after "VRLGUI.CFG line "
  } damaged[] = {
      {"LF alone, as a Linux editor writes it", LfOnly(good), "1 ends in LF alone, as every line of the file does"},
      {"mixed line ends", mixed, "10 ends in LF alone: the configurator reads it and the line after it as one line"},
      {"no key bounce", CfgText(std::vector<int>(63, 112), 112), "65 is missing: the file ends after 64"},
      {"a word", "83\r\n84\r\nab\r\n" + CfgText(std::vector<int>(62, 112), 10),
       "3 is \"ab\", not a key number 0..255: the configurator skips it and gives the next number to button 3"},
      {"a blank line", CfgText({1, 2, 3, 4, 5, 6}, 7) + "\r\n" + CfgText(std::vector<int>(57, 1), 10), "8 is empty"},
      {"a key number out of range", CfgText(With(keys, 5, 300), 50),
       "5 is \"300\", not a key number 0..255 (the configurator stores 44)"},
      {"a key bounce out of range", CfgText(keys, 200),
       "65 is \"200\", not a key bounce 0..127 (the configurator ignores it)"},
      {"a line after the key bounce", good + "20\r\n", "66 is \"20\", after the key bounce on line 65"},
      {"text after a Ctrl-Z", good.substr(0, 20) + "\x1a" + good.substr(20),
       "5 holds a Ctrl-Z, where the configurator stops reading: the 304 byte(s) after it"},
  };
  const std::vector<std::vector<std::string>> writes = {
      {"set", "2", "F2"}, {"clear", "2"}, {"bounce", "20"}, {"reset"}};
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    for (const auto& args : writes) {
      Write(dir / "VRLGUI.CFG", d.file);
      const Result r = Run(args);
      EXPECT_EQ(r.code, 2) << args[0] << ": " << r.err;
      EXPECT_EQ(r.out, "") << args[0];
      EXPECT_EQ(r.err.rfind("vrlcfg: VRLGUI.CFG line " + d.says, 0), 0u) << r.err;
      EXPECT_NE(r.err.find("Nothing written: "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("vrlcfg import"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("--force to start from the defaults"), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(Cfg(), d.file) << args[0];
    }
    // Reading commands read it as the configurator does and say so.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"show"}, {"export"}, {"script"}}) {
      // These meet the file as the last refused write left it, which is still d.file. For them the
      // fault is only a warning on standard error, with code 0, since they do not overwrite the
      // settings.
      const Result r = Run(args);
      EXPECT_EQ(r.code, 0) << args[0];
      EXPECT_EQ(r.err.rfind("vrlcfg: warning: VRLGUI.CFG line " + d.says, 0), 0u) << args[0] << ": " << r.err;
      EXPECT_NE(r.err.find("vrlcfg takes the settings as the configurator reads them"), std::string::npos);
      EXPECT_EQ(Cfg(), d.file);
    }
  }
  // unix2dos is named where the line ends are at fault, and only there.
  Write(dir / "VRLGUI.CFG", LfOnly(good));
  EXPECT_NE(Run({"reset"}).err.find("(unix2dos VRLGUI.CFG)"), std::string::npos);
  Write(dir / "VRLGUI.CFG", CfgText(keys, 200));
  EXPECT_EQ(Run({"reset"}).err.find("unix2dos"), std::string::npos);

  // The ways out: --force starts from the defaults; import replaces it all.
  Write(dir / "VRLGUI.CFG", LfOnly(good));
  Result r = Run({"set", "--force", "2", "F2"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Button 2 is the only change to the defaults: the 112s of the damaged file are not carried
  // over.
  EXPECT_EQ(Cfg(), CfgText(With(kDefaults, 2, 113), 10));
  Write(dir / "good.cfg", good);
  ASSERT_EQ(Run({"--file", "good.cfg", "export", "good.json"}).code, 0);
  Write(dir / "VRLGUI.CFG", LfOnly(good));
  r = Run({"import", "good.json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Cfg(), good);

  // What the configurator reads as written, in its own forms, is changed.
  Write(dir / "VRLGUI.CFG", "  $53\r\n+84\r\n079\r\n" + CfgText(std::vector<int>(61, 1), 10) + "\r\n  \x1a");
  // $53 is 83, and 079 is the decimal 79, not an octal number. An empty line and a Ctrl-Z after
  // the key bounce are no fault either. The save then writes plain numbers: these three keys and
  // 61 times key 1.
  r = Run({"bounce", "20"});
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<int> read = {83, 84, 79};
  read.insert(read.end(), 61, 1);
  EXPECT_EQ(Cfg(), CfgText(read, 20));
}

// ---- what stands at a name vrlcfg writes ----

// A FIFO with a reader: what is written into it while the reader lives.
class FifoReader {
 public:
  // The order matters. The reading end opens first and without waiting; with a reader there, the
  // writing end opens at once as well, where it would otherwise wait. The thread starts last, when
  // both descriptors are in place.
  explicit FifoReader(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
        hold_(open(path.c_str(), O_WRONLY | O_CLOEXEC)),  // no end of the stream before Take
        thread_([this] { Read(); }) {}
  // A test that failed before Take still has the thread running. It is ended here first, since
  // destroying a thread not yet joined ends the process, and closing fd_ under it would break its
  // reads.
  ~FifoReader() {
    if (thread_.joinable()) Take();
    if (fd_ >= 0) close(fd_);
  }
  // Ends the stream and gives back all of it. With hold_ closed, read returns 0 once vrlcfg's end
  // is closed too, the thread returns, and only after the join is bytes_ read. Call it once: the
  // thread cannot be joined a second time.
  std::string Take() {
    if (hold_ >= 0) close(hold_);
    hold_ = -1;
    thread_.join();
    return bytes_;
  }

 private:
  void Read() {
    if (fd_ < 0) return;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      // The result of poll is not needed: after 100 ms without data the read gives EAGAIN and the
      // loop goes round again.
      poll(&p, 1, 100);
      char b[65536];
      const ssize_t n = read(fd_, b, sizeof b);
      if (n > 0) {
        bytes_.append(b, size_t(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        return;  // every writer gone, the test's own too
      }
    }
  }
  int fd_, hold_;
  std::string bytes_;
  // Has to stay the last member: the initializers run in the order of declaration, and the thread
  // uses the others as soon as it starts.
  std::thread thread_;
};

// What can stand at a name before vrlcfg runs. A new value needs its case in Named, Stand and
// ExpectStillStands and its place in kEveryStanding, which the tests walk.
enum class At { Nothing, File, LinkToFile, Device, LinkToDevice, Fifo, LinkToStdout, Folder };
const At kEveryStanding[] = {At::Nothing,      At::File, At::LinkToFile,   At::Device,
                             At::LinkToDevice, At::Fifo, At::LinkToStdout, At::Folder};
const char* Named(At at) {
  switch (at) {
    case At::Nothing: return "nothing";
    case At::File: return "a file";
    case At::LinkToFile: return "a link to a file";
    case At::Device: return "a character device";
    case At::LinkToDevice: return "a link to /dev/null";
    case At::Fifo: return "a FIFO";
    case At::LinkToStdout: return "a link to /dev/stdout";
    case At::Folder: return "a folder";
  }
  return "?";
}

// Puts what at names at folder/name ("real" beside it for a link to a file);
// false when the system does not allow it (mknod needs root).
bool Stand(At at, const std::string& folder, const std::string& name, const std::string& bytes) {
  // The name must be free and the folder there. bytes goes only into a plain file or the one a
  // link leads to. The link target real is relative, so it is found beside the link wherever the
  // folder is.
  const std::string path = folder + "/" + name;
  switch (at) {
    case At::Nothing: return true;
    case At::File: Write(path, bytes); return true;
    case At::LinkToFile: Write(folder + "/real", bytes); return symlink("real", path.c_str()) == 0;
    case At::Device: return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // as /dev/null
    case At::LinkToDevice: return symlink("/dev/null", path.c_str()) == 0;
    case At::Fifo: return mkfifo(path.c_str(), 0666) == 0;
    case At::LinkToStdout: return symlink("/dev/stdout", path.c_str()) == 0;
    case At::Folder: return mkdir(path.c_str(), 0755) == 0;
  }
  return false;
}

// What stands at path is still what at put there.
void ExpectStillStands(At at, const std::string& path) {
  // lstat looks at the name itself and does not follow a link; with stat, a link that had been
  // replaced by a plain file could not be told from one still there.
  struct stat own;
  ASSERT_EQ(lstat(path.c_str(), &own), 0) << path;
  switch (at) {
    // Nothing shares the plain file's check, since by then vrlcfg has made a file there. For a
    // name that is still absent the lstat above fails, so callers leave that case out.
    case At::Nothing:
    case At::File: EXPECT_TRUE(S_ISREG(own.st_mode)); break;
    case At::LinkToFile:
    case At::LinkToDevice:
    case At::LinkToStdout: EXPECT_TRUE(S_ISLNK(own.st_mode)) << "the link stays a link"; break;
    case At::Device:
      EXPECT_TRUE(S_ISCHR(own.st_mode));
      EXPECT_EQ(own.st_rdev, makedev(1, 3));
      break;
    case At::Fifo: EXPECT_TRUE(S_ISFIFO(own.st_mode)); break;
    case At::Folder: EXPECT_TRUE(S_ISDIR(own.st_mode)); break;
  }
}

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Exports, scripts and label sheets: into a device or a FIFO as a stream; a
// plain file (or where a link to one leads) replaced whole; a folder refused.
// Nothing is ever left beside the name, and what stood there still stands.
TEST_F(Vrlcfg, AnOutputIsWrittenAsWhatStandsAtItsName) {
  Write(dir / "VRLGUI.CFG", CfgText(Sample(), 33));
  // What each command writes to standard output is the measure for what it must put into a named
  // place. Each box below holds the same settings, so the bytes must be equal.
  const std::string json = Run({"export"}).out, csv = Run({"export", "--format", "csv"}).out,
                    script = Run({"script"}).out;
  ASSERT_FALSE(json.empty());
  const struct {
    std::vector<std::string> args;  // the name comes last
    std::string name;
    std::string bytes;  // empty: a PDF
  } writers[] = {
      {{"export"}, "out.json", json},
      {{"export", "--format", "csv"}, "out.csv", csv},
      {{"script"}, "PROG.SCR", script},
      {{"labels"}, "sheet.pdf", ""},
  };
  // A PDF is checked only by its first bytes and its end mark, which a stream cut short would
  // lack; the other outputs are compared byte for byte.
  auto expectBytes = [](const std::string& got, const std::string& wanted, const char* where) {
    if (wanted.empty()) {
      EXPECT_EQ(got.rfind("%PDF-", 0), 0u) << where;
      EXPECT_NE(got.find("%%EOF"), std::string::npos) << where;
    } else {
      EXPECT_EQ(got, wanted) << where;
    }
  };
  bool devices = true;
  for (const auto& w : writers) {
    for (At at : kEveryStanding) {
      SCOPED_TRACE(w.args[0] + " onto " + Named(at));
      TempDir box{"vrlcfg_out_"};
      Write(box / "VRLGUI.CFG", CfgText(Sample(), 33));
      if (!Stand(at, box.Path(), w.name, "old bytes")) {
        // Only the device may fail to be made. A failure of another kind is trouble in the test's
        // surroundings and stops the test.
        ASSERT_EQ(at, At::Device) << strerror(errno);
        devices = false;  // mknod without root
        continue;
      }
      // 0640 is unlike the rights a new file normally gets, so a replacement that does not take
      // over the old rights shows in the check below.
      if (at == At::File) chmod((box / w.name).c_str(), 0640);
      ASSERT_EQ(mkdir((box / "tmp").c_str(), 0700), 0);  // its TMPDIR, for a sheet on its way into a stream
      // Taken after the setup, so tmp and real are in it. The name itself is added for the case
      // where nothing stood there; for the others it is in the set already.
      std::set<std::string> expected = Entries(box.Path());
      expected.insert(w.name);
      std::unique_ptr<FifoReader> reader;
      // The reader has to be there before vrlcfg opens the FIFO: opening one for writing normally
      // waits for a reader.
      if (at == At::Fifo) reader = std::make_unique<FifoReader>(box / w.name);
      std::vector<std::string> args = w.args;
      args.push_back(w.name);
      const Result r = RunIn(box.Path(), args, {"TMPDIR=" + box / "tmp"});
      const std::string streamed = reader ? reader->Take() : "";
      EXPECT_EQ(Entries(box.Path()), expected) << "nothing left beside it";
      EXPECT_TRUE(std::filesystem::is_empty(box / "tmp")) << "no temporary file left";
      if (at == At::Folder) {
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "vrlcfg: \"" + w.name + "\" is a folder, not a file to write: nothing written\n");
        EXPECT_TRUE(std::filesystem::is_empty(box / w.name));
        ExpectStillStands(at, box / w.name);
        continue;
      }
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      ExpectStillStands(at, box / w.name);
      switch (at) {
        case At::Nothing:
        case At::File: expectBytes(ReadText(box / w.name), w.bytes, "the file"); break;
        case At::LinkToFile: expectBytes(ReadText(box / "real"), w.bytes, "the file the link leads to"); break;
        case At::Fifo: expectBytes(streamed, w.bytes, "the FIFO's reader"); break;
        case At::LinkToStdout: expectBytes(r.out, w.bytes, "standard output"); break;
        // The two device cases are left, the null device in both: what goes in cannot be read
        // back, so the test asks only that nothing went to standard output instead.
        default: EXPECT_EQ(r.out, ""); break;
      }
      if (at == At::File) {
        struct stat st;
        ASSERT_EQ(stat((box / w.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its rights";
      }
    }
  }
  // Skipped only at the end, so the other cases have run and their failures are reported.
  if (!devices) GTEST_SKIP() << "no character device made (mknod needs root); the other cases ran";
}

// lint --fix reads the script twice and writes it back: a plain file (or a
// link to one, which stays a link) only; a script that is not there is exit 2.
TEST_F(Vrlcfg, LintFixWritesOnlyAPlainScript) {
  for (At at : kEveryStanding) {
    SCOPED_TRACE(Named(at));
    TempDir box{"vrlcfg_lint_"};
    if (!Stand(at, box.Path(), "S.SCR", "> C1\n< C1\n")) continue;  // no mknod without root
    const std::set<std::string> before = Entries(box.Path());
    const Result r = RunIn(box.Path(), {"lint", "--fix", "S.SCR"}, {}, 5000);
    EXPECT_EQ(Entries(box.Path()), before);
    const bool plain = at == At::File || at == At::LinkToFile;
    EXPECT_EQ(r.code, plain ? 0 : 2) << r.out << r.err;
    if (at != At::Nothing) ExpectStillStands(at, box / "S.SCR");
    if (plain) {
      EXPECT_EQ(r.out, "S.SCR: 2 line end(s) made CR LF\n");
      EXPECT_EQ(ReadText(box / (at == At::File ? "S.SCR" : "real")), "> C1\r\n< C1\r\n");
    } else {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

// The settings file is a plain file, a link to one (which stays a link) or
// absent; anything else is exit 2 for every command, with nothing touched.
TEST_F(Vrlcfg, TheSettingsFileIsAPlainFileOrAbsent) {
  const std::string old = CfgText(Sample(), 33);
  nlohmann::ordered_json doc;
  // Key bounce 7 and key 31 on each button differ from Sample with 33, so an import that works
  // changes the file. Each of the other writing commands changes something in Sample too, which
  // the comparison with old relies on.
  doc["bounce"] = 7;
  for (int b = 1; b <= 64; ++b) doc["buttons"][std::to_string(b)] = 31;
  const struct {
    std::vector<std::string> args;
    bool writes;
  } commands[] = {
      {{"set", "1", "F1"}, true},    {{"clear", "1"}, true}, {{"bounce", "20"}, true}, {{"reset"}, true},
      {{"import", "in.json"}, true}, {{"show"}, false},      {{"export"}, false},      {{"script"}, false},
  };
  for (const auto& c : commands) {
    for (At at : kEveryStanding) {
      SCOPED_TRACE(c.args[0] + " with the settings file " + Named(at));
      TempDir box{"vrlcfg_cfg_"};
      Write(box / "in.json", doc.dump());
      if (!Stand(at, box.Path(), "t.cfg", old)) continue;  // no mknod without root
      const std::set<std::string> before = Entries(box.Path());
      std::vector<std::string> args = {"--file", "t.cfg"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Result r = RunIn(box.Path(), args, {}, 5000);  // a FIFO opened for reading would wait for ever
      std::set<std::string> after = Entries(box.Path());
      // Nothing counts as plain here, unlike in the lint test: a missing settings file reads as
      // the defaults, and a writing command makes it.
      const bool plain = at == At::File || at == At::LinkToFile || at == At::Nothing;
      if (!plain) {
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("\"t.cfg\" is not a plain file ("), std::string::npos) << r.err;
        EXPECT_EQ(after, before) << "nothing made beside it";
        ExpectStillStands(at, box / "t.cfg");
        continue;
      }
      EXPECT_EQ(r.code, 0) << r.err;
      // The new file is the one change allowed, so it is taken out before the comparison; a
      // temporary file would still show.
      if (at == At::Nothing && c.writes) after.erase("t.cfg");
      EXPECT_EQ(after, before) << "nothing left beside it";
      if (at == At::Nothing && !c.writes) continue;
      ExpectStillStands(at, box / "t.cfg");
      const std::string now = ReadText(box / (at == At::LinkToFile ? "real" : "t.cfg"));
      if (c.writes) {
        EXPECT_NE(now, old);
        EXPECT_EQ(now.size() >= 2 ? now.substr(now.size() - 2) : "", "\r\n") << "as SaveConfig writes it";
      } else {
        EXPECT_EQ(now, old);
      }
    }
  }
}

// A save the host refuses says why, in the host's words (read-only, full,
// not permitted), on the one line; the file stays as it was. strace makes
// the host refuse the temporary file's creation, a write into it or its
// flush to the disk.
TEST_F(Vrlcfg, ASaveThatFailsSaysWhy) {
  if (!OnPath("strace")) GTEST_SKIP() << "no strace";
  // strace matches by path, so the temporary file is named in both forms, the full one and the one
  // relative to the folder. The full one is canonical, as a descriptor's path is, in case the temp
  // folder is reached through a link.
  const std::string temp = std::filesystem::canonical(dir.Path()).string() + "/VRLGUI.$$$";
  const struct {
    const char* injected;
    const char* why;
  } cases[] = {
      {"openat:error=EROFS", "Read-only file system"},   {"openat:error=EACCES", "Permission denied"},
      {"openat:error=EPERM", "Operation not permitted"}, {"write:error=ENOSPC", "No space left on device"},
      {"fsync:error=EDQUOT", "Disk quota exceeded"},
  };
  const char* asan = getenv("ASAN_OPTIONS");  // LeakSanitizer cannot run under ptrace
  // Added after what the variable holds already: options set by whoever runs the tests stay, and
  // the last setting of detect_leaks counts.
  const std::string noLeakCheck = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.injected);
    const std::string old = CfgText(kDefaults, 33);
    Write(dir / "VRLGUI.CFG", old);
    ChildOptions o;
    o.program = "strace";
    // -P keeps the injected error to calls on the temporary file. Without it a failing write would
    // also hit the message on standard error, and a failing openat the libraries loaded at the
    // start. -f follows threads and child processes, and the trace itself goes to /dev/null.
    o.args = {"-qq",       "-f",     "-o",         "/dev/null", "-P",
              temp,        "-P",     "VRLGUI.$$$", "-e",        std::string("inject=") + c.injected,
              VRLCFG_PATH, "bounce", "20"};
    o.dir = dir.Path();
    o.env = {"VORREL_LINE", noLeakCheck};
    o.input = ChildInput::Pipe;
    const testsupport::ChildResult r = testsupport::ChildRun(o, "", std::chrono::seconds(20));
    // strace ends with the exit code of the program it runs, so this is vrlcfg's own.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("vrlcfg: cannot save \"VRLGUI.CFG\": ") + c.why + "\n");
    EXPECT_EQ(Cfg(), old);
    // The temporary file must be gone even when it had been made and only the write or the flush
    // failed.
    EXPECT_FALSE(std::filesystem::exists(dir / "VRLGUI.$$$"));
  }
}

}  // namespace
