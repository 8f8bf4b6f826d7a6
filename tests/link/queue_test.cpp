// The receive queue: capacity 255, order across the wrap, and a putter and
// a getter on two threads losing nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/queue.h"

namespace {

class Queue : public ::testing::Test {
 protected:
  void SetUp() override { QueueClear(q_); }
  ReceiveQueue q_;
};

TEST_F(Queue, HoldsAtMost255AndRefusesWithoutChange) {
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(QueuePut(q_, static_cast<uint8_t>(i)));
  EXPECT_FALSE(QueuePut(q_, 0xEE));
  EXPECT_EQ(q_.count.load(), 255);
  EXPECT_EQ(q_.writeIndex, 255);
  EXPECT_EQ(q_.data[255], 0) << "the refused byte must not be stored";
  uint8_t b;
  for (int i = 0; i < 255; ++i) {
    ASSERT_TRUE(QueueGet(q_, b));
    EXPECT_EQ(b, i);
  }
  EXPECT_FALSE(QueueGet(q_, b));
}

TEST_F(Queue, GetFromEmptyLeavesTheByteAlone) {
  uint8_t b = 0x5A;
  EXPECT_FALSE(QueueGet(q_, b));
  EXPECT_EQ(b, 0x5A);
  EXPECT_EQ(q_.readIndex, 0);
  EXPECT_EQ(q_.count.load(), 0);
}

TEST_F(Queue, WrapsFromSlot255ToSlot0InOrder) {
  uint8_t b;
  for (int i = 0; i < 255; ++i) QueuePut(q_, 0);
  for (int i = 0; i < 255; ++i) QueueGet(q_, b);
  EXPECT_EQ(q_.writeIndex, 255);
  EXPECT_EQ(q_.readIndex, 255);
  ASSERT_TRUE(QueuePut(q_, 0xA1));
  EXPECT_EQ(q_.data[255], 0xA1);
  EXPECT_EQ(q_.writeIndex, 0);
  ASSERT_TRUE(QueuePut(q_, 0xA2));
  ASSERT_TRUE(QueuePut(q_, 0xA3));
  EXPECT_EQ(q_.data[0], 0xA2);
  for (uint8_t want : {0xA1, 0xA2, 0xA3}) {
    ASSERT_TRUE(QueueGet(q_, b));
    EXPECT_EQ(b, want);
  }
  EXPECT_EQ(q_.readIndex, 2);
  EXPECT_EQ(q_.count.load(), 0);
}

TEST_F(Queue, ClearEmptiesEveryField) {
  for (int i = 0; i < 10; ++i) QueuePut(q_, 0xFF);
  uint8_t b;
  QueueGet(q_, b);
  QueueClear(q_);
  EXPECT_EQ(q_.writeIndex, 0);
  EXPECT_EQ(q_.readIndex, 0);
  EXPECT_EQ(q_.count.load(), 0);
  for (uint8_t d : q_.data) ASSERT_EQ(d, 0);
  EXPECT_FALSE(QueueGet(q_, b));
}

// The putter plays the keyboard handler (it drops a byte when the queue is
// full, so it retries here to make every byte count); the getter the main
// flow. Every byte must come out once, in order. A count that loses an
// update leaves one side waiting for ever: both give up at a deadline, so a
// broken queue fails here instead of hanging the suite.
TEST_F(Queue, TwoThreadsLoseNothing) {
  constexpr uint32_t kBytes = 2000000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // within the ctest TIMEOUT
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> put{0};
  std::thread putter([&] {
    for (uint32_t i = 0; i < kBytes; ++i) {
      bool in = false;
      while (!(in = QueuePut(q_, static_cast<uint8_t>(i * 7))) && !stop) std::this_thread::yield();
      if (!in) return;
      put = i + 1;
    }
  });
  uint32_t got = 0;
  uint32_t wrong = 0;
  for (uint32_t spins = 0; got < kBytes; ++spins) {
    uint8_t b;
    if (QueueGet(q_, b)) {
      wrong += b != static_cast<uint8_t>(got * 7);
      ++got;
    } else if (spins % 1024 == 0) {
      // Now and then the turn goes to the putter: on one core a getter that
      // only spins leaves it a time slice in four milliseconds.
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::yield();
    }
  }
  stop = true;
  putter.join();
  ASSERT_EQ(got, kBytes) << "stuck: " << put << " bytes put, " << got << " taken, count " << int(q_.count.load());
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(q_.count.load(), 0);
  EXPECT_EQ(q_.writeIndex, q_.readIndex);
}

}  // namespace
