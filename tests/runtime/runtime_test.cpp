// The run time on the fake platform: exit chain, program end, console lines,
// the command-line split and the one line rule of text files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/cmdline.h"
#include "runtime/console.h"
#include "runtime/exit.h"
#include "runtime/str.h"
#include "runtime/textfile.h"
#include "tests/support/fake_pc.h"

namespace {

// The length is passed along because a line may hold a NUL in mid-text, as the "a\0\tb" case below
// does; building from the pointer alone would stop there.
std::string Text(const Str& s) { return std::string(s.chars, s.length); }

Str Name(const std::string& s) { return StrFrom(s.c_str()); }

// The exit steps are lambdas without captures, so they can only record their runs in something
// with static storage. Each test that uses it clears it first.
std::vector<int> ran;

TEST(ExitChain, StepsRunNewestFirstEachRegisteringItsPredecessor) {
  fake::Reset();
  ran.clear();
  // Static for the same reason: a lambda without captures can name these, but not ordinary locals.
  static ExitStep saved1, saved2, saved3;
  saved1 = ExitStepGet();
  ExitStepSet([] {
    // Each step puts its predecessor back while it runs, and the chain goes on with whatever is
    // registered when the step returns. So 3 brings back 2, 2 brings back 1, and 1 brings back
    // saved1, which was empty after the reset and ends the chain.
    ExitStepSet(saved1);
    ran.push_back(1);
  });
  saved2 = ExitStepGet();
  ExitStepSet([] {
    ExitStepSet(saved2);
    ran.push_back(2);
  });
  saved3 = ExitStepGet();
  ExitStepSet([] {
    ExitStepSet(saved3);
    ran.push_back(3);
  });
  ExitChainRun();
  EXPECT_EQ(ran, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(ExitStepGet(), nullptr);
}

TEST(ExitChain, TheRegistrationIsClearedBeforeAStepRuns) {
  fake::Reset();
  ran.clear();
  // A step that registers nothing ends the chain, and is not called again.
  ExitStepSet([] { ran.push_back(ExitStepGet() == nullptr ? 1 : 0); });
  ExitChainRun();
  EXPECT_EQ(ran, (std::vector<int>{1}));
}

TEST(ExitProgram, RunsTheChainFlushesClosesAndExitsWithTheCode) {
  auto& pc = fake::Reset();
  ran.clear();
  ExitStepSet([] {
    ran.push_back(7);
    ConsoleWrite("from the step");
  });
  ConsoleWrite("half a line");
  // On the fake platform the exit arrives as a thrown fake::Exited carrying the code, so control
  // comes back here. Falling through to FAIL() would mean that the call had returned.
  try {
    ExitProgram(3);
    FAIL() << "ExitProgram returned";
  } catch (const fake::Exited& e) {
    EXPECT_EQ(e.code, 3);
  }
  EXPECT_EQ(ran, (std::vector<int>{7}));
  // Neither piece has a line end, so only a flush at exit can bring them out, and it has to come
  // after the chain to include the step's text.
  EXPECT_EQ(pc.output, "half a linefrom the step");
  EXPECT_EQ(pc.closed, (std::vector<uint16_t>{0, 1}));
}

TEST(ExitForced, RunsTheChainToo) {
  fake::Reset();
  ran.clear();
  ExitStepSet([] { ran.push_back(9); });
  EXPECT_THROW(ExitForced(255), fake::Exited);
  EXPECT_EQ(ran, (std::vector<int>{9}));
}

TEST(Console, LinesEndInCrLfAndLeaveAtOnce) {
  auto& pc = fake::Reset();
  ConsoleWrite("-> 0x");
  EXPECT_EQ(pc.output, "") << "a part line waits for its line end";
  ConsoleWriteLine(StrFrom("C1"));
  EXPECT_EQ(pc.output, "-> 0xC1\r\n");
  ConsoleWriteLine("");
  EXPECT_EQ(pc.output, "-> 0xC1\r\n\r\n");
  // Far longer than the 255 characters of a Str: text given as a C string must come out whole, not
  // cut to that limit.
  std::string longLine(1000, 'x');
  ConsoleWrite(longLine.c_str());
  ConsoleWriteLine("y");
  EXPECT_EQ(pc.output, "-> 0xC1\r\n\r\n" + longLine + "y\r\n");
}

TEST(Str, CutsAt255AndComparesWholeTexts) {
  std::string big(300, 'a');
  Str s = StrFrom(big.c_str());
  EXPECT_EQ(s.length, 255);
  StrAppendChar(s, 'b');
  StrAppend(s, "more");
  EXPECT_EQ(s.length, 255);
  // The last place still holds 'a', so appending to a full Str drops the new text and overwrites
  // nothing.
  EXPECT_EQ(s.chars[254], 'a');
  Str t = StrFrom("abc");
  EXPECT_TRUE(StrEquals(t, "abc"));
  EXPECT_FALSE(StrEquals(t, "ab"));
  EXPECT_FALSE(StrEquals(t, "abcd"));
  EXPECT_EQ(StrUpCase('a'), 'A');
  EXPECT_EQ(StrUpCase('z'), 'Z');
  // '{' directly follows 'z' in ASCII and catches a range that is one too wide. The next check
  // shows that letters beyond ASCII stay as they are.
  EXPECT_EQ(StrUpCase('{'), '{');
  EXPECT_EQ(StrUpCase('\xE4'), '\xE4');
  // Room for the longest Str, 255 characters, and its closing NUL.
  char out[256];
  StrToAsciiz(t, out);
  EXPECT_STREQ(out, "abc");
}

struct SplitCase {
  const char* tail;
  std::vector<std::string> params;
};

TEST(CommandLine, SplitsAtEveryControlCharacterAndBlankWithoutQuoting) {
  // Tab, 0x01, 0x1F and blank all separate, and a run of them counts as one. Quotes stay in the
  // parameters as ordinary characters. The literal is broken before "c" because the compiler would
  // otherwise read that letter as a further digit of \x1f.
  const SplitCase cases[] = {
      {"", {}},
      {"   ", {}},
      {" /S test.txt", {"/S", "test.txt"}},
      {"a\tb\x01\x1f"
       "c",
       {"a", "b", "c"}},
      {"\"my script\"", {"\"my", "script\""}},
      {"one   two ", {"one", "two"}},
      {"-?", {"-?"}},
      {"!x~", {"!x~"}},
  };
  for (const auto& c : cases) {
    fake::Reset().commandTail = c.tail;
    ASSERT_EQ(ParamCount(), c.params.size()) << c.tail;
    for (size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(Text(ParamStr(static_cast<uint8_t>(i + 1))), c.params[i]) << c.tail;
    }
    // Parameters count from 1; index 0 and the index just past the last both give an empty text.
    EXPECT_EQ(ParamStr(0).length, 0);
    EXPECT_EQ(ParamStr(static_cast<uint8_t>(c.params.size() + 1)).length, 0);
  }
}

// Puts the bytes into a fresh fake file and reads it line by line to the end. A chunk above 0
// limits how much one read hands over; 0 leaves the reads at full buffer size.
std::vector<std::string> ReadAll(const std::string& bytes, uint16_t chunk) {
  auto& pc = fake::Reset();
  pc.files["T.TXT"].bytes = bytes;
  pc.readChunk = chunk;
  // One object serves every call, so TextOpen has to clear whatever the previous file left behind,
  // such as its end of text.
  static TextFile f;
  EXPECT_EQ(TextOpen(f, Name("T.TXT")), 0);
  std::vector<std::string> lines;
  Str line;
  while (TextReadLine(f, line)) lines.push_back(Text(line));
  EXPECT_TRUE(TextAtEnd(f));
  EXPECT_EQ(TextClose(f), 0);
  return lines;
}

struct LineCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(TextFile, TheOneLineRule) {
  // The 45 characters beyond 255 are dropped up to the CR; they must not turn up as a line of
  // their own.
  const std::string c300(300, 'c');
  const LineCase cases[] = {
      {"empty file", "", {}},
      {"CR LF ends lines", "a\r\nb\r\n", {"a", "b"}},
      {"CR alone ends a line", "a\rb\r", {"a", "b"}},
      {"last line without a line end", "a\r\nb", {"a", "b"}},
      {"LF alone is an ordinary character", "a\nb\n", {"a\nb\n"}},
      {"LF before CR is part of the line", "a\n\r\nb", {"a\n", "b"}},
      {"CR CR gives an empty line", "a\r\rb", {"a", "", "b"}},
      {"LF CR LF: only the LF after CR is skipped", "\r\n\n", {"", "\n"}},
      {"Ctrl-Z ends the text",
       "a\r\nb\x1A"
       "c\r\nd\r\n",
       {"a", "b"}},
      {"Ctrl-Z first",
       "\x1A"
       "a\r\n",
       {}},
      {"Ctrl-Z right after a line end", "a\r\n\x1A", {"a"}},
      {"a line of 300 keeps 255, the next line reads normally", c300 + "\r\nnext", {c300.substr(0, 255), "next"}},
      {"NUL and tab are characters", std::string("a\0\tb", 4), {std::string("a\0\tb", 4)}},
  };
  // In pieces of 1, each CR and its LF come from different reads, so the reader has to remember
  // across a refill that an LF is to be skipped. The lines must not depend on the piece size.
  for (uint16_t chunk : {uint16_t(0), uint16_t(1), uint16_t(2), uint16_t(7)}) {
    for (const auto& c : cases) {
      EXPECT_EQ(ReadAll(c.bytes, chunk), c.lines) << c.what << ", read in pieces of " << chunk;
    }
  }
}

TEST(TextFile, CrLfAcrossTheBufferEdge) {
  // The CR is the last byte of the first 512-byte read, its LF the first of the next.
  std::string first(511, 'x');
  EXPECT_EQ(ReadAll(first + "\r\nb\r\n", 0), (std::vector<std::string>{std::string(255, 'x'), "b"}));
  // 200 + 2 + 309 = 511 bytes come before the second CR, which puts it at index 511 and its LF at
  // 512, this time after a line that has already been read.
  std::string bytes = std::string(200, 'y') + "\r\n" + std::string(309, 'z') + "\r\nlast";
  EXPECT_EQ(bytes[511], '\r');
  EXPECT_EQ(ReadAll(bytes, 0), (std::vector<std::string>{std::string(200, 'y'), std::string(255, 'z'), "last"}));
}

TEST(TextFile, EmptyNameIsStandardInputAndStaysOpen) {
  auto& pc = fake::Reset();
  pc.standardInput = ">EE\r\n<EE\r\n";
  static TextFile f;
  ASSERT_EQ(TextOpen(f, Name("")), 0);
  Str line;
  ASSERT_TRUE(TextReadLine(f, line));
  EXPECT_EQ(Text(line), ">EE");
  ASSERT_TRUE(TextReadLine(f, line));
  EXPECT_EQ(Text(line), "<EE");
  EXPECT_FALSE(TextReadLine(f, line));
  EXPECT_EQ(TextClose(f), 0);
  EXPECT_TRUE(pc.closed.empty()) << "the run time closes standard input at the end";
}

TEST(TextFile, OpenHandsTheFileSystemTheFirst79Characters) {
  auto& pc = fake::Reset();
  std::string longName(100, 'N');
  // The file exists only under the 79-character name. A Str holds all 100 characters, so the open
  // succeeds only if TextOpen does the cutting.
  pc.files[longName.substr(0, 79)].bytes = "x";
  static TextFile f;
  EXPECT_EQ(TextOpen(f, Name(longName)), 0);
  TextClose(f);
  EXPECT_EQ(TextOpen(f, Name("MISSING.TXT")), 2);
  EXPECT_FALSE(f.open);
}

TEST(TextFile, AReadErrorEndsTheTextAndIsKept) {
  auto& pc = fake::Reset();
  pc.files["D"].unreadable = true;
  static TextFile f;
  ASSERT_EQ(TextOpen(f, Name("D")), 0);
  Str line;
  // To the caller a failed read looks just like the end of the text; only f.error and the result
  // of TextClose tell them apart.
  EXPECT_FALSE(TextReadLine(f, line));
  EXPECT_EQ(f.error, 5);
  EXPECT_EQ(TextClose(f), 5);

  pc.files["E"].bytes = std::string(600, 'a') + "\r\nb\r\n";
  // The first read succeeds and brings only part of the 600 characters; the error strikes while
  // the rest of that line is being skipped. The line is still delivered with its 255 characters,
  // and the next call reports the end without reaching "b".
  pc.files["E"].failReadAfter = 1;
  ASSERT_EQ(TextOpen(f, Name("E")), 0);
  ASSERT_TRUE(TextReadLine(f, line));
  EXPECT_EQ(line.length, 255);
  EXPECT_FALSE(TextReadLine(f, line));
  EXPECT_EQ(TextClose(f), 5);
}

TEST(TextFile, WrittenLinesEndInCrLfWithNoCtrlZ) {
  auto& pc = fake::Reset();
  static TextFile f;
  ASSERT_EQ(TextCreate(f, Name("OUT.CFG")), 0);
  for (int i = 0; i < 65; ++i) ASSERT_TRUE(TextWriteLine(f, StrFrom(i == 64 ? "5" : "0")));
  EXPECT_EQ(TextClose(f), 0);
  std::string expected;
  for (int i = 0; i < 64; ++i) expected += "0\r\n";
  expected += "5\r\n";
  // Comparing the whole contents also rules out any end mark after the last CR LF.
  EXPECT_EQ(pc.files["OUT.CFG"].bytes, expected);
}

TEST(TextFile, TheFirstWriteErrorIsReportedAtClose) {
  auto& pc = fake::Reset();
  static TextFile f;
  ASSERT_EQ(TextCreate(f, Name("OUT.CFG")), 0);
  // Set after TextCreate, so creating the file succeeds and only the later writes fail.
  pc.writeError = 0x1D;
  std::string big(255, 'w');
  bool ok = true;
  // Each line takes 257 bytes with its CR LF, so ten of them are meant to overfill the buffer; the
  // loop stops at the first refusal.
  for (int i = 0; i < 10 && ok; ++i) ok = TextWriteLine(f, StrFrom(big.c_str()));
  EXPECT_FALSE(ok) << "a full buffer goes out and meets the error";
  // Once an error is kept, even a one-character line is refused.
  EXPECT_FALSE(TextWriteLine(f, StrFrom("x")));
  EXPECT_EQ(TextClose(f), 0x1D);
}

}  // namespace
