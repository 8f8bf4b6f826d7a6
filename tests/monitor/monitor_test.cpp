// VRLDBG as a process on the hosted PC, its keyboard line a socket that the
// test plays: the bytes sent give exactly the lines printed, and the release
// of Escape without a prefix ends the program with exit code 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/line_harness.h"

namespace {

using namespace std::chrono_literals;
using linetest::Bytes;
using testsupport::Child;

const std::string kHeader =
    "Vorrel Debug Tool version 1.0 by Quennard.\r\n"
    "\r\n"
    "This program will echo all scan, make and break codes, press Esc to Quit.\r\n"
    "\r\n";
const std::string kEscapeReleased = "# Scan  0x81 (129)\r\n- Break 110\r\n\r\n";

const std::string kProbeLine = "# Scan  0x00 (0)\r\n";

// Runs VRLDBG on a line of its own. Bytes that come before the link holds the
// keyboard go to the BIOS and are never shown, so 0x00 (a byte without a key
// number: a scan line only) is sent until one is shown; once the output has
// settled, what follows belongs to the test.
class Monitor {
 public:
  explicit Monitor(const std::vector<std::string>& args = {}) : run_(Options(args, line_.LineSetting())) {
    if (!run_.WaitOutput(kHeader, 10s) || !line_.WaitConnections(1, 5s)) return;
    for (int i = 0; i < 100 && !run_.WaitOutput(kProbeLine, 100ms); ++i) line_.Send({0x00});
    run_.WaitQuiet(300ms);
    baseline_ = run_.Output().size();
    std::string probes = run_.Output().substr(kHeader.size());
    started_ = run_.Output().compare(0, kHeader.size(), kHeader) == 0 && !probes.empty();
    for (size_t at = 0; at < probes.size(); at += kProbeLine.size()) {
      started_ = started_ && probes.compare(at, kProbeLine.size(), kProbeLine) == 0;
    }
  }
  static testsupport::ChildOptions Options(const std::vector<std::string>& args, const std::string& line) {
    testsupport::ChildOptions o;
    o.program = VRLDBG_PATH;
    o.args = args;
    o.env = {"VORREL_LINE=" + line};
    return o;
  }
  bool Started() const { return started_; }
  void Send(const Bytes& bytes) { line_.Send(bytes); }
  Child& Run() { return run_; }
  linetest::LineHarness& Line() { return line_; }
  // Everything printed after the header and the probes.
  std::string Output() const { return run_.Output().substr(std::min(baseline_, run_.Output().size())); }
  bool WaitOutput(const std::string& text, std::chrono::milliseconds timeout) {
    return run_.WaitOutput(text, timeout, baseline_);
  }

 private:
  linetest::LineHarness line_;
  Child run_;
  bool started_ = false;
  size_t baseline_ = 0;
};

struct Case {
  const char* name;
  Bytes bytes;        // sent; the program must still run after them
  std::string lines;  // printed for them
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MonitorLines : public ::testing::TestWithParam<Case> {};

// After the case's bytes, the Escape release ends the program, so the whole
// output is known and compared at once.
TEST_P(MonitorLines, PrintsExactlyAndGoesOn) {
  Monitor monitor;
  ASSERT_TRUE(monitor.Started()) << monitor.Run().Output();
  monitor.Send(GetParam().bytes);
  const std::string expected = GetParam().lines;
  EXPECT_TRUE(monitor.WaitOutput(expected, 5s)) << monitor.Output();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(monitor.Run().Running()) << "ended before the Escape release";
  monitor.Send({0x81});
  EXPECT_EQ(monitor.Run().Wait(10s), 0);
  EXPECT_EQ(monitor.Output(), expected + kEscapeReleased);
  EXPECT_TRUE(monitor.Line().Received().empty()) << "the monitor sent bytes down the line";
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, MonitorLines,
    ::testing::Values(
        Case{"EnterMake", {0x1C}, "# Scan  0x1C (28)\r\n+ Make  43\r\n\r\n"},
        Case{"EnterBreak", {0x9C}, "# Scan  0x9C (156)\r\n- Break 43\r\n\r\n"},
        Case{"KeypadEnterMake", {0xE0, 0x1C}, "# Scan  0xE0 (224)\r\n# Scan  0x1C (28)\r\n+ Make  108\r\n\r\n"},
        Case{"KeypadEnterBreak", {0xE0, 0x9C}, "# Scan  0xE0 (224)\r\n# Scan  0x9C (156)\r\n- Break 108\r\n\r\n"},
        Case{"NoKeyNumberNoEmptyLine",
             {0x00, 0xFA, 0x1C},
             "# Scan  0x00 (0)\r\n# Scan  0xFA (250)\r\n# Scan  0x1C (28)\r\n+ Make  43\r\n\r\n"},
        Case{"NoKeyNumberClearsExtended",
             {0xE0, 0x00, 0x1C},
             "# Scan  0xE0 (224)\r\n# Scan  0x00 (0)\r\n# Scan  0x1C (28)\r\n+ Make  43\r\n\r\n"},
        Case{"EscapePressGoesOn", {0x01}, "# Scan  0x01 (1)\r\n+ Make  110\r\n\r\n"},
        Case{"ExtendedEscapeReleaseGoesOn", {0xE0, 0x81}, "# Scan  0xE0 (224)\r\n# Scan  0x81 (129)\r\n"},
        Case{"TwoPrefixesStillExtended",
             {0xE0, 0xE0, 0x1C},
             "# Scan  0xE0 (224)\r\n# Scan  0xE0 (224)\r\n# Scan  0x1C (28)\r\n+ Make  108\r\n\r\n"},
        Case{"HighAndDecimalForms",
             {0xFF, 0x0A, 0x64},
             "# Scan  0xFF (255)\r\n# Scan  0x0A (10)\r\n+ Make  10\r\n\r\n# Scan  0x64 (100)\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Monitor, EscapeReleaseEndsAndLaterBytesAreNotShown) {
  Monitor monitor;
  ASSERT_TRUE(monitor.Started()) << monitor.Run().Output();
  monitor.Send({0x81, 0x1C, 0x9C});
  EXPECT_EQ(monitor.Run().Wait(10s), 0);
  EXPECT_EQ(monitor.Output(), kEscapeReleased);
}

TEST(Monitor, CommandLineIsIgnored) {
  Monitor monitor({"/?", "SCRIPT.TXT"});
  ASSERT_TRUE(monitor.Started()) << monitor.Run().Output();
  monitor.Send({0x1C, 0x81});
  EXPECT_EQ(monitor.Run().Wait(10s), 0);
  EXPECT_EQ(monitor.Output(), "# Scan  0x1C (28)\r\n+ Make  43\r\n\r\n" + kEscapeReleased);
}

// A burst of bytes sent at once is printed in order, none lost.
TEST(Monitor, BurstArrivesInOrder) {
  Monitor monitor;
  ASSERT_TRUE(monitor.Started()) << monitor.Run().Output();
  Bytes burst;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    burst.push_back(0x1E);  // A make and break, key number 31
    burst.push_back(0x9E);
    expected += "# Scan  0x1E (30)\r\n+ Make  31\r\n\r\n# Scan  0x9E (158)\r\n- Break 31\r\n\r\n";
  }
  burst.push_back(0x81);
  monitor.Send(burst);
  EXPECT_EQ(monitor.Run().Wait(20s), 0);
  EXPECT_EQ(monitor.Output(), expected + kEscapeReleased);
}

}  // namespace
