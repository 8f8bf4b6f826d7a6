// The clock's busy wait (the configurator carries none).
#include "link/clock.h"

#include "pc/pc.h"

void ClockDelay(int32_t ms) {
  MsTime start = ClockNow();
  pc::TimerMoment deadline = ClockDeadline(start, ms);
  while (!ClockExpired(start, ms)) pc::IdleUntil(deadline);
}
