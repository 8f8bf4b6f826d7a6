// The DOS platform itself, checked piece by piece by the probe program in
// DOSBox: start-up, far memory, the blocks after the image, files, the
// interrupt entry, locked instructions, the keyboard link and the forced end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/pc/dos/dosbox_session.h"

namespace {

const std::filesystem::path kProbe = std::filesystem::path(VRL_DOS_DIR) / "VRLPROBE.EXE";

struct ProbeCase {
  const char* check;
};

class ProbeCheck : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeCheck, EveryStepHolds) {
  dostest::DosBoxSession dos;
  dos.CopyIn(kProbe, "VRLPROBE.EXE");
  dos.Add(std::string("VRLPROBE ") + GetParam().check);
  auto results = dos.Run();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].exitCode, 0) << results[0].output;
  const std::string lines = "\n" + results[0].output;
  EXPECT_EQ(lines.find("\nbad "), std::string::npos) << results[0].output;
  EXPECT_NE(results[0].output.find("ok "), std::string::npos) << results[0].output;
}

INSTANTIATE_TEST_SUITE_P(Platform, ProbeCheck,
                         ::testing::Values(ProbeCase{"FAR"}, ProbeCase{"BLOCKS"}, ProbeCase{"FILES"}, ProbeCase{"ISR"},
                                           ProbeCase{"LINK"}, ProbeCase{"ATOMIC"}, ProbeCase{"MOUSE"}),
                         [](const auto& info) { return std::string(info.param.check); });

TEST(ProbeStart, CommandTailKeepsBlanksAndDropsTheRedirection) {
  dostest::DosBoxSession dos;
  dos.CopyIn(kProbe, "VRLPROBE.EXE");
  dos.Add("VRLPROBE TAIL  a\tb/c");
  auto results = dos.Run();
  ASSERT_EQ(results.size(), 1u);
  // DOS hands over the blank after the program name; the tab stays a tab.
  EXPECT_EQ(results[0].output.substr(0, 13), "[ TAIL  a\tb/c") << results[0].output;
}

TEST(ProbeStart, ExitCodesReachDos) {
  dostest::DosBoxSession dos;
  dos.CopyIn(kProbe, "VRLPROBE.EXE");
  const int codes[] = {0, 1, 37, 128, 255};
  for (int code : codes) dos.Add("VRLPROBE EXIT " + std::to_string(code));
  auto results = dos.Run();
  ASSERT_EQ(results.size(), std::size(codes));
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].exitCode, codes[i]);
}

// A divide error ends the program through the exit chain with code 200, and
// the vectors the platform took are given back: the next program finds the
// same previous owners as the first one did.
TEST(ProbeForcedEnd, DivideErrorRunsTheExitChainAndGivesVectorsBack) {
  dostest::DosBoxSession dos;
  dos.CopyIn(kProbe, "VRLPROBE.EXE");
  dos.Add("VRLPROBE VECTORS");
  dos.Add("VRLPROBE DIVIDE");
  dos.Add("VRLPROBE VECTORS");
  auto results = dos.Run();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[1].exitCode, 200);
  EXPECT_EQ(results[1].output, "dividing\r\nexit step ran\r\n");
  EXPECT_EQ(results[0].exitCode, 0);
  EXPECT_NE(results[0].output.find("vector 0000 "), std::string::npos) << results[0].output;
  EXPECT_EQ(results[2].output, results[0].output);
}

// Prints the cost of one ClockNow in DOSBox at 10000 cycles per millisecond.
TEST(ProbeClock, ReadingCostInDosBoxCycles) {
  dostest::DosBoxSession dos;
  dos.CopyIn(kProbe, "VRLPROBE.EXE");
  dos.Add("VRLPROBE CLOCK");
  auto results = dos.Run();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].exitCode, 0) << results[0].output;
  unsigned long calls = 0, ms = 0;
  auto at = results[0].output.find("calls ");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(std::sscanf(results[0].output.c_str() + at, "calls %lu in %lu ms", &calls, &ms), 2);
  ASSERT_GE(ms, 500u);
  double cycles = 10000.0 * static_cast<double>(ms) / static_cast<double>(calls);
  std::printf("ClockNow in DOSBox: %lu readings in %lu ms, about %.0f cycles each (loop included)\n", calls, ms,
              cycles);
  RecordProperty("ClockNowCycles", static_cast<int>(cycles));
}

}  // namespace
