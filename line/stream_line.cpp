#include "line/stream_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include "host/forced_end.h"
#include "host/monotonic_clock.h"

namespace line {

namespace {
bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool EndRequested() { return host::ForcedEndRequested() != host::kNoForcedEnd; }
}  // namespace

StreamLine::StreamLine(int fd, Reopen reopen, Presence presence)
    : reopen_(std::move(reopen)), presence_(std::move(presence)) {
  Adopt(fd);
}

StreamLine::~StreamLine() {
  if (fd_ >= 0) close(fd_);
}

void StreamLine::Adopt(int fd) {
  fd_ = fd;
  if (fd_ < 0) return;
  socket_ = IsSocket(fd_);
  int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

// The far end is gone: what was read ahead still arrives, and a reopen is
// tried only after a pause, so a far end that closes at once is not hammered.
void StreamLine::Lose(uint64_t now) {
  close(fd_);
  fd_ = -1;
  nextRetry_ = now + kRetryEveryNs;
  if (presence_) presence_(false);
}

void StreamLine::Retry(uint64_t now) {
  if (fd_ >= 0 || !reopen_ || now < nextRetry_) return;
  nextRetry_ = now + kRetryEveryNs;
  int fd = reopen_();
  if (fd < 0) return;
  Adopt(fd);
  ++reopened_;
  if (presence_) presence_(true);
}

// One read of at most kLookAhead bytes, only when none is left: a device
// line is set so that an empty one answers EAGAIN, and a read of nothing
// means its far end has closed (a socket's peer, a pty's master).
void StreamLine::Fill(uint64_t now) {
  if (fd_ < 0 || ahead_.Count() > 0) return;
  nextRead_ = now + kReadEveryNs;
  ssize_t n;
  do {
    n = read(fd_, ahead_.Room(), kLookAhead);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    ahead_.Came(size_t(n), now);
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    Lose(now);
  }
}

bool StreamLine::Receive(uint64_t now, uint8_t& byte) {
  Retry(now);
  if (ahead_.Count() == 0 && now >= nextRead_) Fill(now);
  if (!ahead_.Take(now, byte)) return false;
  // Read on at once, so that the descriptor is waited on only once the
  // kernel has nothing left, and a flood never wakes an idle machine early.
  if (ahead_.Count() == 0) Fill(now);
  return true;
}

// One read, whenever it was that the last one came back empty.
bool StreamLine::Look(uint64_t now) {
  Fill(now);
  return ahead_.Count() > 0;
}

uint64_t StreamLine::NextDue() const {
  if (ahead_.Count() > 0) return ahead_.NextDue();
  if (fd_ < 0 && reopen_) return nextRetry_;
  return UINT64_MAX;
}

uint64_t StreamLine::LastDue() const { return ahead_.Count() > 0 ? ahead_.LastDue() : NextDue(); }

void StreamLine::Send(uint8_t byte, uint64_t now) {
  Retry(now);
  if (fd_ < 0) return;  // unplugged: the byte is lost on the wire
  const uint64_t end = host::MonotonicNs() + kSendWaitNs;
  for (;;) {
    // A peer that went away must not end the program with SIGPIPE.
    ssize_t n = socket_ ? send(fd_, &byte, 1, MSG_NOSIGNAL) : write(fd_, &byte, 1);
    if (n == 1) return;
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      Lose(now);  // the far end is gone: the byte is lost with it
      return;
    }
    // The far end does not take it: wait as long as a device may leave a
    // byte waiting, then drop it. A signal ends the wait early, and an end
    // it requested is carried out by the platform call that follows.
    uint64_t host = host::MonotonicNs();
    if (host >= end || EndRequested()) return;
    uint64_t left = end - host;
    timespec ts{time_t(left / 1000000000ull), long(left % 1000000000ull)};
    pollfd p{fd_, POLLOUT, 0};
    ppoll(&p, 1, &ts, nullptr);
  }
}

}  // namespace line
