// VRLSCR.EXE in DOSBox: its command line, its messages byte for byte, its
// exit codes, and real exchanges with the keyboard controller (DOSBox answers
// every byte written to port 0x60 with 0xFA, 0xEE included).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/pc/dos/dosbox_session.h"
#include "tests/script/script_fixture.h"

namespace {

const std::filesystem::path kScriptRunner = std::filesystem::path(VRL_DOS_DIR) / "VRLSCR.EXE";

// The same pages as the hosted build prints.
using scripttest::kBanner;
using scripttest::kHelpPage;

class ScriptRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kScriptRunner)) GTEST_SKIP() << "VRLSCR.EXE not built";
    dos.CopyIn(kScriptRunner, "VRLSCR.EXE");
  }
  dostest::DosBoxSession dos;
};

struct HelpCase {
  const char* name;
  const char* parameters;
};

class ScriptRunnerHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(ScriptRunnerHelp, PrintsThePageAndEndsWithCode1) {
  if (!std::filesystem::exists(kScriptRunner)) GTEST_SKIP() << "VRLSCR.EXE not built";
  dostest::DosBoxSession dos;
  dos.CopyIn(kScriptRunner, "VRLSCR.EXE");
  dos.Add(std::string("VRLSCR") + GetParam().parameters);
  auto r = dos.Run();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].output, kHelpPage);
  EXPECT_EQ(r[0].exitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ScriptRunnerHelp,
                         ::testing::Values(HelpCase{"NoParameters", ""}, HelpCase{"Question", " /?"},
                                           HelpCase{"LowerH", " -h"},
                                           HelpCase{"AfterNameAndSilent", " NOFILE.SCR /S /H"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptRunner, MissingFileNamesItAndEndsWithCode2) {
  dos.Add("VRLSCR NOFILE.SCR");
  dos.Add("VRLSCR /S NOFILE.SCR");
  auto r = dos.Run();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].output, kBanner + "Unable to process script: \"NOFILE.SCR\"\r\n");
  EXPECT_EQ(r[0].exitCode, 2);
  EXPECT_EQ(r[1].output, "");
  EXPECT_EQ(r[1].exitCode, 2);
}

TEST_F(ScriptRunner, EchoRequestIsAnsweredByTheController) {
  dos.Write("ECHO.SCR", "> EE\r\n< FA\r\n");
  dos.Add("VRLSCR ECHO.SCR");
  dos.Add("VRLSCR /S ECHO.SCR");
  auto r = dos.Run();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].output, kBanner + "-> 0xEE\r\n<- 0xFA\r\n");
  EXPECT_EQ(r[0].exitCode, 0);
  EXPECT_EQ(r[1].output, "");
  EXPECT_EQ(r[1].exitCode, 0);
}

// Every answer is printed as it is taken, the matching one ends the wait;
// the keyboard stays usable for the next program (the vector came back).
TEST_F(ScriptRunner, SeveralExchangesInOneScript) {
  dos.Write("MANY.SCR", "> f2\r\n<fa\r\n  >  e  d  \r\n< FA\r\n>00\r\n<FA\r\n");
  dos.Add("VRLSCR MANY.SCR");
  dos.Add("VRLSCR MANY.SCR");
  auto r = dos.Run();
  ASSERT_EQ(r.size(), 2u);
  const std::string expected = kBanner + "-> 0xF2\r\n<- 0xFA\r\n-> 0xED\r\n<- 0xFA\r\n-> 0x00\r\n<- 0xFA\r\n";
  EXPECT_EQ(r[0].output, expected);
  EXPECT_EQ(r[0].exitCode, 0);
  EXPECT_EQ(r[1].output, expected);
}

TEST_F(ScriptRunner, ScriptFromRedirectedStandardInput) {
  dos.Write("ECHO.SCR", "> EE\r\n< FA\r\n");
  dos.Add("VRLSCR /S <ECHO.SCR");
  auto r = dos.Run();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].exitCode, 0);
  EXPECT_EQ(r[0].output, "");
}

// The BIOS tick count at the end of a probe run's output ("ticks N").
long TicksOf(const dostest::CommandResult& r) {
  auto at = r.output.find("ticks ");
  return at == std::string::npos ? -1 : std::atol(r.output.c_str() + at + 6);
}

// Nothing answers 0xC2 here: the wait runs out a little over 2 s after it
// began (the 100 ms before the link opens included). The time is read from
// the BIOS tick count in DOS just before and after the program, so neither
// DOSBox's own start nor a busy host, which slows DOSBox's clock together
// with the program, moves it.
TEST_F(ScriptRunner, UnansweredWaitTimesOutAfterTwoSecondsWithCode3) {
  const std::filesystem::path probe = std::filesystem::path(VRL_DOS_DIR) / "VRLPROBE.EXE";
  dos.CopyIn(probe, "VRLPROBE.EXE");
  dos.Write("WAIT.SCR", "< C2\r\n");
  dos.Add("VRLPROBE TICKS");
  dos.Add("VRLSCR WAIT.SCR");
  dos.Add("VRLPROBE TICKS");
  auto r = dos.Run();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].output, kBanner + "Timed out trying to get: 0xC2\r\n");
  EXPECT_EQ(r[1].exitCode, 3);
  long before = TicksOf(r[0]), after = TicksOf(r[2]);
  ASSERT_GE(before, 0) << r[0].output;
  ASSERT_GE(after, 0) << r[2].output;
  constexpr long kTicksPerDay = 0x1800B0;
  long ticks = (after - before + kTicksPerDay) % kTicksPerDay;
  double ms = ticks * 65536.0 * 1000.0 / 1193182.0;
  // One tick (55 ms) of reading slack on each side.
  EXPECT_GE(ms, 2000.0 - 55.0);
  EXPECT_LE(ms, 2100.0 + 300.0);
  std::printf("wait for 0xC2 took %.0f ms of DOS time (%ld ticks), %.2f s of wall time in all\n", ms, ticks,
              dos.SecondsTaken());
}

}  // namespace
