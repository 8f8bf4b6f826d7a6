// The script runner's operations on the stand-in platform: hex pairs, blank
// removal, the line interpreter, the wait, the command line and the opening.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/clock.h"
#include "link/hexbyte.h"
#include "link/link.h"
#include "runtime/exit.h"
#include "script/script.h"
#include "tests/support/fake_pc.h"

namespace {

using W = fake::PortWrite;

std::string Text(const Str& s) { return std::string(s.chars, s.length); }
// The text may hold at most 255 characters: the length is kept in one byte, and the loop copies
// whatever it is given without checking a bound.
Str S(const std::string& s) {
  Str r;
  r.length = static_cast<uint8_t>(s.size());
  for (size_t i = 0; i < s.size(); ++i) r.chars[i] = s[i];
  return r;
}

TEST(ParseHexByte, DigitsInEitherCaseAndTheValueOfNonDigits) {
  // The result is 16 times the first digit plus the second, cut to a byte, with a non-digit
  // counting as -1. So "G0" is -16, or 0xF0, "0G" is -1, or 0xFF, and "1 " is 16 - 1, or 0x0F. The
  // last text is split into two literals because the escape would otherwise take the "0" as a
  // further hex digit.
  const std::pair<const char*, uint8_t> cases[] = {
      {"C1", 0xC1},
      {"c1", 0xC1},
      {"00", 0x00},
      {"ff", 0xFF},
      {"Ff", 0xFF},
      {"9a", 0x9A},
      {"G0", 0xF0},
      {"0G", 0xFF},
      {"ZZ", 0xEF},
      {"g1", 0xF1},
      {"1 ", 0x0F},
      {"\t\t", 0xEF},
      {"-1", 0xF1},
      {"\xC1"
       "0",
       0xF0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHexByte(S(c.first)), c.second) << c.first;
}

TEST(StripChar, RemovesEveryBlankKeepsTheRestInOrder) {
  // Only the character asked for goes: a tab and the byte 0xA0 stay. The 255 blanks are the
  // longest text a Str can hold and must shrink to length zero.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {" > c 1 ", ">c1"},
      {"\t>C1", "\t>C1"},
      {"a  b", "ab"},
      {std::string(255, ' '), ""},
      {"x\xA0y", "x\xA0y"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(StripChar(S(c.first), ' ')), c.second) << "[" << c.first << "]";
  // Every third of the 255 characters is a blank, from index 0 to 252. That makes 85 of them, so
  // 170 letters must remain.
  std::string mixed;
  for (int i = 0; i < 255; ++i) mixed += (i % 3 == 0) ? ' ' : char('a' + i % 26);
  Str stripped = StripChar(S(mixed), ' ');
  EXPECT_EQ(stripped.length, 255 - 85);
}

// The runner keeps its state in globals, so each test starts from a fresh fake, no script name,
// silent mode off and an empty receive queue. A test that calls fake::Reset itself must also take
// pc_ again before using it.
class ScriptOnFakePc : public ::testing::Test {
 protected:
  void SetUp() override {
    pc_ = &fake::Reset();
    ReadOverhead = 0;
    SilentMode = false;
    ScriptName.length = 0;
    LinkInit();
    QueueClear(LinkQueue);
  }
  void TearDown() override { LinkClose(); }

  // Runs f and gives the exit code, or -1 when it returned.
  template <typename F>
  int Ends(F f) {
    // On the fake, the end of the program is an exception that unwinds to here, so a test can go
    // on after it. The value -1 stands apart from the exit codes the program uses, 0 to 3.
    try {
      f();
    } catch (const fake::Exited& e) {
      return e.code;
    }
    return -1;
  }
  // Counts only the data port. The commands that SendCode writes to port 0x64 around each byte are
  // left out, so the result is the script's bytes in order.
  std::vector<uint8_t> Sent() const {
    std::vector<uint8_t> bytes;
    for (const auto& w : pc_->writes) {
      if (w.port == 0x60) bytes.push_back(w.value);
    }
    return bytes;
  }
  fake::Pc* pc_;
};

struct LineCase {
  std::string line;
  // Empty when the line must do nothing, and otherwise one byte, since the expected output is
  // built from the first element alone.
  std::vector<uint8_t> sent;
  const char* why;
};

TEST_F(ScriptOnFakePc, ExecuteLineSendsOnlyWellFormedSendLines) {
  // Blanks go first, then the first character is the operation and the next two are the code,
  // whatever follows. "> C1 sends the key table" becomes ">C1sendsthekeytable" and sends 0xC1,
  // while "> C" shrinks to two characters and is dropped.
  const LineCase cases[] = {
      {">C1", {0xC1}, "plain"},
      {"   >   c   1   ", {0xC1}, "blanks before, between and after"},
      {"> C1 sends the key table", {0xC1}, "words after the code are ignored"},
      {">C1\t", {0xC1}, "a tab after the code is ignored"},
      {"\t>C1", {}, "a tab first is the operation: a comment"},
      {"> C", {}, "two characters after blank removal"},
      {">", {}, "one character"},
      {"", {}, "empty"},
      {"# >C1", {}, "any other operation is a comment"},
      {">G0", {0xF0}, "non-digits give their computed value"},
      {">>>", {0xEF}, "'>' is no digit twice: 16 * -1 - 1"},
      {"><5", {0xF5}, "'<' is no digit: 16 * -1 + 5"},
  };
  for (const auto& c : cases) {
    // Both records grow from call to call, so they are emptied to let each case see its own line
    // alone.
    pc_->writes.clear();
    pc_->output.clear();
    ExecuteLine(S(c.line));
    EXPECT_EQ(Sent(), c.sent) << c.why;
    std::string printed = c.sent.empty() ? "" : "-> 0x" + std::string(Text(HexByte(c.sent[0]))) + "\r\n";
    EXPECT_EQ(pc_->output, printed) << c.why;
  }
}

TEST_F(ScriptOnFakePc, SendIsTheThreeControllerWritesThenTheLine) {
  SendCode(0xEE);
  // The order matters: 0xAD turns the keyboard interface off, the byte goes out, and 0xAE turns
  // the interface on again.
  EXPECT_EQ(pc_->writes, (std::vector<W>{{0x64, 0xAD}, {0x60, 0xEE}, {0x64, 0xAE}}));
  EXPECT_EQ(pc_->output, "-> 0xEE\r\n");
  SilentMode = true;
  SendCode(0x01);
  // The same text as before the second send: silent mode added nothing to it.
  EXPECT_EQ(pc_->output, "-> 0xEE\r\n");
  EXPECT_EQ(Sent(), (std::vector<uint8_t>{0xEE, 0x01})) << "silent mode still sends";
}

TEST_F(ScriptOnFakePc, WaitPrintsAndConsumesEveryByteUpToTheMatch) {
  // The bytes go straight into the queue the wait reads. 0x1C comes before the match and 0x41 is
  // the match, so both are consumed and printed.
  for (uint8_t b : {0x1C, 0x41, 0x99}) QueuePut(LinkQueue, b);
  EXPECT_EQ(Ends([] { ExecuteLine(S("<41")); }), -1);
  EXPECT_EQ(pc_->output, "<- 0x1C\r\n<- 0x41\r\n");
  EXPECT_EQ(pc_->idles, 0u) << "the bytes were there: no waiting";
  uint8_t left = 0;
  ASSERT_TRUE(LinkReceive(left));
  EXPECT_EQ(left, 0x99) << "bytes behind the match stay for the next wait";
}

TEST_F(ScriptOnFakePc, WaitTimesOutALittleOver2000MsAfterItsStart) {
  pc_->clocks = 65536ull * 1000;
  MsTime start = ClockNow();
  // A byte that does not match arrives after 1500 ms: it does not renew the limit.
  bool delivered = false;
  // Time moves on only while the wait idles, so the byte is put in from there. The flag keeps it
  // to a single delivery.
  pc_->onIdle = [&] {
    if (!delivered && ClockScale(uint32_t(pc_->clocks / 65536), 0) - start > 1500) {
      QueuePut(LinkQueue, 0xFA);
      delivered = true;
    }
  };
  int code = Ends([] { WaitForCode(0xEE); });
  int32_t waited = ClockNow() - start;
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(delivered);
  // Had the byte at about 1500 ms restarted the limit, the wait would have lasted some 3500 ms and
  // broken the upper bound.
  EXPECT_GT(waited, 2000);
  EXPECT_LE(waited, 2002);
  EXPECT_EQ(pc_->output, "<- 0xFA\r\nTimed out trying to get: 0xEE\r\n");
}

TEST_F(ScriptOnFakePc, SilentTimeoutPrintsNothing) {
  SilentMode = true;
  EXPECT_EQ(Ends([] { ExecuteLine(S("<EE")); }), 3);
  EXPECT_EQ(pc_->output, "");
}

struct CommandCase {
  const char* tail;
  int exitCode;  // 1 for the help page, -1 when parsing returns
  // The name held when parsing stops, even if it stops at the help page: "a.txt /?" still leaves
  // "a.txt".
  const char* script;
  bool silent;
};

TEST_F(ScriptOnFakePc, CommandLine) {
  // A switch is told by the one character after "/" or "-", in either case, so "/SILENT" acts as
  // "/S" and unknown ones are passed over. A lone "/" or "-" is a name, and the last name wins, so
  // "- x" leaves "x". Help ends parsing on the spot: "/? /S" never reaches the "/S".
  const CommandCase cases[] = {
      {"", 1, "", false},
      {"/?", 1, "", false},
      {"-?", 1, "", false},
      {"/H", 1, "", false},
      {"-h", 1, "", false},
      {"/help", 1, "", false},
      {"a.txt /?", 1, "a.txt", false},
      {"/S /H", 1, "", true},
      {"/S", -1, "", true},
      {"/s a.txt", -1, "a.txt", true},
      {"/SILENT a.txt", -1, "a.txt", true},
      {"-S a.txt", -1, "a.txt", true},
      {"/X -Q a.txt", -1, "a.txt", false},
      {"/", -1, "/", false},
      {"/tmp/a.txt", -1, "", false},  // "/" leads a switch on DOS, a path too
      {"- x", -1, "x", false},
      {"-", -1, "-", false},
      {"a.txt b.txt", -1, "b.txt", false},
      {"a.txt /S b.txt /Q", -1, "b.txt", true},
      {"/? /S", 1, "", false},
  };
  for (const auto& c : cases) {
    fake::Reset().commandTail = c.tail;
    pc_ = &fake::Get();
    ScriptName.length = 0;
    SilentMode = false;
    EXPECT_EQ(Ends([] { ParseCommandLine(); }), c.exitCode) << c.tail;
    EXPECT_EQ(Text(ScriptName), c.script) << c.tail;
    EXPECT_EQ(SilentMode, c.silent) << c.tail;
    // The first 48 characters are the page's first line with its CR and LF. They are printed even
    // after "/S", as the case "/S /H" shows.
    if (c.exitCode == 1) {
      EXPECT_EQ(pc_->output.substr(0, 48), "Vorrel Scripting Tool version 1.0 by Quennard.\r\n") << c.tail;
    } else {
      EXPECT_EQ(pc_->output, "") << c.tail;
    }
  }
}

struct OpenCase {
  const char* why;
  std::string name;
  bool silent;
  int exitCode;
  std::string output;
};

TEST_F(ScriptOnFakePc, RunScriptRefusesWhatItCannotOpenOrRead) {
  const std::string longName(200, 'L');
  const OpenCase cases[] = {
      {"missing file", "NONE.TXT", false, 2, "Unable to process script: \"NONE.TXT\"\r\n"},
      {"missing file, silent", "NONE.TXT", true, 2, ""},
      {"a directory opens but cannot be read", "DIR", false, 2, "Unable to process script: \"DIR\"\r\n"},
      {"the whole name is quoted", longName, false, 2, "Unable to process script: \"" + longName + "\"\r\n"},
      {"the interactive console", "", false, 2, "Unable to process script: \"CON\"\r\n"},
      {"the interactive console, silent", "", true, 2, ""},
      {"the console by its device name", "con", false, 2, "Unable to process script: \"con\"\r\n"},
      {"the console by its device name, silent", "con", true, 2, ""},
  };
  for (const auto& c : cases) {
    // The reset drops the files of the case before, so the folder, the console and the link are
    // set up again each time round.
    fake::Reset();
    pc_ = &fake::Get();
    pc_->files["DIR"].unreadable = true;
    pc_->files["con"].console = true;
    // With no script name the script is standard input, and this makes that the interactive
    // console, which the message calls CON.
    pc_->consoleInput = true;
    LinkInit();
    ScriptName = S(c.name);
    SilentMode = c.silent;
    EXPECT_EQ(Ends([] { RunScript(); }), c.exitCode) << c.why;
    EXPECT_EQ(pc_->output, c.output) << c.why;
    EXPECT_FALSE(LinkHeld) << c.why;
    EXPECT_TRUE(pc_->vectors.empty()) << c.why << ": the link is never taken";
    EXPECT_EQ(pc_->idles, 0u) << c.why << ": no pause";
  }
}

TEST_F(ScriptOnFakePc, AReadErrorLaterEndsLikeAFileThatCannotBeOpened) {
  // The 600 blanks push the second send beyond what the first read brings in. Only that read
  // succeeds, so 0x01 has already gone out when the error ends the run, and 0x02 is never sent.
  pc_->files["S.TXT"].bytes = ">01\r\n" + std::string(600, ' ') + "\r\n>02\r\n";
  pc_->files["S.TXT"].failReadAfter = 1;
  ScriptName = S("S.TXT");
  EXPECT_EQ(Ends([] { RunScript(); }), 2);
  EXPECT_EQ(pc_->output, "-> 0x01\r\nUnable to process script: \"S.TXT\"\r\n");
}

TEST_F(ScriptOnFakePc, RunScriptPausesTakesTheLinkAndPlaysEveryLine) {
  // A lone LF ends no line, so ">F4\n>00" is one line and sends 0xF4 only. Ctrl-Z ends the script,
  // but the line in front of it still runs: 0xED goes out and 0x01 does not.
  pc_->files["S.TXT"].bytes = ">EE\r\n; comment\r\n>F4\n>00\r\n>ED\x1A>01\r\n";
  ScriptName = S("S.TXT");
  // Vector 9 is the keyboard interrupt, which the link takes over. Its value is kept from before
  // the run to show that the exit chain puts it back.
  pc::Far bios = pc::DosGetVector(9);
  MsTime start = ClockNow();
  EXPECT_EQ(Ends([] { RunScript(); }), -1);
  EXPECT_GE(ClockNow() - start, 100) << "the pause before the link is taken";
  EXPECT_EQ(Sent(), (std::vector<uint8_t>{0xEE, 0xF4, 0xED}));
  EXPECT_EQ(pc_->output, "-> 0xEE\r\n-> 0xF4\r\n-> 0xED\r\n");
  EXPECT_TRUE(LinkHeld) << "the runner leaves the link to the exit chain";
  ExitChainRun();
  EXPECT_EQ(pc::DosGetVector(9).offset, bios.offset);
}

TEST_F(ScriptOnFakePc, StandardInputRedirectedIsAScript) {
  pc_->standardInput = ">AB\r\n";
  // SetUp left the script name empty, so standard input is read, and it is accepted here because
  // it is not the console.
  pc_->consoleInput = false;
  EXPECT_EQ(Ends([] { RunScript(); }), -1);
  EXPECT_EQ(Sent(), (std::vector<uint8_t>{0xAB}));
}

}  // namespace
