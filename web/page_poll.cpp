// ppoll, which emscripten's C library lacks, for the hosted PC's waits on
// descriptors. In the page every descriptor is a file in memory, always
// ready, and nothing may block: the machine's idle sleeps through PageWait
// instead (pc/hosted/page_wait.h), so this only ever looks.
#include <poll.h>
#include <signal.h>
#include <time.h>

extern "C" int ppoll(struct pollfd* fds, nfds_t count, const struct timespec*, const sigset_t*) {
  return poll(fds, count, 0);
}
