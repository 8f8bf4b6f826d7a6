#include "web/page_serial_line.h"

namespace hosted {

void PageSerialLine::Plug() {
  away_ = false;
  arrived_ = false;
  ahead_.Drop();
  nextRead_ = 0;
}

// Up to kLookAhead bytes from the page's queue, only when none is left;
// fewer than asked for leave it empty.
void PageSerialLine::Fill(uint64_t now) {
  if (away_ || ahead_.Count() > 0) return;
  nextRead_ = now + kReadEveryNs;
  int n = port_.Take(ahead_.Room(), int(kLookAhead));
  if (n < int(kLookAhead)) arrived_ = false;
  if (n > 0) {
    ahead_.Came(size_t(n), now);
  } else if (n == SerialPortSide::kGone) {
    away_ = true;  // the page tells the user
  }
}

bool PageSerialLine::Receive(uint64_t now, uint8_t& byte) {
  if (ahead_.Count() == 0 && now >= nextRead_) Fill(now);
  if (!ahead_.Take(now, byte)) return false;
  if (ahead_.Count() == 0) Fill(now);
  return true;
}

uint64_t PageSerialLine::NextDue() const {
  if (ahead_.Count() > 0) return ahead_.NextDue();
  return arrived_ && !away_ ? nextRead_ : UINT64_MAX;
}

void PageSerialLine::Send(uint8_t byte, uint64_t) {
  if (away_) return;  // unplugged: the byte is lost on the wire
  if (port_.Send(byte) == SerialPortSide::kGone) away_ = true;
}

}  // namespace hosted
