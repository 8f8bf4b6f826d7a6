// Display services on the hosted PC: the DAC writes, the retrace wait, frames
// in DOS memory, rectangle copies and pixel reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include "configurator/display.h"
#include "pc/hosted/machine.h"

namespace {

// One index write is enough for a whole run of entries, because the VGA DAC moves to the next
// entry by itself after every third data byte.
constexpr uint16_t kDacIndex = 0x3C8, kDacData = 0x3C9, kStatus1 = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;

// Gives each test its own machine. The member order matters: scope is built from machine, so
// machine must be declared before it, and is then also destroyed after it.
class DisplayTest : public ::testing::Test {
 protected:
  DisplayTest() : machine(Options()), scope(machine) {}
  static hosted::MachineOptions Options() {
    hosted::MachineOptions o;
    o.startTick = 0;
    o.loadImage = false;
    return o;
  }
  uint8_t* Bytes(Frame f) { return machine.memory.At(f); }
  // Drops the reads from a trace and keeps the writes in their order, so tests can check a
  // sequence by position.
  std::vector<hosted::PortAccess> Writes(const std::vector<hosted::PortAccess>& all) {
    std::vector<hosted::PortAccess> w;
    for (const auto& a : all)
      if (a.write) w.push_back(a);
    return w;
  }

  hosted::Machine machine;
  hosted::MachineScope scope;
  std::vector<hosted::PortAccess> trace;
};

// ---- palette -------------------------------------------------------------

struct PaletteCase {
  uint8_t first, last;
  size_t dataWrites;
};

TEST_F(DisplayTest, LoadPaletteWritesTheIndexThenEntriesFirstToLast) {
  FrameHandle block = FrameAlloc(0);
  ASSERT_NE(block, kNoFrame);
  uint8_t* palette = Bytes(FrameOf(block));
  // The mask keeps values within the DAC's six bits. Steps of 7 repeat only after 64 bytes, so a
  // skipped or shifted byte shows up: the palette starts 3, 10, 17.
  for (int i = 0; i < 768; ++i) palette[i] = uint8_t((i * 7 + 3) & 0x3F);

  // Three data writes are expected per entry, so 250..255 gives 6 * 3 = 18. With first above last
  // there are none, but the index write still happens. The ranges ending at 255 catch a byte-sized
  // counter that wraps instead of stopping.
  const PaletteCase cases[] = {
      {0, 255, 768}, {10, 9, 0}, {250, 255, 18}, {255, 255, 3}, {0, 0, 3}, {255, 0, 0},
  };
  for (const PaletteCase& c : cases) {
    trace.clear();
    machine.trace = &trace;
    LoadPalette(FrameOf(block), c.first, c.last);
    machine.trace = nullptr;
    std::vector<hosted::PortAccess> w = Writes(trace);
    ASSERT_EQ(w.size(), 1 + c.dataWrites) << int(c.first) << ".." << int(c.last);
    EXPECT_EQ(w[0].port, kDacIndex);
    EXPECT_EQ(w[0].value, c.first);
    for (size_t k = 0; k < c.dataWrites; ++k) {
      EXPECT_EQ(w[1 + k].port, kDacData);
      // Entry first begins at byte 3 * first: for 250 the writes run from palette[750] to
      // palette[767].
      EXPECT_EQ(w[1 + k].value, palette[3 * c.first + k]) << "data write " << k;
    }
  }
}

TEST_F(DisplayTest, LoadPaletteKeepsInterruptsOffFromIndexToLastDataWrite) {
  FrameHandle block = FrameAlloc(0x21);
  std::vector<bool> flagAtWrite;
  // The flag has to be sampled inside the hook, at the moment of each write; after the call it
  // would only show the restored state.
  machine.onPortAccess = [&](const hosted::PortAccess& a) {
    if (a.write) flagAtWrite.push_back(machine.interruptFlag);
  };
  LoadPalette(FrameOf(block), 0, 255);
  machine.onPortAccess = nullptr;
  // One index write plus 256 * 3 data writes. This must hold before the next check, since none_of
  // is also true for an empty list.
  ASSERT_EQ(flagAtWrite.size(), 769u);
  EXPECT_TRUE(std::none_of(flagAtWrite.begin(), flagAtWrite.end(), [](bool f) { return f; }));
  EXPECT_TRUE(machine.interruptFlag);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(machine.vga.dac[i], 0x21) << i;
}

// ---- retrace ---------------------------------------------------------------

// Starting anywhere in the frame, the wait reads the status until bit 3 is
// clear, then until it is set, and returns on the first read that sees it set.
TEST_F(DisplayTest, WaitRetraceReturnsAtTheStartOfTheNextRetrace) {
  const uint64_t frame = hosted::Vga::FrameNs();
  // Phases through one frame; 412/449 of it is where the retrace begins.
  for (uint64_t eighth = 0; eighth < 8; ++eighth) {
    machine.Advance(frame / 8 + 12345);
    // Read before tracing starts, so this access is not counted among those of the wait.
    bool startedInRetrace = (pc::In(kStatus1) & kRetraceBit) != 0;
    trace.clear();
    machine.trace = &trace;
    WaitRetrace();
    machine.trace = nullptr;
    // The BIOS's timer interrupt may come in meanwhile; only the status reads count.
    trace.erase(
        std::remove_if(trace.begin(), trace.end(), [](const hosted::PortAccess& a) { return a.port != kStatus1; }),
        trace.end());
    // The shortest valid wait is one clear read and one set read. The size check also keeps
    // trace.size() - 1 below from wrapping.
    ASSERT_GE(trace.size(), 2u);
    // Skips the reads of a retrace already running. With status bits set, set, clear, clear, set,
    // firstClear is 2, reads 2 and 3 must be clear, and the last one ends the wait.
    size_t firstClear = 0;
    while (firstClear < trace.size() && (trace[firstClear].value & kRetraceBit)) ++firstClear;
    if (!startedInRetrace) {
      EXPECT_EQ(firstClear, 0u);
    }
    ASSERT_LT(firstClear, trace.size() - 1) << "no clear read before the retrace";
    for (size_t i = firstClear; i + 1 < trace.size(); ++i) ASSERT_FALSE(trace[i].value & kRetraceBit) << "read " << i;
    EXPECT_TRUE(trace.back().value & kRetraceBit);
    for (const auto& a : trace) EXPECT_FALSE(a.write);
    // At the very start: a few microseconds earlier the retrace had not begun.
    EXPECT_FALSE(machine.vga.In(kStatus1, trace.back().time - 5000) & kRetraceBit);
  }
}

TEST_F(DisplayTest, WaitRetraceIdlesWhileItPolls) {
  uint64_t idles = machine.idleCalls;
  WaitRetrace();
  EXPECT_GT(machine.idleCalls, idles);
}

TEST_F(DisplayTest, FramePresentCopiesTheWholeFrameDuringRetrace) {
  FrameHandle h = FrameAlloc(0);
  uint8_t* p = Bytes(FrameOf(h));
  // Each row starts 65 higher than the one above (320 * 13 + 1, modulo 256), so no two of the 200
  // rows are alike and a copy off by a row fails.
  for (int i = 0; i < 64000; ++i) p[i] = uint8_t(i * 13 + i / 320);
  FramePresent(FrameOf(h));
  // Read right after the call: the bit still being set shows that the copy finished before the
  // retrace was over.
  EXPECT_TRUE(pc::In(kStatus1) & kRetraceBit);
  EXPECT_TRUE(std::equal(p, p + 64000, Bytes(kScreenMemory)));
}

// ---- frames ----------------------------------------------------------------

TEST_F(DisplayTest, FrameAllocFillsAllOfItsBytes) {
  for (uint8_t fill : {uint8_t(0), uint8_t(0xC0), uint8_t(0xFF)}) {
    FrameHandle h = FrameAlloc(fill);
    ASSERT_NE(h, kNoFrame);
    uint8_t* p = Bytes(FrameOf(h));
    EXPECT_EQ(std::count(p, p + 64000, fill), 64000);
    FrameFree(h);
  }
}

TEST_F(DisplayTest, FrameAllocGivesNoneWhenMemoryIsShort) {
  std::vector<uint16_t> taken;
  // Takes frame-sized blocks until less than one frame is left, so the next FrameAlloc has to
  // fail.
  while (machine.dos.FreeParagraphs() >= kFrameParagraphs) {
    taken.push_back(pc::DosAllocate(kFrameParagraphs));
  }
  uint16_t left = machine.dos.FreeParagraphs();
  EXPECT_EQ(FrameAlloc(0), kNoFrame);
  // A failed allocation must not keep a smaller block.
  EXPECT_EQ(machine.dos.FreeParagraphs(), left);
  pc::DosFree(taken.back());
  EXPECT_NE(FrameAlloc(0), kNoFrame);
}

TEST_F(DisplayTest, FrameFreeTwiceReleasesTheFrameOnce) {
  uint16_t before = machine.dos.FreeParagraphs();
  FrameHandle h = FrameAlloc(0);
  FrameFree(h);
  // The handle itself is reset by the first call, which is how the second one can tell there is
  // nothing left to release.
  EXPECT_EQ(h, kNoFrame);
  EXPECT_EQ(machine.dos.FreeParagraphs(), before);
  // Memory taken meanwhile by someone else is not given away by the second call.
  FrameHandle other = FrameAlloc(0);
  uint16_t withOther = machine.dos.FreeParagraphs();
  FrameFree(h);
  EXPECT_EQ(machine.dos.FreeParagraphs(), withOther);
  FrameFree(other);
  EXPECT_EQ(machine.dos.FreeParagraphs(), before);
}

TEST_F(DisplayTest, FrameCopyAndFillCoverExactly64000Bytes) {
  FrameHandle a = FrameAlloc(0x11), b = FrameAlloc(0x22), guard = FrameAlloc(0x33);
  // A last byte unlike the rest reveals a copy that stops short: b would still hold 0x22 there.
  Bytes(FrameOf(a))[63999] = 0x44;
  FrameCopy(FrameOf(a), FrameOf(b));
  EXPECT_EQ(std::count(Bytes(FrameOf(b)), Bytes(FrameOf(b)) + 63999, 0x11), 63999);
  EXPECT_EQ(Bytes(FrameOf(b))[63999], 0x44);
  FrameFill(FrameOf(b), 0x55);
  EXPECT_EQ(std::count(Bytes(FrameOf(b)), Bytes(FrameOf(b)) + 64000, 0x55), 64000);
  // The frames are 4000 paragraphs apart or more: nothing beyond a frame changed.
  EXPECT_EQ(std::count(Bytes(FrameOf(guard)), Bytes(FrameOf(guard)) + 64000, 0x33), 64000);
  EXPECT_EQ(std::count(Bytes(FrameOf(a)), Bytes(FrameOf(a)) + 63999, 0x11), 63999);
}

struct RectCase {
  uint16_t sx, sy, dx, dy, w, h;
};

TEST_F(DisplayTest, RectCopyChangesExactlyTheRectangleZerosIncluded) {
  FrameHandle src = FrameAlloc(0), dst = FrameAlloc(0);
  uint8_t* s = Bytes(FrameOf(src));
  // Every seventh byte is 0 and the others are 1 to 251. A copy that treated 0 as transparent
  // would leave 0xEE in those places.
  for (int i = 0; i < 64000; ++i) s[i] = uint8_t(i % 7 == 0 ? 0 : 1 + i % 251);
  const RectCase cases[] = {
      {0, 0, 10, 20, 5, 6},        // a glyph cell
      {7, 3, 0, 0, 5, 6},          // source bytes of value 0 among them
      {315, 194, 315, 194, 5, 6},  // the last pixels of both frames
      {0, 199, 0, 0, 320, 1},      // one whole row
      {300, 0, 150, 90, 17, 10},   // the OK mark's place
  };
  for (const RectCase& c : cases) {
    // Refilled for each case, so the previous rectangle cannot pass for a stray write.
    FrameFill(FrameOf(dst), 0xEE);
    RectCopy(FrameOf(src), FrameOf(dst), c.sx, c.sy, c.dx, c.dy, c.w, c.h);
    uint8_t* d = Bytes(FrameOf(dst));
    int changed = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        bool inside = x >= c.dx && x < c.dx + c.w && y >= c.dy && y < c.dy + c.h;
        // For the second case, pixel (2,1) must come from s[(3 + 1) * 320 + 7 + 2], which is
        // s[1289] and holds 35.
        uint8_t want = inside ? s[(c.sy + y - c.dy) * 320 + c.sx + x - c.dx] : 0xEE;
        ASSERT_EQ(d[y * 320 + x], want) << x << "," << y;
        changed += inside;
      }
    // Confirms that the whole rectangle lay within the frame and was compared; the third case just
    // fits, with 315 + 5 = 320 and 194 + 6 = 200.
    EXPECT_EQ(changed, c.w * c.h);
  }
}

TEST_F(DisplayTest, FramePixelReadsByteYTimes320PlusX) {
  FrameHandle h = FrameAlloc(0);
  uint8_t* p = Bytes(FrameOf(h));
  // The largest offset, 199 * 320 + 319, fits an unsigned 16-bit value but not a signed one.
  p[63999] = 0xA5;
  p[0] = 0x5A;
  // Same column in adjacent rows with different values, so an offset wrong by one row is noticed.
  p[320 * 100 + 21] = 0x01;
  p[320 * 99 + 21] = 0x02;
  EXPECT_EQ(FramePixel(FrameOf(h), 319, 199), 0xA5);
  EXPECT_EQ(FramePixel(FrameOf(h), 0, 0), 0x5A);
  EXPECT_EQ(FramePixel(FrameOf(h), 21, 100), 0x01);
  EXPECT_EQ(FramePixel(FrameOf(h), 21, 99), 0x02);
}

}  // namespace
