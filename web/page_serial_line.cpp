#include "web/page_serial_line.h"

#include <algorithm>

#include "line/line_timing.h"

namespace hosted {

void PageSerialLine::Plug() {
  away_ = false;
  arrived_ = false;
  head_ = 0;
  count_ = 0;
  nextRead_ = 0;
}

// Up to kLookAhead bytes from the page's queue, only when none is left;
// fewer than asked for leave it empty.
void PageSerialLine::Fill(uint64_t now) {
  if (away_ || count_ > 0) return;
  nextRead_ = now + kReadEveryNs;
  int n = port_.Take(ahead_, int(kLookAhead));
  if (n < int(kLookAhead)) arrived_ = false;
  if (n > 0) {
    head_ = 0;
    count_ = size_t(n);
    readAt_ = now;
  } else if (n == SerialPortSide::kGone) {
    away_ = true;  // the page tells the user
  }
}

bool PageSerialLine::Receive(uint64_t now, uint8_t& byte) {
  if (count_ == 0 && now >= nextRead_) Fill(now);
  if (count_ == 0 || std::max(readAt_, freeAt_) > now) return false;
  byte = ahead_[head_++];
  --count_;
  freeAt_ = now + line::WireByteTime;  // the next frame cannot end before this one was taken
  if (count_ == 0) Fill(now);
  return true;
}

uint64_t PageSerialLine::NextDue() const {
  if (count_ > 0) return std::max(readAt_, freeAt_);
  return arrived_ && !away_ ? nextRead_ : UINT64_MAX;
}

void PageSerialLine::Send(uint8_t byte, uint64_t) {
  if (away_) return;  // unplugged: the byte is lost on the wire
  if (port_.Send(byte) == SerialPortSide::kGone) away_ = true;
}

}  // namespace hosted
