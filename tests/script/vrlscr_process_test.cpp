// The VRLSCR executable as users run it: real time, a terminal or a pipe as
// standard input, and a keyboard line led to a test peer on a unix: socket
// that records every byte the PC sends and answers as the test chooses.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/script/script_fixture.h"
#include "tests/support/line_harness.h"

namespace {

using scripttest::kBanner;
using scripttest::kHelpPage;
using testsupport::ChildInput;
using testsupport::ChildOptions;
using testsupport::ChildResult;

class VrlscrProcess : public ::testing::Test {
 protected:
  ChildResult Run(ChildOptions run, const std::string& stdinBytes = "",
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    run.program = VRLSCR_PATH;
    run.dir = dir_.Path();
    if (line_ != nullptr) run.env.push_back("VORREL_LINE=" + line_->LineSetting());
    return testsupport::ChildRun(run, stdinBytes, limit);
  }
  ChildResult RunScript(const std::string& bytes, std::vector<std::string> extra = {}) {
    dir_.Write("S.TXT", bytes);
    ChildOptions run;
    run.args = std::move(extra);
    run.args.push_back("S.TXT");
    return Run(run);
  }
  scripttest::TempDir dir_;
  linetest::LineHarness* line_ = nullptr;
};

TEST_F(VrlscrProcess, HelpPageAndExitCode1) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"/?"}, {"-h", "/S"}}) {
    ChildOptions run;
    run.args = args;
    ChildResult r = Run(run);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kHelpPage);
  }
}

TEST_F(VrlscrProcess, TheInteractiveConsoleIsRefusedAsAScript) {
  ChildOptions run;
  run.args = {"/X"};
  run.input = ChildInput::Terminal;
  ChildResult r = Run(run);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, kBanner + "Unable to process script: \"CON\"\r\n");
  run.args = {"/S"};
  r = Run(run);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
}

TEST_F(VrlscrProcess, AScriptNamedAsTheTerminalIsRefusedToo) {
  ChildOptions run;
  run.args = {testsupport::kTerminalArg};
  run.input = ChildInput::Terminal;
  ChildResult r = Run(run, "", std::chrono::seconds(5));
  ASSERT_EQ(r.out.substr(0, kBanner.size()), kBanner);
  const std::string message = r.out.substr(kBanner.size());
  EXPECT_EQ(message.substr(0, 27), "Unable to process script: \"") << message;
  EXPECT_NE(message.find("dev/pts/"), std::string::npos) << "the name as given: " << message;
  EXPECT_EQ(r.exitCode, 2);
}

TEST_F(VrlscrProcess, APipedScriptRuns) {
  ChildOptions run;
  run.args = {"/Q"};
  run.input = ChildInput::Pipe;
  ChildResult r = Run(run, ">EE\r\n<EE\r\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + "-> 0xEE\r\n<- 0xEE\r\n");
}

// In real time a busy host only makes a run longer, so only the bounds that
// hold on any host are checked here: no sooner than the pause and the 2000 ms
// (the program's clock never runs ahead of the host's), and no hang. How
// little over 2000 ms the wait ends is measured in virtual time
// (vrlscr_run_test.cpp).
TEST_F(VrlscrProcess, ATimedOutWaitEndsNoSoonerThan2000MsAfterItStarts) {
  ChildResult empty = RunScript("");
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_GT(empty.wallMs, 100) << "the pause before the link is taken";
  ChildResult r = RunScript("<41\r\n");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, kBanner + "Timed out trying to get: 0x41\r\n");
  EXPECT_GT(r.wallMs, 2100);
  EXPECT_LT(r.wallMs, 15000);
}

TEST_F(VrlscrProcess, OnAUnixLineEveryScriptByteGoesOutAndAnswersComeBack) {
  linetest::LineHarness line;
  line.Answer(linetest::UnitProtocol());
  line_ = &line;
  ChildResult r = RunScript(">C2\r\n<C2\r\n>05\r\n<C2\r\n>EE\r\n<EE\r\n>F4\r\n<FA\r\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner +
                       "-> 0xC2\r\n<- 0xC2\r\n-> 0x05\r\n<- 0xC2\r\n"
                       "-> 0xEE\r\n<- 0xEE\r\n-> 0xF4\r\n<- 0xFA\r\n");
  EXPECT_EQ(line.Received(), (linetest::Bytes{0xC2, 0x05, 0xEE, 0xF4}));
}

TEST_F(VrlscrProcess, BytesFromTheLineBeforeTheLinkIsTakenAreNotSeen) {
  linetest::LineHarness line;
  line.AtConnect({0x41});  // before the 100 ms pause ends
  line.After(linetest::Millis(400), {0x1C, 0x41});
  line_ = &line;
  ChildResult r = RunScript("<41\r\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + "<- 0x1C\r\n<- 0x41\r\n");
}

TEST_F(VrlscrProcess, SilentStillSendsEveryByte) {
  linetest::LineHarness line;
  line.Answer(linetest::EchoEach());
  line_ = &line;
  ChildResult r = RunScript(">01\r\n<01\r\n>FF\r\n>00\r\n<FF\r\n", {"/S"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(line.Received(), (linetest::Bytes{0x01, 0xFF, 0x00}));
}

}  // namespace
