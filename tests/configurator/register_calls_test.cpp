// The display services that are one BIOS or mouse-driver call each, against
// answers a real machine may give and the hosted PC never does (an MCGA, a
// monochrome VGA, an EGA, a BIOS without the display-code function). The
// platform here is a stand-in that records each register call and answers
// from the test's table; the services use nothing else of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>
#include "configurator/display.h"

namespace {

std::vector<pc::Regs> calls;
pc::Regs answer;  // registers handed back, whatever went in

}  // namespace

namespace pc {
Regs Int10(Regs in) {
  calls.push_back(in);
  return answer;
}
Regs Int33(Regs in) {
  calls.push_back(in);
  return answer;
}
// The rest of the platform is never reached by these services.
uint8_t In(uint16_t) { std::abort(); }
void Out(uint16_t, uint8_t) { std::abort(); }
void Idle() { std::abort(); }
void IdleUntil(TimerMoment) { std::abort(); }
void Cli() { std::abort(); }
void Sti() { std::abort(); }
uint8_t Peek8(Far) { std::abort(); }
void FarCopy(Far, Far, uint16_t) { std::abort(); }
void FarFill(Far, uint8_t, uint16_t) { std::abort(); }
uint16_t DosAllocate(uint16_t) { std::abort(); }
void DosFree(uint16_t) { std::abort(); }
}  // namespace pc

namespace {

pc::Regs Regs(uint16_t ax, uint16_t bx, uint16_t cx = 0, uint16_t dx = 0) { return pc::Regs{ax, bx, cx, dx}; }

struct DisplayCodeCase {
  const char* what;
  pc::Regs answer;
  bool vga;
};

TEST(VgaPresent, AcceptsVgaAndMcgaCodesOnly) {
  const DisplayCodeCase cases[] = {
      {"VGA, analogue monochrome", Regs(0x001A, 0x0007), true},
      {"VGA, analogue colour", Regs(0x001A, 0x0008), true},
      {"MCGA, analogue colour", Regs(0x001A, 0x000C), true},
      {"MCGA, digital colour", Regs(0x001A, 0x000A), true},
      {"alternate display plays no part", Regs(0x001A, 0xFF08), true},
      {"PGA", Regs(0x001A, 0x0006), false},
      {"EGA", Regs(0x001A, 0x0004), false},
      {"no display identified", Regs(0x001A, 0x00FF), false},
      {"function not supported, AL unchanged", Regs(0x1A00, 0x0008), false},
      {"AL something else", Regs(0x0012, 0x0008), false},
  };
  for (const DisplayCodeCase& c : cases) {
    calls.clear();
    answer = c.answer;
    EXPECT_EQ(VgaPresent(), c.vga) << c.what;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ax, 0x1A00) << c.what;
  }
}

TEST(VideoModes, AreSetThroughTheBios) {
  calls.clear();
  answer = Regs(0, 0);
  SetGraphicsMode();
  SetTextMode();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].ax, 0x0013);
  EXPECT_EQ(calls[1].ax, 0x0003);
}

TEST(MouseReset, TrueWhenTheDriverChangedAx) {
  struct Case {
    uint16_t ax;
    bool installed;
  };
  for (Case c : {Case{0xFFFF, true}, Case{0x0000, false}}) {
    calls.clear();
    answer = Regs(c.ax, 3);
    EXPECT_EQ(MouseReset(), c.installed) << std::hex << c.ax;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ax, 0);
  }
}

TEST(MouseButton, ZeroIsLeftAndAnyOtherValueRight) {
  struct Case {
    uint16_t bits;
    uint8_t which;
    bool down;
  };
  const Case cases[] = {
      {0x01, 0, true},  {0x01, 1, false},   {0x01, 2, false}, {0x02, 0, false}, {0x02, 1, true},
      {0x02, 2, true},  {0x02, 0xFF, true}, {0x03, 0, true},  {0x03, 1, true},  {0x00, 0, false},
      {0x00, 1, false}, {0x04, 0, false},   {0x04, 1, false},  // a middle button is neither
  };
  for (const Case& c : cases) {
    calls.clear();
    answer = Regs(0, c.bits, 100, 50);
    EXPECT_EQ(MouseButton(c.which), c.down) << "bits " << c.bits << " which " << int(c.which);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ax, 3);
  }
}

TEST(MousePosition, IsCxAndDxOfItsOwnCall) {
  calls.clear();
  answer = Regs(0, 0x0003, 639, 199);
  int16_t x = 0, y = 0;
  MousePosition(x, y);
  EXPECT_EQ(x, 639);
  EXPECT_EQ(y, 199);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ax, 3);
}

TEST(MouseShowHide, AreFunctionsOneAndTwo) {
  calls.clear();
  answer = Regs(0, 0);
  MouseShow();
  MouseHide();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].ax, 1);
  EXPECT_EQ(calls[1].ax, 2);
}

}  // namespace
