// The bridge's two lines as its VCD trace holds them, decoded into PS/2
// frames by a decoder of our own: Debian's sigrok ps2 decoder (0.5.3) knows
// only frames from the device, and it ends a frame at the twelfth falling
// clock edge, taking the first edge of whatever follows, so a request to
// send or a frame right after is misread.
//
// A frame from the device: eleven falling clock edges, the data line read
// at each (start 0, 8 data bits from the lowest, odd parity, stop 1). A
// frame to the device begins with the host's request to send: the clock
// held low (at least 100 us), then the data line low, then the clock let
// go; the device then clocks it, the host changing data after each falling
// edge and the device reading it at the rising one (8 data bits, parity,
// stop), and at an eleventh clock the device holds data low: the
// acknowledge bit.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace bridge_test {

// The lines after each change in the trace, in time order (ns).
struct LineChange {
  uint64_t ns;
  bool clock, data;
};

// The trace's changes of its variables named clock and data; false with
// error set when the file or a variable is not there.
bool ReadVcd(const std::string& path, const std::string& clock, const std::string& data,
             std::vector<LineChange>& changes, std::string& error);

// The changes from..to as a VCD of their own, its time counted from from
// (the lines' values there first, a time stamp after the last change), with
// the variable names bridge_sim gives them.
void WriteVcd(const std::string& path, const std::vector<LineChange>& changes, uint64_t from, uint64_t to);

struct Ps2Frame {
  bool toDevice = false;
  bool cut = false;  // ended before its last bit: the device gave up, or the host
  uint8_t byte = 0;
  bool parityOk = false, stopOk = false, acked = false;
  uint64_t start = 0, end = 0;  // its first and last clock edge
  // As the device model tells its frames: "from 13", "from 13 bad-parity",
  // "from cut", "to EE", "to EE refused".
  std::string Text() const;
};

// The timing read from the trace, in ns.
struct Ps2Timing {
  uint64_t periodMin = UINT64_MAX, periodMax = 0;  // falling edge to falling edge inside a frame
  uint64_t hostLateMax = 0;                        // a host's data change after the falling edge before it
  uint64_t holdMin = UINT64_MAX, holdMax = 0;      // clock held low before the host pulls data low
};

struct Ps2Decoded {
  std::vector<Ps2Frame> frames;
  Ps2Timing timing;
  int requests = 0;         // requests to send
  int requestsGivenUp = 0;  // of them, let go before the device clocked
  int inhibits = 0;         // clock held without a request to send
};

Ps2Decoded DecodePs2(const std::vector<LineChange>& changes);

}  // namespace bridge_test
