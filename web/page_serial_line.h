// The keyboard line whose far end is a bridge board (firmware/bridge) on a
// serial port the page opened (Web Serial, web/page_bridge.js): bytes the
// 8042 sends go out to the port, bytes the port gives come in. It keeps the
// rules of line::StreamLine, the hosted line on a tty:
// - Floods: only kLookAhead bytes are taken ahead of the 8042; the rest waits
//   in the page's queue, and beyond that in the port (the board holds the
//   clock meanwhile).
// - Pacing: a byte enters the 8042 no sooner than one wire time after the one
//   before was taken, however many came in together.
// - Stalls: a byte the page cannot pass on (its bytes for the port are not
//   being taken) is lost, as a byte a device does not clock in.
// - Vanishes: when the port closes or fails (the board unplugged) the line is
//   away: what was taken ahead still arrives, bytes sent are lost, and
//   nothing waits for the far end. It has a far end again when the page
//   opens a port and plugs the line in.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "line/keyboard_line.h"
#include "line/read_ahead.h"

namespace hosted {

// The page's side of the port, as the line reaches it (web/page.cpp: the
// page's script).
class SerialPortSide {
 public:
  static constexpr int kGone = -1;  // the port closed or failed
  virtual ~SerialPortSide() = default;
  // Up to max bytes the port gave, into to: how many; kGone once the port is
  // gone and nothing it gave is left.
  virtual int Take(uint8_t* to, int max) = 0;
  // A byte for the port: 1 on its way, 0 lost (the port takes nothing now),
  // kGone.
  virtual int Send(uint8_t byte) = 0;
};

class PageSerialLine : public line::KeyboardLine {
 public:
  static constexpr uint64_t kReadEveryNs = 20000;  // how often a busy machine looks for bytes
  static constexpr size_t kLookAhead = 8;          // bytes taken ahead of the 8042

  explicit PageSerialLine(SerialPortSide& port) : port_(port) {}

  // A port is open: the line has a far end, with nothing on its way yet.
  void Plug();
  // The page's queue has bytes again (the page then wakes the machine).
  void Arrived() { arrived_ = true; }

  void Send(uint8_t byte, uint64_t now) override;
  bool Receive(uint64_t now, uint8_t& byte) override;
  // With nothing taken ahead, the next look at the page's queue once it has
  // bytes; UINT64_MAX while it has none (the page wakes the machine).
  uint64_t NextDue() const override;

  bool Away() const { return away_; }
  size_t Waiting() const { return ahead_.Count(); }

 private:
  void Fill(uint64_t now);

  SerialPortSide& port_;
  bool away_ = true;
  bool arrived_ = false;  // the page's queue may hold bytes
  line::ReadAhead<kLookAhead> ahead_;
  uint64_t nextRead_ = 0;
};

}  // namespace hosted
