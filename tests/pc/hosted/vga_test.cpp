// The VGA at port level: the DAC's index and auto-increment, input status
// register 1 on the 70 Hz frame timing, and the BIOS video services.
#include <gtest/gtest.h>

#include <memory>
#include <string.h>

#include "pc/hosted/vga.h"

namespace hosted {
namespace {

constexpr uint16_t kDacRead = 0x3C7, kDacWrite = 0x3C8, kDacData = 0x3C9, kStatus1 = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;

TEST(VgaDac, ThreeDataWritesFillOneEntryAndAdvanceTheIndex) {
  Vga vga;
  vga.Out(kDacWrite, 5, 0);
  const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7};
  for (uint8_t v : data) vga.Out(kDacData, v, 0);
  EXPECT_EQ(vga.dac[15], 1);
  EXPECT_EQ(vga.dac[17], 3);
  EXPECT_EQ(vga.dac[18], 4);
  EXPECT_EQ(vga.dac[20], 6);
  EXPECT_EQ(vga.dac[21], 7);  // entry 7 red, green and blue still to come
  EXPECT_EQ(vga.dac[22], 0);
  EXPECT_EQ(vga.In(kDacWrite, 0), 7);
}

TEST(VgaDac, ComponentsKeepSixBits) {
  Vga vga;
  vga.Out(kDacWrite, 0, 0);
  vga.Out(kDacData, 0xFF, 0);
  vga.Out(kDacData, 0x40, 0);
  vga.Out(kDacData, 0x3F, 0);
  EXPECT_EQ(vga.dac[0], 0x3F);
  EXPECT_EQ(vga.dac[1], 0x00);
  EXPECT_EQ(vga.dac[2], 0x3F);
}

TEST(VgaDac, AnIndexWriteStartsAgainAtRed) {
  Vga vga;
  vga.Out(kDacWrite, 9, 0);
  vga.Out(kDacData, 11, 0);
  vga.Out(kDacData, 12, 0);  // entry 9 left half written
  vga.Out(kDacWrite, 9, 0);
  vga.Out(kDacData, 21, 0);
  vga.Out(kDacData, 22, 0);
  vga.Out(kDacData, 23, 0);
  EXPECT_EQ(vga.dac[27], 21);
  EXPECT_EQ(vga.dac[28], 22);
  EXPECT_EQ(vga.dac[29], 23);
  EXPECT_EQ(vga.dac[30], 0);
}

TEST(VgaDac, AWholePaletteFromIndexZeroWrapsTheIndexToZero) {
  Vga vga;
  vga.Out(kDacWrite, 0, 0);
  for (int i = 0; i < 768; i++) vga.Out(kDacData, uint8_t(i % 64), 0);
  for (int i = 0; i < 768; i++) ASSERT_EQ(vga.dac[i], i % 64) << i;
  EXPECT_EQ(vga.In(kDacWrite, 0), 0);
  EXPECT_EQ(vga.dacWrites, 768u);
}

TEST(VgaDac, ReadsBackThroughTheReadIndex) {
  Vga vga;
  vga.Out(kDacWrite, 200, 0);
  for (uint8_t v : {10, 20, 30, 40, 50, 60}) vga.Out(kDacData, v, 0);
  vga.Out(kDacRead, 201, 0);
  EXPECT_EQ(vga.In(kDacRead, 0), 0x03);  // DAC in read state
  EXPECT_EQ(vga.In(kDacData, 0), 40);
  EXPECT_EQ(vga.In(kDacData, 0), 50);
  EXPECT_EQ(vga.In(kDacData, 0), 60);
  EXPECT_EQ(vga.In(kDacData, 0), 0);  // entry 202
}

// Samples bit 3 of port 0x3DA every microsecond of machine time.
struct RetraceRun {
  int rises = 0;
  uint64_t firstRise = 0, lastRise = 0;
  uint64_t longestHigh = 0;
};

RetraceRun SampleRetrace(Vga& vga, uint64_t from, uint64_t to) {
  RetraceRun run;
  bool was = vga.In(kStatus1, from) & kRetraceBit;
  uint64_t highSince = from;
  for (uint64_t t = from + 1000; t < to; t += 1000) {
    bool is = vga.In(kStatus1, t) & kRetraceBit;
    if (is && !was) {
      if (!run.rises) run.firstRise = t;
      run.lastRise = t;
      run.rises++;
      highSince = t;
    }
    if (!is && was && t - highSince > run.longestHigh) run.longestHigh = t - highSince;
    was = is;
  }
  return run;
}

TEST(VgaRetrace, BitThreeRisesSeventyTimesASecond) {
  Vga vga;
  RetraceRun run = SampleRetrace(vga, 0, 10'000'000'000ull);
  // 70.08 Hz: 700 or 701 rises in ten seconds.
  EXPECT_GE(run.rises, 700);
  EXPECT_LE(run.rises, 701);
  double period = double(run.lastRise - run.firstRise) / (run.rises - 1);
  EXPECT_NEAR(period, 1e9 / 70.086, 2000);
}

// The bit stays up from line 412 to the end of the 449-line frame: long
// enough for a late waker, short enough that a whole-frame copy started at
// its rise is the only thing that fits in it.
TEST(VgaRetrace, RetraceLastsToTheEndOfTheFrame) {
  Vga vga;
  RetraceRun run = SampleRetrace(vga, 0, 100'000'000ull);
  EXPECT_GE(run.longestHigh, 1'170'000u);  // 37 lines of 31.8 us
  EXPECT_LE(run.longestHigh, 1'180'000u);
}

TEST(VgaRetrace, NextDueIsTheNextChangeOfTheStatus) {
  Vga vga;
  for (uint64_t now : {0ull, 1ull, 5'000'000ull, 13'000'000ull, 13'100'000ull, 987'654'321ull}) {
    uint64_t due = vga.NextDue(now);
    ASSERT_GT(due, now);
    EXPECT_NE(vga.In(kStatus1, due - 1), vga.In(kStatus1, due)) << now;
    for (uint64_t t = now; t < due; t += (due - now) / 50 + 1)
      EXPECT_EQ(vga.In(kStatus1, t), vga.In(kStatus1, now)) << now << " " << t;
  }
}

struct CombinationCase {
  bool display;
  uint16_t ax, bx;  // registers going in
  uint16_t wantAx, wantBx;
};

TEST(VgaBios, DisplayCombinationCode) {
  const CombinationCase cases[] = {
      {true, 0x1A00, 0xFFFF, 0x1A1A, 0x0008},   // VGA with analogue colour display
      {false, 0x1A00, 0x1234, 0x1A00, 0x1234},  // as a BIOS without the function
      {true, 0x1A01, 0x0000, 0x1A01, 0x0000},   // set combination code: not offered
  };
  for (const CombinationCase& c : cases) {
    Vga vga;
    vga.displayPresent = c.display;
    auto memory = std::make_unique<Memory>();
    pc::Regs out = vga.Int10({c.ax, c.bx, 0, 0}, *memory);
    EXPECT_EQ(out.ax, c.wantAx) << c.display << " " << c.ax;
    EXPECT_EQ(out.bx, c.wantBx) << c.display << " " << c.ax;
  }
}

struct ModeCase {
  uint16_t ax;
  uint8_t wantMode;
  bool graphicsCleared;
};

TEST(VgaBios, SetMode) {
  const ModeCase cases[] = {
      {0x0013, 0x13, true},
      {0x0093, 0x13, false},  // bit 7: keep screen memory
      {0x0003, 0x03, false},
      {0x0012, 0x03, false},  // planar mode: not offered, nothing changes
  };
  for (const ModeCase& c : cases) {
    Vga vga;
    auto memory = std::make_unique<Memory>();
    memset(memory->bytes + 0xA0000, 0x55, 0x10000);
    uint32_t changes = vga.modeChanges;
    vga.Int10({c.ax, 0, 0, 0}, *memory);
    EXPECT_EQ(vga.mode, c.wantMode) << c.ax;
    EXPECT_EQ(memory->bytes[0xA0000], c.graphicsCleared ? 0 : 0x55) << c.ax;
    EXPECT_EQ(memory->bytes[0xAFFFF], c.graphicsCleared ? 0 : 0x55) << c.ax;
    EXPECT_EQ(vga.modeChanges, changes + (c.ax == 0x0012 ? 0 : 1)) << c.ax;
    if (c.ax != 0x0012) {
      EXPECT_EQ(memory->bytes[0x449], c.wantMode) << c.ax;
      pc::Regs got = vga.Int10({0x0F00, 0, 0, 0}, *memory);
      EXPECT_EQ(got.ax & 0xFF, c.wantMode);
      EXPECT_EQ(got.ax >> 8, c.wantMode == 0x13 ? 40 : 80);
    }
  }
}

TEST(VgaBios, TextModeBlanksTheTextScreen) {
  Vga vga;
  auto memory = std::make_unique<Memory>();
  memset(memory->bytes + 0xB8000, 'x', 4000);
  vga.Int10({0x0003, 0, 0, 0}, *memory);
  EXPECT_EQ(memory->bytes[0xB8000], ' ');
  EXPECT_EQ(memory->bytes[0xB8001], 0x07);
  EXPECT_EQ(memory->bytes[0xB8000 + 3998], ' ');
  EXPECT_EQ(memory->bytes[0xB8000 + 3999], 0x07);
}

}  // namespace
}  // namespace hosted
