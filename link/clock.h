// Millisecond clock from the BIOS tick count and timer channel 0.
#pragma once

#include <stdint.h>
#include "pc/pc.h"

using MsTime = int32_t;  // milliseconds since midnight; only differences are used

extern int32_t ReadOverhead;  // the smallest cost of one reading, set by ClockInit

void ClockInit();
MsTime ClockNow();
int32_t ClockElapsed(MsTime start, MsTime now);
bool ClockExpired(MsTime start, int32_t limit);
void ClockDelay(int32_t ms);
// The moment ClockExpired(start, limit) turns true, for the idle hint of a
// loop that waits for it.
pc::TimerMoment ClockDeadline(MsTime start, int32_t limit);

// The pure steps of ClockNow, visible for tests.
uint32_t ClockChooseTick(uint32_t a, uint32_t b, uint16_t count);  // step 7
MsTime ClockScale(uint32_t ticks, uint16_t count);                 // steps 8..11
pc::TimerMoment ClockMomentOf(MsTime reading);                     // the first moment that reads it, within the day
