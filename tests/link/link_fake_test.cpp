// The link's port sequences and vector handling, on the fake platform.
#include <gtest/gtest.h>

#include "link/link.h"
#include "runtime/exit.h"
#include "tests/support/fake_pc.h"

namespace {

using W = fake::PortWrite;

// Reset has to come before LinkInit, because it empties the exit chain and would drop the link's
// step. The link's own state lies outside the Pc record and survives Reset, so TearDown closes the
// link for the next test; closing one that is not open does nothing.
class LinkOnFakePc : public ::testing::Test {
 protected:
  void SetUp() override {
    pc_ = &fake::Reset();
    LinkInit();
  }
  void TearDown() override { LinkClose(); }
  fake::Pc* pc_;
};

TEST_F(LinkOnFakePc, SendIsDisableByteEnable) {
  // Starting with interrupts off makes the later check show that the send itself turned them on.
  pc_->interrupts = false;
  LinkSend(0xC1);
  EXPECT_EQ(pc_->writes, (std::vector<W>{{0x64, 0xAD}, {0x60, 0xC1}, {0x64, 0xAE}}));
  EXPECT_TRUE(pc_->interrupts) << "the controller access ends with interrupts enabled";
  EXPECT_EQ(pc_->statusReads, 3u) << "one status read before each write when the controller is ready";
}

TEST_F(LinkOnFakePc, WaitGivesUpAfterExactly65536ReadsAndTheWriteFollows) {
  pc_->status = 0x1E;  // input buffer full, for ever
  KbcCommand(0xAD);
  EXPECT_EQ(pc_->statusReads, 65536u);
  EXPECT_EQ(pc_->writes, (std::vector<W>{{0x64, 0xAD}}));
  // The counter adds up over calls, so it is cleared to measure the second wait alone.
  pc_->statusReads = 0;
  KbcData(0x12);
  EXPECT_EQ(pc_->statusReads, 65536u);
  EXPECT_EQ(pc_->writes.back(), (W{0x60, 0x12}));
}

TEST_F(LinkOnFakePc, WaitStopsAtTheFirstReadyStatus) {
  // 0xFD has bit 1 clear and the other seven set, so a wait that tested a wrong bit would read on.
  pc_->status = 0xFD;  // every bit but the input buffer's
  KbcWait();
  EXPECT_EQ(pc_->statusReads, 1u);
}

TEST_F(LinkOnFakePc, OpenTwiceCloseOnceGivesTheVectorBack) {
  pc::Far bios = pc::DosGetVector(9);
  LinkOpen();
  EXPECT_TRUE(LinkHeld);
  pc::Far ours = pc::DosGetVector(9);
  EXPECT_NE(ours.offset, bios.offset);
  // This byte is the witness for the second LinkOpen: had that call run the opening again, the
  // queue would have been emptied.
  QueuePut(LinkQueue, 0x42);
  LinkOpen();  // changes nothing: the queue keeps its byte, the saved vector stays the BIOS's
  EXPECT_EQ(LinkQueue.count.load(), 1);
  LinkClose();
  EXPECT_FALSE(LinkHeld);
  pc::Far back = pc::DosGetVector(9);
  EXPECT_EQ(back.segment, bios.segment);
  EXPECT_EQ(back.offset, bios.offset);
  uint8_t b = 0;
  EXPECT_TRUE(LinkReceive(b)) << "bytes stay in the queue after LinkClose";
  EXPECT_EQ(b, 0x42);
  LinkClose();  // closed: nothing happens
  EXPECT_EQ(pc::DosGetVector(9).offset, bios.offset);
}

TEST_F(LinkOnFakePc, OpenEmptiesTheQueue) {
  QueuePut(LinkQueue, 1);
  QueuePut(LinkQueue, 2);
  LinkOpen();
  uint8_t b;
  EXPECT_FALSE(LinkReceive(b));
}

TEST_F(LinkOnFakePc, TheExitStepGivesTheVectorBackAndRestoresTheChain) {
  // SetUp has already added the link's exit step, so the chain is emptied to put an earlier step
  // beneath it. The pc_ member no longer points to a live record after this, hence the pc:: calls
  // below.
  fake::Reset();
  // Being static, the counter can be used by a lambda without a capture; it is zeroed separately
  // in case the test is repeated in one process.
  static int earlierRan = 0;
  earlierRan = 0;
  ExitStepSet([] { ++earlierRan; });
  LinkInit();
  pc::Far bios = pc::DosGetVector(9);
  LinkOpen();
  ExitChainRun();
  EXPECT_FALSE(LinkHeld);
  EXPECT_EQ(pc::DosGetVector(9).offset, bios.offset);
  EXPECT_EQ(earlierRan, 1);
  EXPECT_EQ(ExitStepGet(), nullptr);
}

TEST_F(LinkOnFakePc, HandlerQueuesTheByteBetweenDisableAndEnable) {
  LinkOpen();
  pc_->writes.clear();
  pc_->data = 0xFA;
  pc_->interrupts = false;  // as the processor enters it
  // The fake delivers no interrupts, so the handler is called directly. The last write expected,
  // 0x20 to port 0x20, is the end-of-interrupt command to the interrupt controller.
  KeyboardHandler();
  EXPECT_EQ(pc_->writes, (std::vector<W>{{0x64, 0xAD}, {0x64, 0xAE}, {0x20, 0x20}}));
  uint8_t b = 0;
  ASSERT_TRUE(LinkReceive(b));
  EXPECT_EQ(b, 0xFA);
}

TEST_F(LinkOnFakePc, HandlerDropsAByteThatFindsTheQueueFull) {
  LinkOpen();
  // 255 bytes fill the queue. Reading back 0 to 254 in order and then nothing shows that the new
  // byte was dropped and no older one overwritten.
  for (int i = 0; i < 255; ++i) QueuePut(LinkQueue, static_cast<uint8_t>(i));
  pc_->data = 0xEE;
  KeyboardHandler();
  EXPECT_EQ(LinkQueue.count.load(), 255);
  uint8_t b = 0;
  for (int i = 0; i < 255; ++i) {
    ASSERT_TRUE(LinkReceive(b));
    ASSERT_EQ(b, i);
  }
  EXPECT_FALSE(LinkReceive(b));
}

}  // namespace
