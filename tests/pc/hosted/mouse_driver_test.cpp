// The mouse driver's functions 0..3.
#include <gtest/gtest.h>

#include "pc/hosted/mouse_driver.h"

namespace hosted {
namespace {

constexpr uint8_t kMode13 = 0x13, kMode03 = 0x03;

constexpr uint64_t kMs = 1000000;

pc::Regs Call(MouseDriver& m, uint16_t function, uint8_t mode = kMode13, uint64_t now = 0) {
  return m.Int33({function, 0x1111, 0x2222, 0x3333}, mode, now);
}
uint16_t ButtonsAt(MouseDriver& m, uint64_t now) { return Call(m, 3, kMode13, now).bx; }

TEST(MouseDriver, ResetReportsAnInstalledDriverWithThreeButtons) {
  MouseDriver m;
  m.showCount = 0;
  pc::Regs out = Call(m, 0);
  EXPECT_EQ(out.ax, 0xFFFF);
  EXPECT_EQ(out.bx, 3);
  EXPECT_EQ(m.showCount, -1);
  EXPECT_EQ(m.x, 320);
  EXPECT_EQ(m.y, 100);
}

TEST(MouseDriver, WithoutADriverEveryCallComesBackUnchanged) {
  MouseDriver m;
  m.installed = false;
  for (uint16_t f : {0, 1, 2, 3}) {
    pc::Regs out = Call(m, f);
    EXPECT_EQ(out.ax, f);
    EXPECT_EQ(out.bx, 0x1111);
    EXPECT_EQ(out.cx, 0x2222);
    EXPECT_EQ(out.dx, 0x3333);
  }
  EXPECT_EQ(m.showCount, -1);
}

TEST(MouseDriver, ShowCounterNeverRisesAboveZero) {
  struct Step {
    uint16_t function;
    int count;
  };
  const Step steps[] = {{0, -1}, {1, 0}, {1, 0}, {2, -1}, {2, -2}, {1, -1}, {1, 0}, {0, -1}};
  MouseDriver m;
  int i = 0;
  for (const Step& s : steps) {
    Call(m, s.function);
    EXPECT_EQ(m.showCount, s.count) << "step " << i++;
  }
}

struct PositionCase {
  int hostX, hostY;
  uint8_t mode;
  uint16_t wantX, wantY;
};

TEST(MouseDriver, StatusReportsPositionInTheModesRange) {
  const PositionCase cases[] = {
      {43, 35, kMode13, 42, 35},                                     // even horizontal units in mode 0x13
      {639, 199, kMode13, 638, 199}, {700, 250, kMode13, 638, 199},  // held inside the virtual screen
      {-4, -1, kMode13, 0, 0},       {639, 199, kMode03, 639, 199},
  };
  for (const PositionCase& c : cases) {
    MouseDriver m;
    m.MoveTo(c.hostX, c.hostY);
    pc::Regs out = Call(m, 3, c.mode);
    EXPECT_EQ(out.cx, c.wantX) << c.hostX << "," << c.hostY;
    EXPECT_EQ(out.dx, c.wantY) << c.hostX << "," << c.hostY;
    EXPECT_EQ(out.ax, 3);
  }
}

TEST(MouseDriver, StatusReportsTheButtonsInBx) {
  const uint8_t cases[][2] = {{0x00, 0}, {0x01, 1}, {0x02, 2}, {0x03, 3}, {0xFE, 2}};
  for (const auto& c : cases) {
    MouseDriver m;
    m.SetButtons(c[0], 0);
    EXPECT_EQ(Call(m, 3).bx, c[1]) << int(c[0]);
  }
}

// A press and its release delivered together still reach a program that
// looks soon after and checks the left and then the right button, as
// WaitClick does, wherever the press came in the driver's time.
TEST(MouseDriver, APressReleasedBeforeAnyReadIsStillSeenByAProgramLookingAtOnce) {
  for (uint64_t pressAt : {uint64_t(0), 5000 * kMs}) {
    for (uint8_t bit : {uint8_t(1), uint8_t(2)}) {
      MouseDriver m;
      m.SetButtons(bit, pressAt);
      m.SetButtons(0, pressAt);
      uint64_t now = pressAt + MouseDriver::kUnseenForNs;
      EXPECT_EQ(ButtonsAt(m, now) & bit, bit) << int(bit);  // the left check
      EXPECT_EQ(ButtonsAt(m, now) & bit, bit) << int(bit);  // the right check
      EXPECT_EQ(ButtonsAt(m, now), 0) << int(bit);          // then it is up
    }
  }
}

// The driver keeps no press for later: a program busy elsewhere (the
// configurator at its assign prompt) that looks only after the click was
// made and let go finds the buttons up, as under a DOS driver. A button
// still held is down whenever it is read.
TEST(MouseDriver, AClickLetGoLongBeforeTheProgramLooksIsLost) {
  struct Case {
    const char* what;
    uint64_t releaseAfter, readAfter;
    uint16_t first;
  };
  const Case cases[] = {
      {"let go at once, read just too late", 0, MouseDriver::kUnseenForNs + 1, 0},
      {"a click of 80 ms, read a second later", 80 * kMs, 1000 * kMs, 0},
      {"still held, read a second later", UINT64_MAX, 1000 * kMs, 1},
  };
  for (const Case& c : cases) {
    MouseDriver m;
    const uint64_t pressAt = 2000 * kMs;
    m.SetButtons(1, pressAt);
    if (c.releaseAfter != UINT64_MAX) m.SetButtons(0, pressAt + c.releaseAfter);
    EXPECT_EQ(ButtonsAt(m, pressAt + c.readAfter), c.first) << c.what;
    EXPECT_EQ(ButtonsAt(m, pressAt + c.readAfter), c.first) << c.what;
  }
}

TEST(MouseDriver, AHeldButtonReadsUpAtOnceWhenReleasedAfterBeingSeen) {
  MouseDriver m;
  m.SetButtons(1, 0);
  EXPECT_EQ(ButtonsAt(m, 0), 1);
  EXPECT_EQ(ButtonsAt(m, 0), 1);
  m.SetButtons(0, 0);
  EXPECT_EQ(ButtonsAt(m, 0), 0);
}

}  // namespace
}  // namespace hosted
