// A byte queue between one interrupt and the main loop: one side only puts,
// the other only takes, so neither needs the other's lock. N is a power of two
// up to 128; the queue holds N - 1 bytes.
#pragma once

#include <stdint.h>

namespace bridge {

template <uint8_t N>
class Ring {
  static_assert(N >= 2 && N <= 128 && (N & (N - 1)) == 0, "a power of two up to 128");

 public:
  bool Empty() const { return head_ == tail_; }
  bool Full() const { return static_cast<uint8_t>(head_ + 1) % N == tail_; }
  // False when full: the byte is not kept.
  bool Put(uint8_t byte) {
    uint8_t next = static_cast<uint8_t>(head_ + 1) % N;
    if (next == tail_) return false;
    bytes_[head_] = byte;
    head_ = next;
    return true;
  }
  uint8_t Take() {
    uint8_t byte = bytes_[tail_];
    tail_ = static_cast<uint8_t>(tail_ + 1) % N;
    return byte;
  }

 private:
  uint8_t bytes_[N];
  volatile uint8_t head_ = 0;
  volatile uint8_t tail_ = 0;
};

}  // namespace bridge
