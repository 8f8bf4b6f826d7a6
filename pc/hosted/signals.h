// Ends from outside the program. SIGINT, SIGTERM and SIGHUP set a request
// that the next platform call carries out through ExitForced(128 + signal),
// so the exit chain gives back the timer and vector 9 and the terminal is
// restored. Fatal signals (SEGV, BUS, FPE, ILL, ABRT) run the exit chain as
// far as it goes inside the handler, restore the terminal and end the
// process with the same signal.
#pragma once

namespace hosted {

void SignalsInstall();
constexpr int kSignalExitBase = 128;

}  // namespace hosted
