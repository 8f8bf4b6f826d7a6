/*
 * Keeps the BIOS tick count as four bytes, low byte first, in the machine's memory rather than in
 * a member. Install seeds it and clears the midnight flag; TimerInterrupt then advances it, while
 * KeyboardInterrupt queues scan codes. Both handlers finish by sending the end of interrupt.
 */
#include "pc/hosted/bios.h"

#include <time.h>
#include "pc/hosted/machine.h"

namespace hosted {

namespace {
pc::Far DataAt(Bios::Data d) { return pc::Far{Bios::kDataSegment, uint16_t(d)}; }
}  // namespace

uint32_t Bios::TicksSinceMidnight() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t seconds = ts.tv_sec;
  tm local;
  localtime_r(&seconds, &local);
  // Near midnight ns times 1193182 reaches about 1.03e20, beyond 64 bits.
  uint64_t ns =
      (uint64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
  // One tick is 65536 clocks of the 1,193,182 Hz timer input.
  unsigned __int128 ticks = (unsigned __int128)ns * 1193182 / (65536ull * 1000000000ull);
  // A full day gives slightly more than kTicksPerDay: 86399.9 s yields 1573040, which wraps to 0.
  return uint32_t(ticks) % kTicksPerDay;
}

void Bios::Install(Memory& memory, uint32_t startTick) {
  SetTicks(memory, startTick % kTicksPerDay);
  *memory.At(DataAt(Data::MidnightFlag)) = 0;
}

uint32_t Bios::Ticks(const Memory& memory) const {
  const uint8_t* p = memory.At(DataAt(Data::TickCount));
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Bios::SetTicks(Memory& memory, uint32_t ticks) {
  uint8_t* p = memory.At(DataAt(Data::TickCount));
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(ticks >> (8 * i));
}

void Bios::TimerInterrupt(Machine& machine) {
  uint32_t ticks = Ticks(machine.memory) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    *machine.memory.At(DataAt(Data::MidnightFlag)) = 1;
  }
  SetTicks(machine.memory, ticks);
  machine.PortOut(kPicCommand, kEoi);
}

void Bios::KeyboardInterrupt(Machine& machine) {
  // Read before the size check, so a full buffer still takes the code from the port.
  uint8_t code = machine.PortIn(kKbcData);
  if (keys.size() < kKeyBufferSize) keys.push_back(code);  // full: the key is lost, as on a PC
  machine.PortOut(kPicCommand, kEoi);
}

}  // namespace hosted
