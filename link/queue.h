// The receive queue: a ring of 256 slots holding at most 255 bytes.
//
// Only the keyboard handler puts and only the main flow gets; the write index
// belongs to the putter, the read index to the getter, and each change of the
// count is one indivisible read-modify-write.
#pragma once

#include <stdint.h>
#include <atomic>

struct ReceiveQueue {
  uint8_t data[256];
  uint8_t writeIndex;
  uint8_t readIndex;
  std::atomic<uint8_t> count;
};

void QueueClear(ReceiveQueue& queue);
bool QueuePut(ReceiveQueue& queue, uint8_t byte);
bool QueueGet(ReceiveQueue& queue, uint8_t& byte);
