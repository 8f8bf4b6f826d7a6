// The fork runner: exit codes, standard output byte for byte, the three
// kinds of standard input, the working folder, the command tail, the
// machine time it reports, and the wiring it is given.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>
#include <fstream>
#include "pc/hosted/machine.h"
#include "tests/support/run_hosted.h"

namespace {

using hostedtest::Input;
using hostedtest::RunHosted;
using hostedtest::RunOptions;

TEST(RunHosted, ExitCodeOutputAndTail) {
  RunOptions o;
  o.args = {"exit", "42"};
  auto r = RunHosted(o);
  EXPECT_EQ(r.exitCode, 42);
  // The tail keeps the blank in front of its first word. The last line comes from the program's
  // exit step, so its place at the end shows that the step ran after everything else was written.
  EXPECT_EQ(r.out, "tail=[ exit 42]\r\nstdin=0:\r\nchain\r\n");
  EXPECT_GT(r.machineMs, 0.0);
  EXPECT_FALSE(r.timedOut);
}

TEST(RunHosted, StandardInputKinds) {
  struct Case {
    Input input;
    std::string bytes;
    std::string expected;
  };
  // Printed back, this makes a line of 100015 bytes (13 in front, 2 for the line end), which the
  // program's 0x8000-byte DOS writes carry in at least four parts.
  std::string big(100000, 'q');  // more than a pipe holds at once
  // The counts show that nothing is translated: CR LF stays two bytes, and 0x1A, DOS's end-of-file
  // character, is read as data. With Input::None the given bytes must not reach the program.
  const Case cases[] = {
      {Input::None, "ignored", "stdin=0:"},
      {Input::Pipe, "ab\r\ncd", "stdin=6:ab\r\ncd"},
      {Input::File, "x\x1Ay", "stdin=3:x\x1Ay"},
      {Input::Pipe, big, "stdin=100000:" + big},
  };
  for (const Case& c : cases) {
    RunOptions o;
    o.args = {"exit", "0"};
    o.input = c.input;
    o.stdinBytes = c.bytes;
    auto r = RunHosted(o);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find(c.expected + "\r\n"), std::string::npos) << int(c.input) << " " << r.out.substr(0, 80);
  }
}

TEST(RunHosted, VirtualTimeIsReportedAndRepeats) {
  RunOptions o;
  o.args = {"idle", "182"};  // ten seconds of BIOS ticks
  auto first = RunHosted(o);
  auto second = RunHosted(o);
  EXPECT_EQ(first.exitCode, 3);
  // 182 * 54.925 is about 9996 ms. The slack of 60 ms is a little over one tick, because the
  // program may start counting anywhere inside a tick.
  EXPECT_NEAR(first.machineMs, 182 * 54.925, 60.0);
  EXPECT_EQ(first.machineMs, second.machineMs) << "virtual time gives the same run every time";
}

TEST(RunHosted, RunsInTheGivenFolder) {
  // mkdtemp writes the folder's name over the X's, so this has to be a writable array.
  char name[] = "/tmp/run_hosted_dir_XXXXXX";
  std::string dir = mkdtemp(name);
  std::ofstream(dir + "/IN.TXT") << "from the folder";
  RunOptions o;
  o.args = {"exit", "1"};
  o.dir = dir;
  o.input = Input::None;
  o.setup = [](hosted::Machine& m) {
    // Standard input from a file of the folder, opened the DOS way.
    uint16_t h;
    // The file is IN.TXT on the host, so the open must ignore case. A failed ASSERT leaves only
    // this lambda.
    ASSERT_EQ(m.dos.Open("in.txt", pc::OpenMode::Read, h), 0);
    dup2(m.dos.HostDescriptor(h), 0);
  };
  auto r = RunHosted(o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("stdin=15:from the folder"), std::string::npos) << r.out;
  system(("rm -rf " + dir).c_str());
}

TEST(RunHosted, SimulatedUnitAnswersOnTheLineByDefault) {
  RunOptions o;
  o.args = {"line"};
  auto r = RunHosted(o);
  // The program gives up once more than 91 ticks pass without a byte, so at the 92nd, about 5.05 s
  // of machine time.
  EXPECT_EQ(r.exitCode, 9) << "no 0xFF comes: ends after the quiet time";
  EXPECT_NE(r.out.find("got EE\r\n"), std::string::npos) << r.out;
}

TEST(RunHosted, SetupWiresALineAndHostKeys) {
  // Brings no byte and never has one due, so the bytes the program prints can only be the host
  // keys.
  struct Line : line::KeyboardLine {
    void Send(uint8_t, uint64_t) override {}
    bool Receive(uint64_t, uint8_t&) override { return false; }
    uint64_t NextDue() const override { return UINT64_MAX; }
  };
  RunOptions o;
  o.args = {"line"};
  o.setup = [](hosted::Machine& m) {
    m.SetLine(std::unique_ptr<line::KeyboardLine>(new Line()));
    // Typed once the program holds vector 9; earlier keys go to the BIOS.
    m.HostKeyBytes({0x1E, 0x9E, 0xFF}, 10 * 1000000);
  };
  auto r = RunHosted(o);
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_NE(r.out.find("got 1E\r\ngot 9E\r\ngot FF\r\nchain\r\n"), std::string::npos) << r.out;
}

TEST(RunHosted, LineThatCannotBeOpenedIsReported) {
  RunOptions o;
  o.args = {"exit", "0"};
  o.lineSetting = "unix:/nonexistent/socket";
  auto r = RunHosted(o);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.out, "") << "the program never started";
  EXPECT_EQ(r.lineError, "VORREL_LINE: cannot open unix:/nonexistent/socket: No such file or directory");
}

TEST(RunHosted, ProgramThatNeverEndsIsKilledAtTheLimit) {
  struct Never : line::KeyboardLine {
    void Send(uint8_t, uint64_t) override {}
    bool Receive(uint64_t, uint8_t&) override { return false; }
    uint64_t NextDue() const override { return UINT64_MAX; }
    int WaitDescriptor() const override { return 0; }  // makes idling wait in real time
  };
  RunOptions o;
  o.args = {"wait"};
  o.realTimeLimit = std::chrono::milliseconds(300);
  o.setup = [](hosted::Machine& m) { m.SetLine(std::unique_ptr<line::KeyboardLine>(new Never())); };
  auto r = RunHosted(o);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, -1);
  // The exit step's line is absent: a program killed from outside never gets to ExitProgram.
  EXPECT_EQ(r.out, "tail=[ wait]\r\nwaiting\r\n");
}

}  // namespace
