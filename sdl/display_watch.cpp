#include "sdl/display_watch.h"

#include <SDL2/SDL.h>
#include <limits.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>

#include "host/forced_end.h"
// Last: the X11 headers it brings define short macro names.
#include <SDL2/SDL_syswm.h>

namespace hosted {

namespace {

// Lock-free, so a signal handler may set them.
std::atomic<bool> ending{false};
std::atomic<bool> givenUp{false};
std::atomic<bool> watchRuns{false};
std::atomic<int> watchedFd{-1};
sem_t wake;  // posted at the end's request; the watch waits on it

constexpr size_t kWatchStack = 64 * 1024;

void* Watch(void*) {
  while (!ending.load()) sem_wait(&wake);  // no signal reaches this thread, so no EINTR
  timespec grace{0, long(kDisplayEndGraceMs) * 1000000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &grace, &grace) != 0) {
  }
  givenUp.store(true);  // before the shutdown: the failure it brings is taken for what it is
  int fd = watchedFd.load();
  // Only the reading side: Xlib's wait on the server sees an end of file,
  // and nothing written later raises SIGPIPE, which would end the program
  // with another code.
  if (fd >= 0) shutdown(fd, SHUT_RD);
  return nullptr;
}

void StartWatch() {
  if (watchRuns.load() || sem_init(&wake, 0, 0) != 0) return;
  // Every signal stays with the program's own thread, whose waits they end.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, PTHREAD_STACK_MIN + kWatchStack);
  pthread_t thread;
  watchRuns.store(true);
  if (pthread_create(&thread, &attributes, Watch, nullptr) != 0) watchRuns.store(false);
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

#if defined(SDL_VIDEO_DRIVER_X11) && defined(VRL_XLIB)
SdlDisplayLost lostHandler = nullptr;
XIOErrorHandler xlibHandler = nullptr;  // the one in place before ours

// A connection the watch gave up: the call under way returns with a failure
// and nothing more is asked (with Xlib's exit handler below). Any other
// break is the server gone, for the program's own handler or Xlib's.
int OnConnectionBroken(::Display* display) {
#if defined(VRL_XLIB_EXIT_HANDLER)
  if (givenUp.load()) return 0;
#endif
  if (lostHandler) lostHandler();
  return xlibHandler(display);
}

#if defined(VRL_XLIB_EXIT_HANDLER)
// Xlib ends the process when the handler above returns, unless this returns.
void AfterConnectionBroken(::Display*, void*) {
  if (!givenUp.load()) exit(1);  // as Xlib's own
}
#endif
#endif

}  // namespace

void SdlDisplayEnd() {
  ending.store(true);
  if (watchRuns.load()) sem_post(&wake);
}

bool SdlDisplayLeftAlone() { return ending.load() || givenUp.load(); }

bool SdlDisplayGivenUp() { return givenUp.load(); }

void SdlDisplayWatch(SDL_Window* window, SdlDisplayLost lost) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(VRL_XLIB)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* display = info.info.x11.display;
  if (lost) lostHandler = lost;
  XIOErrorHandler before = XSetIOErrorHandler(OnConnectionBroken);
  if (before != OnConnectionBroken) xlibHandler = before;
#if defined(VRL_XLIB_EXIT_HANDLER)
  XSetIOErrorExitHandler(display, AfterConnectionBroken, nullptr);
#endif
  watchedFd.store(ConnectionNumber(display));
  host::forcedEndWatcher = SdlDisplayEnd;
  StartWatch();
  // An end asked for before anybody watched.
  if (host::ForcedEndRequested() != host::kNoForcedEnd) SdlDisplayEnd();
#else
  (void)window;
  (void)lost;
#endif
}

}  // namespace hosted
