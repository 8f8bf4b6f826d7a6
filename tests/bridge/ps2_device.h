// A PS/2 device at the bit level, for the bridge's simulated board: it drives
// the clock at 12.5 kHz, sends the simulated unit's bytes as frames (start,
// 8 data bits from the lowest, odd parity, stop), takes the host's frames
// after a request to send and acknowledges them, and gives a frame up and
// sends it again later when the host holds the clock before its last bit.
// Its two outputs are open-collector: true is "driving low".
//
// It keeps a line of text for each frame, in the order they ended: "from XX"
// for one it sent ("from XX bad-parity" when told so), "from cut" for one it
// gave up, "to XX" for one it took and acknowledged ("to XX refused" when
// not), which a decoder of the lines' trace must give back the same.
//
// It also measures what the host does on the wire, for the closing figures:
// the clock's period, how late the host changes data after a falling edge,
// how long it holds a request to send that is never clocked.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "line/line_timing.h"
#include "unit/simulated_unit.h"

namespace bridge_test {

class Ps2Device {
 public:
  static constexpr uint64_t kHalfBit = 40000;  // ns: 80 us a bit, 12.5 kHz
  static constexpr uint64_t kQuarter = 20000;
  static constexpr uint64_t kIdlePoll = 50000;
  static constexpr uint64_t kRequestAnswer = 100000;  // from a request to send to the first clock

  void Attach(unit::SimulatedUnit* u, bool mute, std::set<uint64_t> badParity) {
    unit_ = u;
    mute_ = mute;
    badParity_ = std::move(badParity);
  }
  bool ClockLow() const { return clockLow_; }
  bool DataLow() const { return dataLow_; }

  // Every settle of the lines: what the wire shows and what the host drives.
  void SeeLines(bool clock, bool data, uint64_t now, bool hostClock, bool hostData) {
    if (clock != clock_) {
      if (clock) {
        clockHighSince_ = now;
      } else {
        // Periods inside one frame only: the gap between frames is no clock.
        if (state_ != State::Idle && lastFallFrame_ == frameSeq_) {
          minPeriod_ = std::min(minPeriod_, now - lastFall_);
          maxPeriod_ = std::max(maxPeriod_, now - lastFall_);
        }
        lastFall_ = now;
        lastFallFrame_ = frameSeq_;
      }
    }
    if (hostData != hostData_) {
      if (state_ == State::Receive && lastFall_ != 0) hostLate_ = std::max(hostLate_, now - lastFall_);
      if (hostData) {
        hostDataSince_ = now;
      } else {
        hostDataHeldMax_ = std::max(hostDataHeldMax_, now - hostDataSince_);
      }
      if (hostData && !clock && state_ == State::Idle) ++requests_;
    }
    if (hostClock != hostClock_) {
      if (hostClock) {
        hostClockSince_ = now;
      } else {
        hostClockHeldMax_ = std::max(hostClockHeldMax_, now - hostClockSince_);
      }
    }
    clock_ = clock;
    data_ = data;
    hostClock_ = hostClock;
    hostData_ = hostData;
  }

  // One step; the time of the next, UINT64_MAX for none.
  uint64_t Step(uint64_t now) {
    switch (state_) {
      case State::Idle: return Idle(now);
      case State::Send: return SendStep(now);
      case State::Receive: return ReceiveStep(now);
    }
    return UINT64_MAX;
  }

  const std::vector<std::string>& Frames() const { return log_; }

  template <typename Put>
  void Report(Put put) const {
    put("device_frames_sent", static_cast<double>(sent_));
    put("device_frames_given_up", static_cast<double>(givenUp_));
    put("device_bad_parity_sent", static_cast<double>(badSent_));
    put("device_frames_taken", static_cast<double>(taken_));
    put("device_frames_refused", static_cast<double>(refused_));
    put("host_requests", static_cast<double>(requests_));
    put("clock_period_min_us", minPeriod_ == UINT64_MAX ? 0 : static_cast<double>(minPeriod_) / 1000);
    put("clock_period_max_us", static_cast<double>(maxPeriod_) / 1000);
    put("host_data_late_max_us", static_cast<double>(hostLate_) / 1000);
    put("host_data_held_max_us", static_cast<double>(hostDataHeldMax_) / 1000);
    put("host_clock_held_max_us", static_cast<double>(hostClockHeldMax_) / 1000);
  }

 private:
  enum class State { Idle, Send, Receive };

  uint64_t Idle(uint64_t now) {
    if (mute_) return UINT64_MAX;  // never clocks, never sends
    // A request to send: the host let the clock go with data held low.
    if (clock_ && !data_) {
      state_ = State::Receive;
      ++frameSeq_;
      phase_ = 0;
      bit_ = 0;
      frameStart_ = now;
      return now + kRequestAnswer;
    }
    if (!havePending_) havePending_ = unit_->Receive(now + line::WireByteTime, pending_);
    if (havePending_ && clock_ && data_ && now - clockHighSince_ >= 50000) {
      ++frames_;
      bool bad = badParity_.count(frames_) != 0;
      int ones = 0;
      bits_[0] = 0;
      for (int i = 0; i < 8; ++i) {
        bits_[1 + i] = (pending_ >> i) & 1;
        ones += bits_[1 + i];
      }
      bits_[9] = static_cast<uint8_t>(((ones & 1) == 0) != bad);
      bits_[10] = 1;
      badFrame_ = bad;
      state_ = State::Send;
      ++frameSeq_;
      bit_ = 0;
      phase_ = 0;
      return SendStep(now);
    }
    return now + kIdlePoll;
  }

  // Each bit: data set, a quarter later the clock down for half a bit, up
  // for a quarter; before each clock the line must be free.
  uint64_t SendStep(uint64_t now) {
    switch (phase_) {
      case 0:
        dataLow_ = bits_[bit_] == 0;
        phase_ = 1;
        return now + kQuarter;
      case 1:
        if (!clock_) {  // the host holds the clock: this frame is given up
          ++givenUp_;
          log_.push_back("from cut");
          --frames_;
          dataLow_ = false;
          state_ = State::Idle;
          return now + kIdlePoll;
        }
        clockLow_ = true;
        phase_ = 2;
        return now + kHalfBit;
      default:
        clockLow_ = false;
        if (++bit_ == 11) {
          dataLow_ = false;
          havePending_ = false;
          ++sent_;
          if (badFrame_) ++badSent_;
          Log("from", pending_, badFrame_ ? " bad-parity" : "");
          state_ = State::Idle;
          return now + kIdlePoll;
        }
        phase_ = 0;
        return now + kQuarter;
    }
  }

  // Ten clocks read data bits, parity and stop while the clock is high; the
  // eleventh carries the acknowledge bit.
  uint64_t ReceiveStep(uint64_t now) {
    switch (phase_) {
      case 0:
        clockLow_ = true;
        phase_ = 1;
        return now + kHalfBit;
      case 1:
        clockLow_ = false;
        phase_ = 2;
        return now + kQuarter;
      case 2:
        if (bit_ < 10) {
          bits_[bit_++] = data_;
          phase_ = 0;
          if (bit_ == 10) {
            int ones = 0;
            for (int i = 0; i < 9; ++i) ones += bits_[i];
            frameGood_ = (ones & 1) == 1 && bits_[9] == 1;
            if (frameGood_) dataLow_ = true;  // the acknowledge bit
            phase_ = 3;
          }
        }
        return now + kQuarter;
      case 3:
        clockLow_ = true;
        phase_ = 4;
        return now + kHalfBit;
      case 4:
        clockLow_ = false;
        phase_ = 5;
        return now + kQuarter;
      default: {
        dataLow_ = false;
        state_ = State::Idle;
        uint8_t byte = 0;
        for (int i = 0; i < 8; ++i) byte = static_cast<uint8_t>(byte | (bits_[i] << i));
        if (frameGood_) {
          unit_->Send(byte, frameStart_);
          ++taken_;
        } else {
          ++refused_;
        }
        Log("to", byte, frameGood_ ? "" : " refused");
        return now + kIdlePoll;
      }
    }
  }

  void Log(const char* way, uint8_t byte, const char* how) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %02X%s", way, byte, how);
    log_.push_back(text);
  }

  unit::SimulatedUnit* unit_ = nullptr;
  std::vector<std::string> log_;
  bool mute_ = false;
  std::set<uint64_t> badParity_;
  State state_ = State::Idle;
  int phase_ = 0, bit_ = 0;
  uint8_t bits_[11] = {};
  bool badFrame_ = false, frameGood_ = false;
  bool havePending_ = false;
  uint8_t pending_ = 0;
  uint64_t frameStart_ = 0;
  bool clockLow_ = false, dataLow_ = false;
  bool clock_ = true, data_ = true, hostClock_ = false, hostData_ = false;
  uint64_t frameSeq_ = 0, lastFallFrame_ = 0;
  uint64_t clockHighSince_ = 0, lastFall_ = 0, hostDataSince_ = 0, hostClockSince_ = 0;
  uint64_t frames_ = 0, sent_ = 0, givenUp_ = 0, badSent_ = 0, taken_ = 0, refused_ = 0, requests_ = 0;
  uint64_t minPeriod_ = UINT64_MAX, maxPeriod_ = 0, hostLate_ = 0, hostDataHeldMax_ = 0, hostClockHeldMax_ = 0;
};

}  // namespace bridge_test
