// What the unit's firmware puts on the line in answer to one byte from the PC.
#pragma once

#include <stdint.h>

namespace unit {

struct Answer {
  uint8_t bytes[3];
  uint8_t count;
  bool resend;  // send again the last byte the unit put on the line
};

inline void AnswerAdd(Answer& a, uint8_t byte) {
  if (a.count < sizeof a.bytes) a.bytes[a.count++] = byte;
}

}  // namespace unit
