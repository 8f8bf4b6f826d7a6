// Millisecond clock: the BIOS tick count combined with the position of timer
// channel 0 inside the current tick (mode 2 counts linearly), scaled with
// integer arithmetic only.
#include "link/clock.h"

#include "link/ports.h"
#include "pc/pc.h"
#include "runtime/exit.h"

int32_t ReadOverhead = 0;

namespace {
ExitStep savedExitStep = nullptr;

constexpr uint32_t kTickScale = 14061;   // 14061 / 256 ms per tick
constexpr uint32_t kCorrection = 25110;  // 25110 / 2^32 off every reading
constexpr int32_t kCalibrationRounds = 1000;
constexpr int32_t kLargestTime = 0x7FFFFFFF;

void TimerSetMode2() {
  pc::Out(kTimerControlPort, kTimerChannel0Mode2);
  pc::BusPause();
  pc::Out(kTimerChannel0Port, 0x00);
  pc::BusPause();
  pc::Out(kTimerChannel0Port, 0x00);  // count 0: 65536
}

void TimerSetMode3() {
  pc::Out(kTimerControlPort, kTimerChannel0Mode3);
  pc::BusPause();
  pc::Out(kTimerChannel0Port, 0x00);
  pc::BusPause();
  pc::Out(kTimerChannel0Port, 0x00);
}

void ClockCalibrate() {
  ReadOverhead = kLargestTime;
  for (int32_t i = 0; i < kCalibrationRounds; ++i) {
    MsTime a = ClockNow();
    MsTime b = ClockNow();
    int32_t d = static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a));
    if (d < ReadOverhead) ReadOverhead = d;
  }
}

void ClockExitStep() {
  TimerSetMode3();
  ExitStepSet(savedExitStep);
}

// A whole BIOS day in clock readings: the reading the tick count would give
// at 0x1800B0 ticks, where the BIOS sets it back to 0.
MsTime DayLength() { return ClockScale(kTicksPerDay, 0xFFFF); }
}  // namespace

void ClockInit() {
  savedExitStep = ExitStepGet();
  ExitStepSet(ClockExitStep);
  TimerSetMode2();
  ClockCalibrate();
}

uint32_t ClockChooseTick(uint32_t a, uint32_t b, uint16_t count) {
  if ((a & 0xFFFF) == (b & 0xFFFF)) return a;
  // A tick came in between the readings: a count in the first half of its
  // period was latched after the reload, so it belongs to the new tick.
  return (count & 0x8000) != 0 ? b : a;
}

// V = K * 65536 + L and T = floor(V * 14061 / 2^24), all in 32-bit pieces:
// with K = Kh * 2^16 + Kl the product is
//   Kh*14061 * 2^32 + Kl*14061 * 2^16 + L*14061,
// and each of the three partial products stays below 2^30.
MsTime ClockScale(uint32_t ticks, uint16_t count) {
  uint32_t inTick = 0xFFFFu - count;
  uint32_t high = (ticks >> 16) * kTickScale;        // weight 2^32
  uint32_t middle = (ticks & 0xFFFFu) * kTickScale;  // weight 2^16
  uint32_t low = inTick * kTickScale;                // weight 1
  // Fold everything below 2^32 into one count of 2^16 units; the bits of
  // weight below 2^16 can never carry into bit 24.
  uint32_t units = (middle & 0xFFFFu) + (low >> 16);  // below 2^17
  uint32_t upper = high + (middle >> 16);             // weight 2^32
  uint32_t t = (upper << 8) + (units >> 8);           // low 32 bits of the quotient
  uint32_t h = t >> 16;
  uint32_t correction = (h * kCorrection) >> 16;
  return static_cast<MsTime>(t - correction);
}

// The inverse of ClockScale: the smallest V = ticks * 65536 + clocks whose
// reading is at least `reading`. The reading is t - c(t), with t = floor(V *
// 14061 / 2^24) and c the correction, which grows by at most 1 as t grows
// by 65536; so a first guess at t is corrected in a step or two, and V
// follows from t by one rounded-up division, split into 32-bit pieces.
pc::TimerMoment ClockMomentOf(MsTime reading) {
  uint32_t e = static_cast<uint32_t>(reading);
  uint32_t t = e + (((e >> 16) * kCorrection) >> 16);
  while (t - (((t >> 16) * kCorrection) >> 16) < e) ++t;
  while (t > 0 && (t - 1) - ((((t - 1) >> 16) * kCorrection) >> 16) >= e) --t;
  // V = ceil(t * 2^24 / 14061), with t = a * 14061 + b and b * 256 = c * 14061 + d.
  uint32_t a = t / kTickScale, b = t % kTickScale;
  uint32_t c = (b << 8) / kTickScale, d = (b << 8) % kTickScale;
  uint32_t clocks = ((d << 16) + kTickScale - 1) / kTickScale;  // below 65536 as d < 14061
  return pc::TimerMoment{(a << 8) + c, static_cast<uint16_t>(clocks)};
}

// The first reading that is expired is start + ReadOverhead + limit + 1;
// past the BIOS day's end it comes after midnight, a day's length lower.
pc::TimerMoment ClockDeadline(MsTime start, int32_t limit) {
  uint32_t first =
      static_cast<uint32_t>(start) + static_cast<uint32_t>(ReadOverhead) + static_cast<uint32_t>(limit) + 1;
  MsTime day = DayLength();
  if (static_cast<MsTime>(first) < 0) first = 0;  // a negative limit: expired at once anyway
  if (static_cast<MsTime>(first) >= day) first -= static_cast<uint32_t>(day);
  return ClockMomentOf(static_cast<MsTime>(first));
}

MsTime ClockNow() {
  uint16_t flags = pc::PushFlags();
  pc::Sti();
  uint32_t a = pc::Peek32(kBiosTickCount);
  pc::Out(kTimerControlPort, kTimerLatchChannel0);
  uint32_t b = pc::Peek32(kBiosTickCount);
  uint8_t low = pc::In(kTimerChannel0Port);
  uint8_t high = pc::In(kTimerChannel0Port);
  pc::PopFlags(flags);
  uint16_t count = static_cast<uint16_t>(low | (high << 8));
  return ClockScale(ClockChooseTick(a, b, count), count);
}

int32_t ClockElapsed(MsTime start, MsTime now) {
  uint32_t from = static_cast<uint32_t>(start) + static_cast<uint32_t>(ReadOverhead);
  return static_cast<int32_t>(static_cast<uint32_t>(now) - from);
}

// Midnight: the BIOS sets the tick count back to 0, so a reading after it is
// about a day below the start. An elapsed time below minus half a day can only
// come from that restart (no wait of the programs lasts half a day), so the
// day's length is added back and a wait across midnight ends on time.
bool ClockExpired(MsTime start, int32_t limit) {
  int32_t elapsed = ClockElapsed(start, ClockNow());
  constexpr int32_t kHalfDay = 43200000;
  if (elapsed < -kHalfDay) {
    elapsed = static_cast<int32_t>(static_cast<uint32_t>(elapsed) + static_cast<uint32_t>(DayLength()));
  }
  return elapsed > limit;
}
