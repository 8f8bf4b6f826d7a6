// Screen composition on the hosted PC with the program's own assets: what
// reaches screen memory, at which places, and how clicks are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include "configurator/assets.h"
#include "configurator/config.h"
#include "configurator/screen.h"
#include "pc/hosted/machine.h"
#include "runtime/exit.h"
#include "tests/configurator/composer.h"
#include "tests/configurator/scripted_front_end.h"
#include "tests/support/screen_layout.h"

namespace {

using expect::Picture;
using script::kMs;

// Checks what the drawing calls leave in screen memory, how ScreenOpen and ScreenClose treat video
// mode, pointer and back buffer, and how WaitClick turns mouse events into a button and a hotspot
// code. Drawing goes to the back buffer and is then copied to the screen, where tests compare it
// with pictures composed separately from the same assets. The fixture does not open the screen
// itself, so a test calls Open before drawing and can measure free memory first.
hosted::MachineOptions Options() {
  hosted::MachineOptions o;
  o.startTick = 0;
  return o;
}

class ScreenTest : public ::testing::Test {
 protected:
  // The exit step is global, so one left by an earlier test is cleared first. Clearing it later
  // could drop the step through which ExitChainRun frees the back buffer.
  ScreenTest() : machine(Options()), scope(machine) {
    ExitStepSet(nullptr);
    ScreenInit();
  }
  // Drops the exit step without running it, so that nothing can later act on a machine that is
  // gone.
  ~ScreenTest() override { ExitStepSet(nullptr); }

  // Returns void because ASSERT_EQ needs that; on failure it leaves Open, not the calling test.
  void Open() {
    ScreenOpen();
    ASSERT_EQ(ScreenError, kScreenOpened);
  }
  // Copies the 320 x 200 = 64000 bytes, so later drawing does not alter a picture already taken.
  Picture Screen() {
    const uint8_t* p = machine.memory.At(kScreenMemory);
    return Picture(p, p + 64000);
  }
  Picture Back() {
    const uint8_t* p = machine.memory.At(FrameOf(BackBuffer));
    return Picture(p, p + 64000);
  }
  // The 5 x 6 cell at (x, y) of the screen holds the glyph of c.
  bool GlyphAt(int x, int y, char c) {
    // Glyph g lies in the top six rows of the atlas at columns 5g to 5g + 4; glyph 3, for example,
    // at columns 15 to 19.
    Picture s = Screen();
    const Picture& atlas = expect::ProgramAssets().atlas;
    int g = expect::Glyph(c);
    for (int r = 0; r < 6; ++r)
      for (int k = 0; k < 5; ++k)
        if (s[(y + r) * 320 + x + k] != atlas[r * 320 + 5 * g + k]) return false;
    return true;
  }
  // Nothing differs from the background outside the box.
  bool ChangedOnlyWithin(const Picture& base, int left, int top, int right, int bottom) {
    // A negative left edge stands for no difference at all, which passes too. The limits are
    // inclusive.
    expect::Box b = expect::Changed(Screen(), base);
    return b.left < 0 || (b.left >= left && b.top >= top && b.right <= right && b.bottom <= bottom);
  }

  hosted::Machine machine;
  hosted::MachineScope scope;
};

ButtonConfig With(uint8_t bounce, uint8_t button1) {
  ButtonConfig c = DefaultConfig;
  c[0] = bounce;
  c[1] = button1;
  return c;
}

// ---- the main screen ------------------------------------------------------

TEST_F(ScreenTest, MainScreenIsTheBackgroundWithEveryNumber) {
  Open();
  DrawMainScreen(DefaultConfig);
  EXPECT_EQ(expect::FirstDifference(Screen(), expect::MainScreen(DefaultConfig)), "");
  ButtonConfig all = DefaultConfig;
  // Gives numbers of one, two and three digits: entry 0 is 3, entry 24 is 99, entry 63 is 255, and
  // entry 64 wraps from 259 to 3.
  for (int i = 0; i <= 64; ++i) all[i] = uint8_t(i * 4 + 3);
  DrawMainScreen(all);
  EXPECT_EQ(expect::FirstDifference(Screen(), expect::MainScreen(all)), "");
}

// left and right are the first and last pixel columns of the digits. The right edge stays fixed,
// at 50 for button 1 and 167 for the bounce, and each digit adds 5 columns to the left: 127 starts
// at 50 - 15 + 1 = 36.
struct NumberCase {
  const char* what;
  uint8_t value;
  bool bounce;  // else the key number of button 1
  int left, right, top;
};

TEST_F(ScreenTest, NumbersEndAtTheirRightEdges) {
  const NumberCase cases[] = {
      {"key number 7", 7, false, 46, 50, 32},       {"key number 127", 127, false, 36, 50, 32},
      {"key number 0", 0, false, 46, 50, 32},       {"key number 255", 255, false, 36, 50, 32},
      {"key bounce 127", 127, true, 153, 167, 145}, {"key bounce 5", 5, true, 163, 167, 145},
      {"key bounce 0", 0, true, 163, 167, 145},
  };
  Open();
  for (const NumberCase& c : cases) {
    ButtonConfig config = c.bounce ? With(c.value, 0) : With(0, c.value);
    DrawMainScreen(config);
    std::string digits = std::to_string(c.value);
    // Checks the table itself: the span from left to right has to be exactly as wide as the
    // digits.
    ASSERT_EQ(int(digits.size()) * 5, c.right - c.left + 1) << c.what;
    for (size_t i = 0; i < digits.size(); ++i)
      EXPECT_TRUE(GlyphAt(c.left + 5 * int(i), c.top, digits[i])) << c.what << " digit " << i;
    // Left of the text the surface shows as the background has it.
    Picture composed = expect::MainScreen(config);
    // The column just left of the number must be untouched background, which rules out leading
    // zeros or a painted field.
    Picture s = Screen();
    for (int r = 0; r < 6; ++r)
      EXPECT_EQ(s[(c.top + r) * 320 + c.left - 1], expect::ProgramAssets().background[(c.top + r) * 320 + c.left - 1])
          << c.what;
    EXPECT_EQ(expect::FirstDifference(s, composed), "") << c.what;
  }
}

TEST_F(ScreenTest, NumbersOfEveryCellSitInThatCell) {
  Open();
  ButtonConfig config = DefaultConfig;
  for (int n = 1; n <= 64; ++n) config[n] = 8;
  DrawMainScreen(config);
  for (int n = 1; n <= 64; ++n) {
    // A single digit ends at the same right edge as longer numbers, so it starts 25 pixels into
    // the cell. For button 1 that is the column 46 of the table above.
    EXPECT_TRUE(GlyphAt(testsupport::CellLeft(n) + 25, testsupport::CellTop(n) + 2, '8')) << "button " << n;
  }
}

// ---- dialogs ----------------------------------------------------------------

struct DialogCase {
  const char* message;
  void (*show)();
  bool okMark;
  int x;
};

TEST_F(ScreenTest, DialogsCentreTheirMessageAndCarryTheOkMarkWhenFollowedByAClick) {
  const DialogCase cases[] = {
      {"PRESS ANY KEY TO ASSIGN...", ShowAssignPrompt, false, 95},
      {"PROGRAMMING...", ShowProgramming, false, 125},
      {"COMMUNICATION TIME OUT", ShowTimeout, true, 105},
      {"PROGRAMMING COMPLETE", ShowComplete, true, 110},
      {"VRLGUI VERSION = 1.0", [] { ShowVersion(StrFrom("1.0")); }, true, 110},
  };
  Open();
  const Picture& atlas = expect::ProgramAssets().atlas;
  for (const DialogCase& c : cases) {
    c.show();
    EXPECT_EQ(expect::FirstDifference(Screen(), expect::Dialog(c.message, c.okMark)), "") << c.message;
    EXPECT_TRUE(GlyphAt(c.x, 75, c.message[0])) << c.message;
    Picture s = Screen();
    // Compares the 17 x 10 mark at (150, 90) with its picture at column 300 of the atlas. The
    // result is tested both ways, so a mark on a dialog that takes no click fails as well.
    bool markShown = true;
    for (int r = 0; r < 10; ++r)
      for (int k = 0; k < 17; ++k) markShown = markShown && s[(90 + r) * 320 + 150 + k] == atlas[r * 320 + 300 + k];
    EXPECT_EQ(markShown, c.okMark) << c.message;
  }
}

struct KeyInfoCase {
  KeyNumber k;
  const char* message;
  int x;
};

TEST_F(ScreenTest, KeyInfoShowsTheNumberAndNameAsOneLine) {
  // The ends of the number range, 0 and 255, have no name and must still give a full line. The
  // message of 36 characters is 180 pixels wide and starts at 70.
  const KeyInfoCase cases[] = {
      {0, "BUTTON 0 = UNKNOWN", 115},
      {100, "BUTTON 100 = NUM MULTIPLICATION SIGN", 70},
      {58, "BUTTON 58 = LEFT CONTROL", 100},
      {255, "BUTTON 255 = UNKNOWN", 110},
  };
  Open();
  for (const KeyInfoCase& c : cases) {
    ShowKeyInfo(c.k);
    EXPECT_EQ(expect::FirstDifference(Screen(), expect::Dialog(c.message, true)), "") << c.message;
    EXPECT_TRUE(GlyphAt(c.x, 75, 'B')) << c.message;
  }
  // The spaces of a message leave the panel's paper showing.
  ShowKeyInfo(100);
  // The cell looked at is the seventh, 6 x 5 = 30 pixels into the line: the space after BUTTON.
  Picture s = Screen();
  for (int r = 0; r < 6; ++r)
    for (int k = 0; k < 5; ++k) EXPECT_EQ(s[(75 + r) * 320 + 70 + 30 + k], 192);
}

TEST_F(ScreenTest, CentringGivesTheOddPixelToTheRight) {
  Open();
  struct Case {
    const char* text;
    int x;
  };
  // Odd widths leave an odd remainder: 13 characters take 65 pixels, and the 255 left over split
  // into 127 on the left and 128 on the right.
  for (Case c : {Case{"ABCDEFGHIJKLM", 127}, Case{"AB", 155}, Case{"A", 157}}) {
    // Restores the background each time, so the text of the previous case does not count as a
    // change.
    FrameCopy(BackgroundPicture(), FrameOf(BackBuffer));
    DrawTextCentred(75, StrFrom(c.text));
    ScreenPresent();
    EXPECT_TRUE(GlyphAt(c.x, 75, c.text[0])) << c.text;
    EXPECT_TRUE(ChangedOnlyWithin(expect::ProgramAssets().background, c.x, 75,
                                  c.x + 5 * int(std::string(c.text).size()) - 1, 80))
        << c.text;
  }
}

TEST_F(ScreenTest, TextIsUpperCasedAndCharactersWithoutGlyphLeaveTheirCell) {
  Open();
  // Fills the buffer with one known value, so that a cell the text leaves alone can be told from
  // one painted over.
  FrameFill(FrameOf(BackBuffer), 0x63);
  DrawText(10, 10, StrFrom("ab-c/d z"));
  ScreenPresent();
  Picture s = Screen();
  // The minus and the slash have no glyph, but they still take up 5 pixels, so the letters after
  // them keep their places.
  const char* shown = "AB C D Z";
  for (int i = 0; i < 8; ++i) {
    int x = 10 + 5 * i;
    if (shown[i] == ' ') {
      for (int r = 0; r < 6; ++r)
        for (int k = 0; k < 5; ++k) EXPECT_EQ(s[(10 + r) * 320 + x + k], 0x63) << "cell " << i;
    } else {
      EXPECT_TRUE(GlyphAt(x, 10, shown[i])) << "cell " << i;
    }
  }
}

TEST_F(ScreenTest, CreditsAreThePanelOnBlack) {
  Open();
  // Puts a full picture up first, so anything the credits fail to cover with black would show.
  DrawMainScreen(DefaultConfig);
  ShowCredits();
  EXPECT_EQ(expect::FirstDifference(Screen(), expect::Credits()), "");
}

// ---- presenting -------------------------------------------------------------

TEST_F(ScreenTest, PresentHidesThePointerOnlyForTheRetraceWaitAndCopy) {
  Open();
  ASSERT_EQ(machine.mouse.showCount, 0);
  std::vector<int> shownAtStatusRead;
  // Port 0x3DA is the VGA status register, read while waiting for the retrace. Each read notes the
  // pointer's show count, where 0 is visible and -1 is hidden once.
  machine.onPortAccess = [&](const hosted::PortAccess& a) {
    if (a.port == 0x3DA) shownAtStatusRead.push_back(machine.mouse.showCount);
  };
  DrawMainScreen(DefaultConfig);
  machine.onPortAccess = nullptr;
  // all_of is true for an empty list, so without this check a present that never waited for the
  // retrace would pass.
  ASSERT_FALSE(shownAtStatusRead.empty());
  EXPECT_TRUE(std::all_of(shownAtStatusRead.begin(), shownAtStatusRead.end(), [](int c) { return c == -1; }));
  EXPECT_EQ(machine.mouse.showCount, 0);
  // Composition happens in the back buffer: it holds the same picture.
  EXPECT_EQ(expect::FirstDifference(Back(), Screen()), "");
}

// ---- opening and closing ----------------------------------------------------

struct OpenCase {
  const char* what;
  bool memory, vga, mouse;
  uint8_t error;
  bool mouseReset;
};

// Uses no fixture, since each case needs a fresh machine with its own equipment set before
// ScreenOpen runs.
TEST(ScreenOpen, TestsMemoryThenVgaThenMouseAndStaysInTextModeOnFailure) {
  const OpenCase cases[] = {
      {"all there", true, true, true, kScreenOpened, true},
      {"no memory", false, true, true, kScreenNoMemory, false},
      {"no memory, no VGA, no mouse", false, false, false, kScreenNoMemory, false},
      {"no VGA", true, false, true, kScreenNoVga, false},
      {"no VGA, no mouse", true, false, false, kScreenNoVga, false},
      {"no mouse", true, true, false, kScreenNoMouse, true},
  };
  for (const OpenCase& c : cases) {
    hosted::Machine machine(Options());
    hosted::MachineScope scope(machine);
    ExitStepSet(nullptr);
    ScreenInit();
    machine.vga.displayPresent = c.vga;
    machine.mouse.installed = c.mouse;
    machine.mouse.MoveTo(10, 10);  // a reset would centre the pointer
    while (!c.memory && machine.dos.FreeParagraphs() >= kFrameParagraphs) pc::DosAllocate(kFrameParagraphs);
    // Taken after the loop has used up memory, so it is the amount to return to in every case.
    uint16_t freeBefore = machine.dos.FreeParagraphs();

    ScreenOpen();
    EXPECT_EQ(ScreenError, c.error) << c.what;
    // The pointer was put at x = 10, so any other x shows a reset. Without a driver nothing moves
    // it, hence the second condition.
    EXPECT_EQ(machine.mouse.x != 10, c.mouseReset && c.mouse) << c.what;
    if (c.error == kScreenOpened) {
      EXPECT_EQ(machine.vga.mode, 0x13) << c.what;
      // 768 is 256 colours with three components each.
      EXPECT_TRUE(std::equal(machine.vga.dac, machine.vga.dac + 768, expect::ProgramAssets().palette.begin()))
          << c.what;
      EXPECT_EQ(machine.mouse.showCount, 0) << c.what;
      const uint8_t* back = machine.memory.At(FrameOf(BackBuffer));
      EXPECT_EQ(std::count(back, back + 64000, 0), 64000) << c.what;
    } else {
      EXPECT_EQ(machine.vga.mode, 0x03) << c.what;
      // Looking at the mode alone would miss a switch to graphics and back; the count of changes
      // would not.
      EXPECT_EQ(machine.vga.modeChanges, 0u) << c.what;
      EXPECT_LT(machine.mouse.showCount, 0) << c.what;
    }
    // The back buffer is held on every outcome but the first failure, and
    // the end of the program gives it back once.
    EXPECT_EQ(BackBuffer != kNoFrame, c.memory) << c.what;
    ExitChainRun();
    EXPECT_EQ(BackBuffer, kNoFrame) << c.what;
    EXPECT_EQ(machine.dos.FreeParagraphs(), freeBefore) << c.what;
    // The exit chain frees the buffer but leaves the video mode alone: after a successful open it
    // is still 0x13. Returning to text is up to ScreenClose.
    EXPECT_EQ(machine.vga.mode, c.error == kScreenOpened ? 0x13 : 0x03) << c.what;
    ExitStepSet(nullptr);
  }
}

TEST_F(ScreenTest, CloseHidesThePointerFreesTheBufferAndReturnsToText) {
  uint16_t freeBefore = machine.dos.FreeParagraphs();
  Open();
  DrawMainScreen(DefaultConfig);
  ScreenClose();
  EXPECT_EQ(BackBuffer, kNoFrame);
  EXPECT_EQ(machine.dos.FreeParagraphs(), freeBefore);
  EXPECT_EQ(machine.vga.mode, 0x03);
  EXPECT_LT(machine.mouse.showCount, 0);
  // ScreenClose already gave the buffer back, so the exit chain must cope with kNoFrame and leave
  // the free memory as it is.
  ExitChainRun();  // nothing left to free
  EXPECT_EQ(machine.dos.FreeParagraphs(), freeBefore);
}

// ---- clicks -----------------------------------------------------------------

struct ClickCase {
  const char* what;
  std::vector<script::Step> steps;
  uint8_t button;
  uint8_t code;
  uint64_t returnsAtMs;  // machine time when WaitClick is back, about
};

TEST_F(ScreenTest, WaitClickTakesTheReleaseAndReadsTheHotspotUnderThePointer) {
  Open();
  DrawMainScreen(DefaultConfig);
  const Picture& hot = expect::ProgramAssets().hotspots;
  // Mouse x runs from 0 to 639 over a picture 320 wide, so the expected code is looked up at half
  // the mouse x: 639 becomes column 319.
  auto At = [&](int x, int y) { return hot[y * 320 + x]; };
  using script::Mouse;
  const uint64_t ms = kMs;
  std::vector<ClickCase> cases = {
      {"left click in the cell of button 1",
       {Mouse("down", 1, 43, 35, 10 * ms), Mouse("up", 0, 43, 35, 10 * ms)},
       0,
       1,
       20},
      {"right click at the far corner",
       {Mouse("down", 2, 639, 199, 10 * ms), Mouse("up", 0, 639, 199, 30 * ms)},
       1,
       At(319, 199),
       40},
      {"both down: left wins on its release",
       {Mouse("both", 3, 43, 35, 10 * ms), Mouse("left up", 2, 43, 35, 10 * ms), Mouse("right up", 0, 43, 35, 50 * ms)},
       0,
       1,
       20},
      {"position after the release counts",
       {Mouse("down", 1, 43, 35, 10 * ms), Mouse("moved", 1, 2 * 172, 171, 5 * ms),
        Mouse("up", 0, 2 * 172 + 1, 171, 5 * ms)},
       0,
       0x45,
       20},
      {"right down, then left too: right's release",
       {Mouse("right", 2, 0, 0, 10 * ms), Mouse("both", 3, 0, 0, 5 * ms), Mouse("right up", 1, 0, 0, 5 * ms),
        Mouse("left up", 0, 0, 0, 20 * ms)},
       1,
       0xF5,
       20},
  };
  for (ClickCase& c : cases) {
    script::ScriptedFrontEnd fe;
    fe.deadlineNs = machine.Now() + 10000 * ms;
    for (auto& s : c.steps) fe.Add(s);
    machine.AddFrontEnd(&fe);
    uint64_t start = machine.Now();
    // 0xFF is not an expected result in the table's button column, so a button left unwritten by
    // WaitClick would be noticed.
    uint8_t button = 0xFF, code = 0xFF;
    WaitClick(button, code);
    uint64_t took = (machine.Now() - start) / ms;
    machine.RemoveFrontEnd(&fe);
    EXPECT_EQ(button, c.button) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_GE(took, c.returnsAtMs) << c.what;
    // Allows 2 ms after the release. In the case with both buttons down this also proves that the
    // right button's release, 50 ms later, is not waited for.
    EXPECT_LE(took, c.returnsAtMs + 2) << c.what;
    // Leave nothing held for the next case.
    machine.mouse.SetButtons(0, machine.Now());
  }
}

TEST_F(ScreenTest, WaitClickCountsAButtonAlreadyDown) {
  Open();
  machine.mouse.MoveTo(43, 35);
  // The button goes down before WaitClick is called, so the call sees no press happen, just a
  // button held and then released after 3 ms.
  machine.mouse.SetButtons(1, machine.Now());
  script::ScriptedFrontEnd fe;
  fe.Add(script::Mouse("up", 0, 43, 35, 3 * kMs));
  machine.AddFrontEnd(&fe);
  uint64_t start = machine.Now();
  uint8_t button = 0xFF, code = 0xFF;
  WaitClick(button, code);
  machine.RemoveFrontEnd(&fe);
  EXPECT_EQ(button, 0);
  EXPECT_EQ(code, 1);
  EXPECT_LE(machine.Now() - start, 5 * kMs);
}

}  // namespace
