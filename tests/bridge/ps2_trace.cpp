#include "tests/bridge/ps2_trace.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace bridge_test {

namespace {

// A device holds the clock low for half a bit (30-50 us); longer, the host holds it.
constexpr uint64_t kLongestDeviceLow = 60000;

}  // namespace

bool ReadVcd(const std::string& path, const std::string& clock, const std::string& data,
             std::vector<LineChange>& changes, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::map<std::string, std::string> ids;  // name to the trace's id code
  std::string word;
  // $var wire 1 ! clk $end
  while (in >> word && word != "$enddefinitions") {
    if (word != "$var") continue;
    std::string type, width, id, name;
    in >> type >> width >> id >> name;
    ids[name] = id;
  }
  if (!ids.count(clock) || !ids.count(data)) {
    error = path + " has no variable " + (ids.count(clock) ? data : clock);
    return false;
  }
  const std::string clockId = ids[clock], dataId = ids[data];
  LineChange now{0, true, true};
  bool stamped = false;
  auto flush = [&] {
    if (stamped && (changes.empty() || changes.back().clock != now.clock || changes.back().data != now.data))
      changes.push_back(now);
  };
  while (in >> word) {
    if (word[0] == '#') {
      flush();
      now.ns = std::stoull(word.substr(1));
      stamped = true;
    } else if ((word[0] == '0' || word[0] == '1') && word.size() > 1) {
      const std::string id = word.substr(1);
      if (id == clockId) now.clock = word[0] == '1';
      if (id == dataId) now.data = word[0] == '1';
    }
  }
  flush();
  return true;
}

void WriteVcd(const std::string& path, const std::vector<LineChange>& changes, uint64_t from, uint64_t to) {
  std::ofstream out(path);
  out << "$timescale 1ns $end\n$scope module bridge $end\n$var wire 1 ! clk $end\n$var wire 1 \" data $end\n"
         "$upscope $end\n$enddefinitions $end\n";
  LineChange at{from, true, true};
  for (const LineChange& c : changes) {
    if (c.ns <= from) at = LineChange{from, c.clock, c.data};
  }
  out << "#0\n" << at.clock << "!\n" << at.data << "\"\n";
  for (const LineChange& c : changes) {
    if (c.ns <= from || c.ns > to) continue;
    out << "#" << c.ns - from << "\n";
    if (c.clock != at.clock) out << c.clock << "!\n";
    if (c.data != at.data) out << c.data << "\"\n";
    at = c;
  }
  out << "#" << to - from + 1000 << "\n";
}

std::string Ps2Frame::Text() const {
  if (cut) return toDevice ? "to cut" : "from cut";
  char text[40];
  const char* how = "";
  if (toDevice && !(parityOk && stopOk && acked)) how = " refused";
  if (!toDevice && !parityOk) how = " bad-parity";
  if (!toDevice && parityOk && !stopOk) how = " bad-stop";
  std::snprintf(text, sizeof text, "%s %02X%s", toDevice ? "to" : "from", byte, how);
  return text;
}

namespace {

class Decoder {
 public:
  Ps2Decoded Run(const std::vector<LineChange>& changes) {
    for (const LineChange& c : changes) {
      // Both lines may change at one time stamp: the data first, as a
      // change before the clock's edge.
      if (c.data != data_) {
        data_ = c.data;
        Data(c.ns);
      }
      if (c.clock != clock_) {
        clock_ = c.clock;
        if (clock_) {
          Rise(c.ns);
        } else {
          Fall(c.ns);
        }
      }
    }
    return out_;
  }

 private:
  enum class State { Idle, FromDevice, Inhibit, ToDevice };

  void Fall(uint64_t t) {
    switch (state_) {
      case State::Idle:
        if (!data_) {  // a start bit
          Begin(State::FromDevice, t);
          bits_[edges_++] = 0;
        } else {
          state_ = State::Inhibit;
          afterFrame_ = false;
          inhibitStart_ = t;
          dataLowAt_ = 0;
        }
        break;
      case State::FromDevice:
        Period(t);
        bits_[edges_++] = data_;
        if (edges_ == 11) End(t);
        break;
      case State::ToDevice:
        if (edges_ > 0) Period(t);
        ++edges_;
        if (edges_ == 11) frame_.acked = !data_;
        break;
      case State::Inhibit: break;
    }
    lastFall_ = t;
  }

  void Rise(uint64_t t) {
    const bool held = t - lastFall_ > kLongestDeviceLow;
    switch (state_) {
      case State::Idle: break;
      case State::FromDevice:
        // The host held the clock inside the frame: the device gives it up.
        if (held) Cut(t, lastFall_);
        break;
      case State::Inhibit:
        if (data_) {
          if (held || !afterFrame_) ++out_.inhibits;
          state_ = State::Idle;
        } else {
          Request(t);
        }
        afterFrame_ = false;
        break;
      case State::ToDevice:
        if (held) {
          Cut(t, 0);
        } else if (edges_ >= 1 && edges_ <= 10) {
          bits_[edges_ - 1] = data_;
        } else if (edges_ == 11) {
          End(t);
        }
        break;
    }
  }

  void Data(uint64_t t) {
    switch (state_) {
      case State::Idle: break;  // a device sets its start bit before the clock
      case State::FromDevice:
        // A device changes data only while the clock is high; a change with
        // the clock low is the device letting its start bit go when it
        // finds the clock held: the host's inhibit.
        if (!clock_) Cut(t, lastFall_);
        break;
      case State::Inhibit: dataLowAt_ = data_ ? 0 : t; break;
      case State::ToDevice:
        if (edges_ == 0 && data_) {  // let go before the device ever clocked
          ++out_.requestsGivenUp;
          state_ = State::Idle;
        } else if (!clock_ && edges_ >= 1 && edges_ <= 10) {
          out_.timing.hostLateMax = std::max(out_.timing.hostLateMax, t - lastFall_);
        }
        break;
    }
  }

  void Begin(State s, uint64_t t) {
    state_ = s;
    edges_ = 0;
    frame_ = Ps2Frame();
    frame_.toDevice = s == State::ToDevice;
    frame_.start = t;
  }

  void Request(uint64_t t) {
    ++out_.requests;
    // After a frame from the device the hold began with the device's own edge.
    if (dataLowAt_ != 0 && !afterFrame_) {
      out_.timing.holdMin = std::min(out_.timing.holdMin, dataLowAt_ - inhibitStart_);
      out_.timing.holdMax = std::max(out_.timing.holdMax, dataLowAt_ - inhibitStart_);
    }
    Begin(State::ToDevice, t);
  }

  void Period(uint64_t t) {
    if (lastFall_ < frame_.start) return;
    out_.timing.periodMin = std::min(out_.timing.periodMin, t - lastFall_);
    out_.timing.periodMax = std::max(out_.timing.periodMax, t - lastFall_);
  }

  // A frame ended before its last bit. From the device: what follows is the
  // host's inhibit, which began at the fall given.
  void Cut(uint64_t t, uint64_t inhibitFrom) {
    frame_.cut = true;
    frame_.end = t;
    out_.frames.push_back(frame_);
    if (inhibitFrom != 0 && !clock_) {
      state_ = State::Inhibit;
      afterFrame_ = false;
      inhibitStart_ = inhibitFrom;
      dataLowAt_ = data_ ? 0 : t;
    } else if (inhibitFrom != 0 && !data_) {
      Request(t);  // the clock let go over data held low: a request, its hold not seen
    } else {
      state_ = State::Idle;
    }
  }

  void End(uint64_t t) {
    int ones = 0;
    uint8_t byte = 0;
    // From the device the start bit leads; to it, the bits begin with data.
    const int first = frame_.toDevice ? 0 : 1;
    for (int i = 0; i < 8; ++i) {
      byte = static_cast<uint8_t>(byte | bits_[first + i] << i);
      ones += bits_[first + i];
    }
    frame_.byte = byte;
    frame_.parityOk = ((ones + bits_[first + 8]) & 1) == 1;
    frame_.stopOk = bits_[first + 9] == 1;
    frame_.end = t;
    out_.frames.push_back(frame_);
    state_ = State::Idle;
    if (!frame_.toDevice) {
      // The clock is low at the last edge: the host may hold it on from
      // there (a full queue), and then ask to send.
      state_ = State::Inhibit;
      afterFrame_ = true;
      inhibitStart_ = t;
      dataLowAt_ = 0;
    }
  }

  Ps2Decoded out_;
  State state_ = State::Idle;
  bool clock_ = true, data_ = true;
  bool afterFrame_ = false;  // the Inhibit state began at a frame's last edge
  int edges_ = 0;
  uint8_t bits_[11] = {};
  Ps2Frame frame_;
  uint64_t lastFall_ = 0, inhibitStart_ = 0, dataLowAt_ = 0;
};

}  // namespace

Ps2Decoded DecodePs2(const std::vector<LineChange>& changes) { return Decoder().Run(changes); }

}  // namespace bridge_test
