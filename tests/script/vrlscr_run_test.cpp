// VRLSCR run whole on the hosted PC in virtual time, with the simulated unit
// on the keyboard line: help page, exit codes, the pause, the script's line
// rules and the waits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/script/script_fixture.h"
#include "tests/support/run_hosted.h"

namespace {

using hostedtest::Input;
using hostedtest::RunHosted;
using hostedtest::RunOptions;
using hostedtest::RunResult;
using scripttest::kBanner;
using scripttest::kHelpPage;

// Each run is a whole program run in the test's own folder, judged by its exit code, its output
// and the virtual milliseconds it took. The folder lasts for the test, so files written before one
// run are still there for the next.
class Vrlscr : public ::testing::Test {
 protected:
  RunResult Run(std::vector<std::string> args, Input input = Input::None, std::string stdinBytes = "") {
    RunOptions o;
    o.args = std::move(args);
    o.dir = dir_.Path();
    o.input = input;
    o.stdinBytes = std::move(stdinBytes);
    return RunHosted(o);
  }
  RunResult RunScript(const std::string& bytes, std::vector<std::string> extra = {}) {
    // The file is replaced on each call and closed before the program starts. Its name goes last,
    // after the extra switches.
    dir_.Write("S.TXT", bytes);
    extra.push_back("S.TXT");
    return Run(extra);
  }
  scripttest::TempDir dir_;
};

TEST_F(Vrlscr, HelpPageByteForByteWithExitCode1) {
  // No S.TXT exists here: the help switch ends the program before a script is opened. Silent mode
  // does not hold the page back, and with no arguments at all the page comes too.
  const std::vector<std::vector<std::string>> forms = {
      {}, {"/?"}, {"-?"}, {"/H"}, {"-h"}, {"/help"}, {"S.TXT", "/?"}, {"/S", "/?"}, {"/s", "-H", "x"},
  };
  for (const auto& args : forms) {
    RunResult r = Run(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(r.exitCode, 1) << shown;
    EXPECT_EQ(r.out, kHelpPage) << shown;
  }
}

TEST_F(Vrlscr, AScriptThatCannotBeOpenedEndsWithExitCode2BeforeThePause) {
  // A folder can be opened but not read, so it takes another way to the same refusal as a missing
  // file.
  mkdir((dir_.Path() + "/FOLDER").c_str(), 0755);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Silent mode counts wherever the switch stands, also after the name. In the last case both "/"
  // and "-" are names and the later one wins, so "-" is looked for as a file and does not mean
  // standard input.
  const Case cases[] = {
      {{"MISSING.TXT"}, kBanner + "Unable to process script: \"MISSING.TXT\"\r\n"},
      {{"/S", "MISSING.TXT"}, ""},
      {{"MISSING.TXT", "/s"}, ""},
      {{"FOLDER"}, kBanner + "Unable to process script: \"FOLDER\"\r\n"},
      {{"/SILENT", "FOLDER"}, ""},
      {{"/", "-"}, kBanner + "Unable to process script: \"-\"\r\n"},
  };
  for (const auto& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    // The pause alone takes 100 ms, so a run under 50 ms cannot have reached it.
    EXPECT_LT(r.machineMs, 50) << c.args[0] << ": no pause before the refusal";
  }
}

TEST_F(Vrlscr, AnEmptyScriptPausesAndEndsWithExitCode0) {
  // A script without lines still gets the banner and the pause, which makes this run the measure
  // of the start-up for the timing tests.
  RunResult r = RunScript("");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_GT(r.machineMs, 100);
  EXPECT_LT(r.machineMs, 100 + 25) << "the pause, calibration and the end";
}

TEST_F(Vrlscr, SendsAndWaitsForTheUnitsAnswers) {
  RunResult r = RunScript(">EE\r\n<EE\r\n>F4\r\n<FA\r\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + "-> 0xEE\r\n<- 0xEE\r\n-> 0xF4\r\n<- 0xFA\r\n");
  // An empty script may take up to 125 ms, which leaves about 25 ms for both exchanges. A wait
  // that missed its answer would run for 2000 ms and end with exit code 3.
  EXPECT_LT(r.machineMs, 150) << "each answer comes within a few milliseconds";
}

// The start-up (calibration, the 100 ms pause) is measured by an empty
// script; what a timed-out wait adds to it is the wait (one idle lets at
// most about a millisecond pass).
TEST_F(Vrlscr, AWaitThatGetsNothingTimesOutALittleOver2000Ms) {
  double startUp = RunScript("").machineMs;
  // The send after the wait must leave no trace in the output: a timeout ends the program, not
  // just the line.
  RunResult r = RunScript("<41\r\n>EE\r\n");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, kBanner + "Timed out trying to get: 0x41\r\n");
  EXPECT_GT(r.machineMs - startUp, 2000);
  EXPECT_LT(r.machineMs - startUp, 2003);
}

TEST_F(Vrlscr, BytesThatDoNotMatchArePrintedAndDoNotRenewTheLimit) {
  double startUp = RunScript("").machineMs;
  // The unit answers 0xF4 with 0xFA, not with the 0xEE awaited.
  RunResult r = RunScript(">F4\r\n<EE\r\n");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, kBanner + "-> 0xF4\r\n<- 0xFA\r\nTimed out trying to get: 0xEE\r\n");
  // The limit counts from the start of the wait, so sending 0xF4 and receiving 0xFA have to fit in
  // the 3 ms above 2000.
  EXPECT_LT(r.machineMs - startUp, 2003);
}

TEST_F(Vrlscr, SilentModeLeavesOnlyTheExitCode) {
  RunResult ok = RunScript(">EE\r\n<EE\r\n", {"/S"});
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.out, "");
  // With nothing printed, exit code 3 is the only sign of the timeout. The long spelling in lower
  // case is the same switch as "/S".
  RunResult late = RunScript("<41\r\n", {"-silent"});
  EXPECT_EQ(late.exitCode, 3);
  EXPECT_EQ(late.out, "");
}

struct RuleCase {
  const char* what;
  std::string script;
  std::string out;  // after the banner
};

TEST_F(Vrlscr, LineRules) {
  const std::string words = "> C1 and then some words\r\n";
  // Two cases sit on the 255-character limit. ">ED" with 297 more makes 300 characters, of which
  // the last 45 are dropped up to the line end. ">ED" with 252 blanks makes exactly 255, so ">F4"
  // starts at the 256th and would send 0xF4 if the rest were taken for a new line. In the first
  // case "<EE" is no wait but ignored text after the code.
  const RuleCase cases[] = {
      {"lines ending in LF alone are one line: only its start runs", ">EE\n<EE\n>F4\n", "-> 0xEE\r\n"},
      {"Ctrl-Z ends the script", ">EE\r\n\x1A>F4\r\n", "-> 0xEE\r\n"},
      {"a 300-character line keeps 255; the next line reads normally", ">ED" + std::string(297, 'x') + "\r\n>F4\r\n",
       "-> 0xED\r\n-> 0xF4\r\n"},
      {"the 256th character of a long line is not read as a new line", ">ED" + std::string(252, ' ') + ">F4\r\n",
       "-> 0xED\r\n"},
      {"blanks anywhere", "   >   e  e   \r\n", "-> 0xEE\r\n"},
      {"a tab first makes a comment", "\t>EE\r\n>F4\r\n", "-> 0xF4\r\n"},
      {"too short after blank removal", "> E\r\n>\r\n\r\n", ""},
      {"words after the code", words, "-> 0xC1\r\n"},
      {"other operations are comments", "; >EE\r\n# <EE\r\nEE\r\n", ""},
      {"a last line without a line end", ">EE", "-> 0xEE\r\n"},
      {"CR alone ends a line", ">EE\r<EE\r", "-> 0xEE\r\n<- 0xEE\r\n"},
  };
  for (const auto& c : cases) {
    RunResult r = RunScript(c.script);
    // Code 0 also shows that no wait timed out: the one wait that runs, in the CR case, gets the
    // unit's answer to 0xEE.
    EXPECT_EQ(r.exitCode, 0) << c.what;
    EXPECT_EQ(r.out, kBanner + c.out) << c.what;
  }
}

TEST_F(Vrlscr, TheLastScriptNameWinsAndStandardInputServesWhenThereIsNone) {
  dir_.Write("A.TXT", ">01\r\n");
  dir_.Write("B.TXT", ">02\r\n");
  RunResult last = Run({"A.TXT", "B.TXT"});
  EXPECT_EQ(last.out, kBanner + "-> 0x02\r\n");
  for (Input input : {Input::Pipe, Input::File}) {
    // The silent run prints nothing, so the script ends in a wait the unit never satisfies, and
    // exit code 3 proves that it was read.
    RunResult in = Run({"/S"}, input, ">EE\r\n<EE\r\n<41\r\n");
    EXPECT_EQ(in.exitCode, 3) << "the script from standard input ran to its wait";
    // An unknown switch changes nothing but is needed here, because a run without arguments shows
    // the help page.
    RunResult shown = Run({"/X"}, input, ">EE\r\n<EE\r\n");
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.out, kBanner + "-> 0xEE\r\n<- 0xEE\r\n");
  }
}

// On the hosted PC a parameter led by "/" is the script's name when it holds
// a second "/" or names an existing file; the other switches stay switches,
// and so does a directory (standard input is then the script).
TEST_F(Vrlscr, OnTheHostedPcAHostPathIsTheScriptsName) {
  dir_.Write("A.TXT", ">01\r\n");
  // This script can only time out, so exit code 3 tells that it ran even in silent mode.
  dir_.Write("W.TXT", "<41\r\n");
  const std::string a = dir_.Path() + "/A.TXT", w = dir_.Path() + "/W.TXT";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  };
  // "/NODIR/NONE.SCR" is a name by its second "/", though nothing is there, and so ends with code
  // 2. "/tmp" has one "/" and is a directory, so it stays a switch and the piped script runs.
  const Case cases[] = {
      {{a}, 0, kBanner + "-> 0x01\r\n"},
      {{"/S", w}, 3, ""},
      {{w, "/S"}, 3, ""},
      {{"A.TXT", a}, 0, kBanner + "-> 0x01\r\n"},
      {{"/NODIR/NONE.SCR"}, 2, kBanner + "Unable to process script: \"/NODIR/NONE.SCR\"\r\n"},
      {{"/tmp", "/Q"}, 0, kBanner + "-> 0xEE\r\n<- 0xEE\r\n"},
      {{"/H", a}, 1, kHelpPage},
  };
  for (const Case& c : cases) {
    // Every case gets the same piped script, so "-> 0xEE" in the output means that no parameter
    // was taken as the script's name.
    RunResult r = Run(c.args, Input::Pipe, ">EE\r\n<EE\r\n");
    std::string shown;
    for (const auto& arg : c.args) shown += arg + " ";
    EXPECT_EQ(r.exitCode, c.exitCode) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
  }
}

}  // namespace
