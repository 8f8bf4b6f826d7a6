// The receive queue. The putter owns the write index, the getter the read
// index; the count is the only field both touch, and each change of it is
// one indivisible read-modify-write.
#include "link/queue.h"

namespace {
constexpr uint8_t kCapacity = 255;  // one slot always stays free
}

void QueueClear(ReceiveQueue& queue) {
  for (uint8_t& slot : queue.data) slot = 0;
  queue.writeIndex = 0;
  queue.readIndex = 0;
  queue.count.store(0);
}

bool QueuePut(ReceiveQueue& queue, uint8_t byte) {
  if (queue.count.load() >= kCapacity) return false;
  queue.data[queue.writeIndex] = byte;
  queue.writeIndex = static_cast<uint8_t>(queue.writeIndex + 1);  // 255 to 0
  queue.count.fetch_add(1);
  return true;
}

bool QueueGet(ReceiveQueue& queue, uint8_t& byte) {
  if (queue.count.load() == 0) return false;
  byte = queue.data[queue.readIndex];
  queue.readIndex = static_cast<uint8_t>(queue.readIndex + 1);
  queue.count.fetch_sub(1);
  return true;
}
