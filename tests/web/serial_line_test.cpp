// The web page's line to a bridge (web/page_serial_line.h) against a port
// side of the test's own: it keeps the hosted stream line's rules whatever
// the port does: floods, bytes that waited, a port that takes nothing, a
// port that goes and a new one plugged in, and a page whose bytes come in
// just after the line looked.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "line/line_timing.h"
#include "web/page_serial_line.h"

namespace {

using hosted::PageSerialLine;
using hosted::SerialPortSide;

constexpr uint64_t kWire = line::WireByteTime;
constexpr uint64_t kMs = 1000000;

// The page's queue of bytes from the port, and what it passes on to it.
struct TestPort : SerialPortSide {
  std::deque<uint8_t> queue;
  size_t taken = 0;  // bytes the line took out of the queue
  bool gone = false;
  int answer = 1;  // to a byte sent, while not gone
  int sends = 0;   // bytes the line handed on, whatever the answer
  std::vector<uint8_t> sent;

  int Take(uint8_t* to, int max) override {
    int n = 0;
    while (n < max && !queue.empty()) {
      to[n++] = queue.front();
      queue.pop_front();
    }
    taken += size_t(n);
    return n == 0 && gone ? kGone : n;
  }
  int Send(uint8_t byte) override {
    ++sends;
    if (gone) return kGone;
    if (answer == 1) sent.push_back(byte);
    return answer;
  }
  void Give(size_t count, uint8_t first = 1) {
    for (size_t i = 0; i < count; ++i) queue.push_back(uint8_t(first + i));
  }
};

// A port that gives far more than the line carries: the line takes only a
// few bytes ahead of the 8042, the rest stays in the page (and the port),
// and the 8042 gets one a wire time.
TEST(PageSerialLine, AFloodIsTakenAFewBytesAheadOfThe8042AndOnePerWireTime) {
  TestPort port;
  PageSerialLine line(port);
  line.Plug();
  port.Give(100000);
  line.Arrived();
  uint64_t now = kMs, lastTake = 0;
  size_t received = 0, mostAhead = 0;
  bool paced = true;
  for (int step = 0; step < 3000; ++step) {
    uint8_t b;
    if (line.Receive(now, b)) {
      paced = paced && (received == 0 || now - lastTake >= kWire);
      EXPECT_EQ(b, uint8_t(1 + received));
      lastTake = now;
      ++received;
    }
    mostAhead = std::max(mostAhead, port.taken - received);
    now += kWire / 4;
  }
  EXPECT_LE(mostAhead, PageSerialLine::kLookAhead);
  EXPECT_GE(received, 700u) << "one byte per wire time over 750 wire times";
  EXPECT_LE(received, 751u);
  EXPECT_TRUE(paced);
  EXPECT_GT(port.queue.size(), 99000u) << "the rest waits in the page";
  EXPECT_FALSE(line.Away());
}

// A byte's time counts from when the one before was taken, not from when it
// came in: bytes that waited while the page was held up still come one per
// wire time.
TEST(PageSerialLine, EachByteComesAWireTimeAfterTheOneBeforeWasTaken) {
  struct Case {
    const char* name;
    uint64_t away;  // how long after the first byte the machine asks again
  };
  const Case cases[] = {
      {"asked at once", 0},
      {"half a wire time", kWire / 2},
      {"three wire times", 3 * kWire},
      {"tab held up for a second", 1000 * kMs},
  };
  for (const Case& c : cases) {
    TestPort port;
    PageSerialLine line(port);
    line.Plug();
    port.Give(20);
    line.Arrived();
    uint8_t b = 0;
    const uint64_t t0 = 5 * kMs;
    ASSERT_TRUE(line.Receive(t0, b)) << c.name;
    EXPECT_EQ(b, 1) << c.name;
    const uint64_t asked = t0 + c.away, expectedAt = std::max(asked, t0 + kWire);
    if (asked < expectedAt) {
      EXPECT_FALSE(line.Receive(asked, b)) << c.name << ": still on the wire";
    }
    ASSERT_TRUE(line.Receive(expectedAt, b)) << c.name;
    EXPECT_EQ(b, 2) << c.name;
    EXPECT_FALSE(line.Receive(expectedAt + kWire - 1, b)) << c.name << ": the third is a wire time behind";
    EXPECT_EQ(line.NextDue(), expectedAt + kWire) << c.name;
    ASSERT_TRUE(line.Receive(expectedAt + kWire, b)) << c.name;
    EXPECT_EQ(b, 3) << c.name;
  }
}

// An idle machine names no time while the page has nothing; bytes that come
// in just after the line looked (within kReadEveryNs) still name the next
// look, so the machine the page wakes takes them then and does not sleep on.
TEST(PageSerialLine, BytesThatComeJustAfterALookNameTheNextOne) {
  TestPort port;
  PageSerialLine line(port);
  line.Plug();
  uint8_t b = 0;
  const uint64_t t0 = 5 * kMs;
  EXPECT_FALSE(line.Receive(t0, b));
  EXPECT_EQ(line.NextDue(), UINT64_MAX) << "nothing in the page: the page wakes the machine";
  port.Give(3, 0x41);
  line.Arrived();
  EXPECT_EQ(line.NextDue(), t0 + PageSerialLine::kReadEveryNs);
  EXPECT_FALSE(line.Receive(t0 + 1000, b)) << "a busy machine looks only every kReadEveryNs";
  ASSERT_TRUE(line.Receive(line.NextDue(), b));
  EXPECT_EQ(b, 0x41);
  EXPECT_EQ(line.Waiting(), 2u);
  uint64_t at = line.NextDue();
  ASSERT_TRUE(line.Receive(at, b));
  ASSERT_TRUE(line.Receive(line.NextDue(), b));
  EXPECT_EQ(b, 0x43);
  EXPECT_EQ(line.NextDue(), UINT64_MAX) << "the page's queue is empty again";
}

// A port that goes (the board unplugged): what was taken ahead still
// arrives, then the line is away and sends nothing on; a new port plugged
// in is used with nothing of the old one.
TEST(PageSerialLine, APortThatGoesLeavesTheLineAwayUntilANewOneIsPlugged) {
  TestPort port;
  PageSerialLine line(port);
  line.Plug();
  port.Give(3);
  line.Arrived();
  uint8_t b = 0;
  uint64_t now = kMs;
  ASSERT_TRUE(line.Receive(now, b));
  port.gone = true;
  for (uint8_t want : {2, 3}) {
    now += kWire;
    ASSERT_TRUE(line.Receive(now, b));
    EXPECT_EQ(b, want);
  }
  EXPECT_TRUE(line.Away());
  line.Arrived();
  EXPECT_EQ(line.NextDue(), UINT64_MAX) << "an away line names no time";
  const int sends = port.sends;
  line.Send(0xEE, now);
  EXPECT_EQ(port.sends, sends) << "a byte sent while away is lost on the wire";
  EXPECT_FALSE(line.Receive(now + kMs, b));

  port.gone = false;
  port.Give(2, 0x50);
  line.Plug();
  EXPECT_FALSE(line.Away());
  line.Send(0xF2, now);
  EXPECT_EQ(port.sent, (std::vector<uint8_t>{0xF2}));
  line.Arrived();
  ASSERT_TRUE(line.Receive(now + 2 * kMs, b));
  EXPECT_EQ(b, 0x50);
}

// A byte the port does not take now is lost, as a byte a device does not
// clock in; the line stays, and the next byte goes. A line never plugged in
// sends nothing and takes nothing.
TEST(PageSerialLine, AByteThePortDoesNotTakeIsLostAndTheLineStays) {
  TestPort port;
  PageSerialLine line(port);
  line.Send(0x01, 0);
  EXPECT_EQ(port.sends, 0) << "never plugged in";
  port.Give(1);
  uint8_t b = 0;
  EXPECT_FALSE(line.Receive(kMs, b));
  EXPECT_EQ(port.taken, 0u);

  line.Plug();
  port.answer = 0;
  line.Send(0xED, kMs);
  EXPECT_FALSE(line.Away());
  port.answer = 1;
  line.Send(0x05, kMs);
  EXPECT_EQ(port.sent, (std::vector<uint8_t>{0x05}));
}

}  // namespace
