// The program's end, whatever its display server does. Once the program ends
// (an end was asked for, or a front end gives back what it took) nothing more
// is asked of the display: the windows go with the process, as the server
// takes a client's windows down when its connection closes, and a server that
// has stopped answering (stopped, or no longer reading) cannot hold the end.
//
// A call into the display already under way when the end is asked for may be
// waiting on such a server, and Xlib waits through every signal. So the
// connection a window was opened on is watched: kDisplayEndGraceMs after the
// end was asked for, the watch (a thread of its own, blocked for every
// signal) gives the display up and shuts the connection's reading side. The
// call under way then fails as on a broken connection, Xlib goes on, and the
// program's end goes on from where it was: the exit chain saves and the
// process ends with the code asked for. On a display that answers, the
// process has ended long before.
#pragma once

struct SDL_Window;

namespace hosted {

constexpr int kDisplayEndGraceMs = 300;

// The program ends: from now on nothing is asked of the display, and a call
// under way is given up after kDisplayEndGraceMs. Async-signal-safe; every
// host::RequestForcedEnd calls it once a window is watched.
void SdlDisplayEnd();

// Whether nothing may be asked of the display any more: the program is
// ending, or the watch gave the display up.
bool SdlDisplayLeftAlone();

// Whether the watch gave the display up (the end was asked for and the
// process was still there kDisplayEndGraceMs later).
bool SdlDisplayGivenUp();

// Called when a connection breaks by itself (the server went away), from
// inside Xlib: it must not return. Null: Xlib's own (a message, and exit
// code 1).
using SdlDisplayLost = void (*)();

// Puts the watch on the connection window was opened on (an X display; other
// drivers give nothing to watch). lost, when not null, is what a connection
// that breaks by itself comes to from now on.
void SdlDisplayWatch(SDL_Window* window, SdlDisplayLost lost);

}  // namespace hosted
