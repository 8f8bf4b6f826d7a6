// The program's requested end. A signal, the window's close or the terminal's
// escape asks for it with the exit code to end with; the hosted PC carries it
// out at its next platform call, and a wait on the host that is not the PC's
// own (the line's send to a stalled far end) ends at once when it sees one.
// Process-wide, as the signals that set it are; safe in a signal handler.
#pragma once

#include <signal.h>

namespace host {

constexpr int kNoForcedEnd = -1;

extern volatile sig_atomic_t forcedEnd;

// Told of every request as it is made, wherever that is (a signal handler
// too), so it must be async-signal-safe: the windows' watch of their display
// (sdl/display_watch.h) sets it, as a display that stopped answering must not
// hold the end off. Null while nobody watches.
extern void (*volatile forcedEndWatcher)();

// The first request stands until the PC carries it out: a second one before
// that (another signal, the display lost) does not change the exit code,
// however the two handlers interleave.
inline void RequestForcedEnd(int code) {
  int none = kNoForcedEnd;
  __atomic_compare_exchange_n(&forcedEnd, &none, code, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  if (void (*watcher)() = forcedEndWatcher) watcher();
}
inline int ForcedEndRequested() { return forcedEnd; }

}  // namespace host
