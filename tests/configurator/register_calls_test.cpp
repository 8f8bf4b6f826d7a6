// The display services that are one BIOS or mouse-driver call each, against
// answers a real machine may give and the hosted PC never does (an MCGA, a
// monochrome VGA, an EGA, a BIOS without the display-code function). The
// fake platform records each register call and answers from the test's
// table; the services use nothing else of it.
#include <gtest/gtest.h>

#include <vector>
#include "configurator/display.h"
#include "tests/support/fake_pc.h"

namespace {

pc::Regs Regs(uint16_t ax, uint16_t bx, uint16_t cx = 0, uint16_t dx = 0) { return pc::Regs{ax, bx, cx, dx}; }

// A fresh platform whose BIOS and mouse driver hand back answer, whatever
// went in.
void Answer(pc::Regs answer) {
  fake::Pc& p = fake::Reset();
  p.platformCalls = 0;
  p.onService = [answer](uint8_t, pc::Regs) { return answer; };
}

// The registers of each call since Answer; a failure when the services
// reached anything else of the platform.
std::vector<pc::Regs> Calls() {
  std::vector<pc::Regs> calls;
  for (const fake::Pc::ServiceCall& c : fake::Get().services) calls.push_back(c.in);
  EXPECT_EQ(fake::Get().platformCalls, calls.size()) << "the services reached more of the platform than their calls";
  return calls;
}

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
    Answer(c.answer);
    EXPECT_EQ(VgaPresent(), c.vga) << c.what;
    const std::vector<pc::Regs> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ax, 0x1A00) << c.what;
  }
}

TEST(VideoModes, AreSetThroughTheBios) {
  Answer(Regs(0, 0));
  SetGraphicsMode();
  SetTextMode();
  const std::vector<pc::Regs> calls = Calls();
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
    Answer(Regs(c.ax, 3));
    EXPECT_EQ(MouseReset(), c.installed) << std::hex << c.ax;
    const std::vector<pc::Regs> calls = Calls();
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
    Answer(Regs(0, c.bits, 100, 50));
    EXPECT_EQ(MouseButton(c.which), c.down) << "bits " << c.bits << " which " << int(c.which);
    const std::vector<pc::Regs> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ax, 3);
  }
}

TEST(MousePosition, IsCxAndDxOfItsOwnCall) {
  Answer(Regs(0, 0x0003, 639, 199));
  int16_t x = 0, y = 0;
  MousePosition(x, y);
  EXPECT_EQ(x, 639);
  EXPECT_EQ(y, 199);
  const std::vector<pc::Regs> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ax, 3);
}

TEST(MouseShowHide, AreFunctionsOneAndTwo) {
  Answer(Regs(0, 0));
  MouseShow();
  MouseHide();
  const std::vector<pc::Regs> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].ax, 1);
  EXPECT_EQ(calls[1].ax, 2);
}

}  // namespace
