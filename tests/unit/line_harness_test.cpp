// The line harness, seen from a PC that connects to it.
#include "tests/support/line_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "tests/support/socket_pc.h"

namespace linetest {
namespace {

using std::chrono::milliseconds;

// The PC's end of the line, connected to the harness.
struct Pc : testsupport::SocketPc {
  explicit Pc(const LineHarness& line) : SocketPc(line.Path()) {}
};

TEST(LineHarness, RecordsEveryByteInOrder) {
  LineHarness line;
  // The same form the programs take in VORREL_LINE, so the setting can be handed to one as it
  // stands.
  EXPECT_EQ(line.LineSetting(), "unix:" + line.Path());
  Pc pc(line);
  ASSERT_TRUE(pc.Connected());
  pc.Send({0xAD, 0x00, 0xFF});
  pc.Send({0xC1});
  // A send returns once the bytes are in the socket, not once the harness has read them, so the
  // record is compared only after all four are in.
  ASSERT_TRUE(line.WaitReceived(4));
  EXPECT_EQ(line.Received(), (Bytes{0xAD, 0x00, 0xFF, 0xC1}));
  std::vector<LineEvent> events = line.ReceivedEvents();
  // Neighbours may share a time, hence GE: order must hold, not distinctness.
  for (size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i].ms, events[i - 1].ms);
  EXPECT_EQ(events[0].connection, 1);
  EXPECT_TRUE(line.SentEvents().empty());  // silent by default
}

struct RuleCase {
  const char* name;
  // A maker of the rule, not the rule itself: it is called in the test body, so each case starts
  // with a rule of its own.
  std::function<AnswerRule()> rule;
  Bytes sent;
  Bytes answers;
};

class LineHarnessRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LineHarnessRule, AnswersByTheRule) {
  const RuleCase& c = GetParam();
  LineHarness line;
  line.Answer(c.rule());
  Pc pc(line);
  for (uint8_t b : c.sent) pc.Send({b});
  ASSERT_TRUE(line.WaitReceived(c.sent.size()));
  // Asks for one byte more than expected, so a surplus answer within the 200 ms fails the
  // comparison. For Silent that means asking for one byte and getting none.
  EXPECT_EQ(pc.Read(c.answers.size() + 1, milliseconds(200)), c.answers);
}

// Key bounce (0xC2, 10), then the key table: 0xC1, its count 0x40 = 64, and 64 key bytes. That
// makes 2 + 2 + 64 = 68 bytes.
Bytes FullRun() {
  Bytes run = {0xC2, 10, 0xC1, 0x40};
  for (int i = 0; i < 64; ++i) run.push_back(static_cast<uint8_t>(i));
  return run;
}

// Two 0xC2 answer the key bounce command and its value; tableAcks counts the 0xC1 for the table
// command, its count and its keys. A whole run gives 1 + 1 + 64 = 66, one that stops after button
// 29 gives 1 + 1 + 29 = 31.
Bytes UnitAnswers(size_t tableAcks) {
  Bytes a = {0xC2, 0xC2};
  a.insert(a.end(), tableAcks, 0xC1);
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LineHarnessRule,
    ::testing::Values(RuleCase{"Silent", [] { return Silent(); }, {1, 2, 3}, {}},
                      RuleCase{"EchoEach", [] { return EchoEach(); }, {0xC2, 0x0A, 0xEE}, {0xC2, 0x0A, 0xEE}},
                      RuleCase{"EchoFirstThenSilent", [] { return EchoFirst(2); }, {5, 6, 7, 8}, {5, 6}},
                      RuleCase{"AnswerEach", [] { return AnswerEach({0xFA}); }, {1, 2}, {0xFA, 0xFA}},
                      RuleCase{"AnswerEachWithTwoBytes",
                               [] {
                                 // One received byte draws the whole list, in order.
                                 return AnswerEach({0xFA, 0xAA});
                               },
                               {0xFF},
                               {0xFA, 0xAA}},
                      RuleCase{"AnswerFirst", [] { return AnswerFirst(1, {0xC1}); }, {1, 2}, {0xC1}},
                      RuleCase{"UnitProtocolWholeRun", [] { return UnitProtocol(); }, FullRun(), UnitAnswers(66)},
                      // acknowledges buttons 1..29 and stops at button 30
                      RuleCase{"UnitProtocolStopsAfterN", [] { return UnitProtocol(2 + 2 + 29); }, FullRun(),
                               UnitAnswers(31)},
                      RuleCase{"UnitProtocolKeyboardBytes", [] { return UnitProtocol(); }, {0xEE, 0x12}, {0xEE, 0xFA}}),
    [](const ::testing::TestParamInfo<RuleCase>& i) { return std::string(i.param.name); });

TEST(LineHarness, BytesAtConnectAndAfterADelay) {
  LineHarness line;
  line.AtConnect({0xAA}).After(milliseconds(150), {0x1C, 0x9C});
  // Taken before the PC connects, so the time measured below covers the whole delay.
  auto start = std::chrono::steady_clock::now();
  Pc pc(line);
  EXPECT_EQ(pc.Read(1), (Bytes{0xAA}));
  EXPECT_EQ(pc.Read(2), (Bytes{0x1C, 0x9C}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150));
  std::vector<LineEvent> sent = line.SentEvents();
  // One event per byte: 0xAA at connect, then 0x1C and 0x9C after the delay.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_GE(sent[1].ms - sent[0].ms, 149.0);
}

TEST(LineHarness, AnswerDelayHoldsEachAnswerBack) {
  LineHarness line;
  line.Answer(EchoEach()).AnswerDelay(std::chrono::microseconds(30000));
  Pc pc(line);
  pc.Send({0x42});
  EXPECT_EQ(pc.Read(1), (Bytes{0x42}));
  ASSERT_EQ(line.SentEvents().size(), 1u);
  // The delay is given in microseconds and the events are in milliseconds: 30000 us is 30.0 ms.
  EXPECT_GE(line.SentEvents()[0].ms - line.ReceivedEvents()[0].ms, 30.0);
}

TEST(LineHarness, SendFromTheTestReachesThePcAndWaitsForOne) {
  LineHarness line;
  line.Send({0x01});  // no PC yet: waits for one
  Pc pc(line);
  EXPECT_EQ(pc.Read(1), (Bytes{0x01}));
  // The PC is connected from here on, so the next send takes the other path: nothing has to wait
  // for a connection.
  ASSERT_TRUE(line.WaitConnections(1));
  line.Send({0x81, 0xE0});
  EXPECT_EQ(pc.Read(2), (Bytes{0x81, 0xE0}));
}

TEST(LineHarness, EachConnectionStartsAfresh) {
  LineHarness line;
  line.Answer(EchoFirst(1)).AtConnect({0x55});
  {
    Pc first(line);
    EXPECT_EQ(first.Read(1), (Bytes{0x55}));
    EXPECT_EQ(first.Converse({7, 8}), (Bytes{7}));
  }
  // The harness notices the close only some time after the block ends; a PC that came before that
  // would be turned away.
  ASSERT_TRUE(line.WaitDisconnected());
  EXPECT_FALSE(line.Connected());
  Pc second(line);
  EXPECT_EQ(second.Read(1), (Bytes{0x55}));
  // 9 is echoed only if the count of EchoFirst(1) began again; carried over from the first PC, it
  // would already be used up by 7.
  EXPECT_EQ(second.Converse({9, 10}), (Bytes{9}));
  EXPECT_EQ(line.Connections(), 2);
  std::vector<LineEvent> events = line.ReceivedEvents();
  ASSERT_EQ(events.size(), 4u);
  // The bytes are 7, 8, 9, 10, so events 1 and 2 lie on either side of the change of PC.
  EXPECT_EQ(events[1].connection, 1);
  EXPECT_EQ(events[2].connection, 2);
}

TEST(LineHarness, SecondPcIsTurnedAwayWhileOneIsConnected) {
  LineHarness line;
  line.Answer(EchoEach());
  Pc first(line);
  // Makes sure the first PC holds the line before the second tries for it.
  ASSERT_TRUE(line.WaitConnections(1));
  Pc second(line);
  second.TrySend({1});  // fails once the harness has closed it
  EXPECT_TRUE(second.Read(1, milliseconds(200)).empty());
  EXPECT_EQ(line.Received(), Bytes{});
  first.Send({2});
  EXPECT_EQ(first.Read(1), (Bytes{2}));
  EXPECT_EQ(line.Received(), (Bytes{2}));
  EXPECT_EQ(line.Connections(), 1);
}

TEST(LineHarness, SocketGoesWithTheHarness) {
  std::string path;
  {
    LineHarness line;
    path = line.Path();
    // Shows that the socket was there, so that its absence below means it was removed.
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace linetest
