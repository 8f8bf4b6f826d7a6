// The bytes a line fed from outside the process has read ahead of the 8042,
// handed out at the wire's pace: a byte is due no sooner than it came in,
// and no sooner than one wire time after the one before was taken, so bytes
// that waited while the host was away still come one per wire time. The
// stream line and the web page's serial line keep theirs in one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <algorithm>

#include "line/line_timing.h"

namespace line {

template <size_t Capacity>
class ReadAhead {
 public:
  static constexpr size_t kCapacity = Capacity;

  size_t Count() const { return count_; }
  // Where a read of up to kCapacity bytes goes, while none is left; Came
  // then says how many it gave.
  uint8_t* Room() { return bytes_; }
  void Came(size_t count, uint64_t now) {
    head_ = 0;
    count_ = count;
    readAt_ = now;
  }
  // Those not taken yet are dropped (a new far end); the pace stays.
  void Drop() {
    head_ = 0;
    count_ = 0;
  }

  // The next byte whose time has come by now; false when none.
  bool Take(uint64_t now, uint8_t& byte) {
    if (count_ == 0 || NextDue() > now) return false;
    byte = bytes_[head_++];
    --count_;
    freeAt_ = now + WireByteTime;  // the next frame cannot end before this one was taken
    return true;
  }
  // With a byte left: its time, and the last one's, each taken at its time.
  uint64_t NextDue() const { return std::max(readAt_, freeAt_); }
  uint64_t LastDue() const { return NextDue() + (count_ - 1) * WireByteTime; }

 private:
  uint8_t bytes_[Capacity] = {};
  size_t head_ = 0;
  size_t count_ = 0;
  uint64_t readAt_ = 0;  // when the bytes read ahead came in
  uint64_t freeAt_ = 0;  // one wire time after the last byte was taken
};

}  // namespace line
