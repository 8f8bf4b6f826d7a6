// Ends from outside the program. SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE
// (standard output closed by its reader) set a request that the next
// platform call carries out through ExitForced(128 + signal), so the exit
// chain gives back the timer and vector 9 and the terminal is restored.
// Fatal signals (SEGV, BUS, FPE, ILL, ABRT) run the exit chain as far as it
// goes inside the handler, restore the terminal and end the process with the
// same signal. A stop from the terminal (SIGTSTP) gives the terminal back to
// the shell while the program is stopped; SIGCONT takes it again.
#pragma once

namespace hosted {

void SignalsInstall();
constexpr int kSignalExitBase = 128;

}  // namespace hosted
