#include "pc/hosted/stream_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

namespace hosted {

namespace {
bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}
}  // namespace

StreamLine::StreamLine(int fd) : fd_(fd), tty_(isatty(fd) != 0), socket_(IsSocket(fd)) {
  int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

StreamLine::~StreamLine() {
  if (fd_ >= 0) close(fd_);
}

void StreamLine::Pump(uint64_t now) {
  if (ended_) return;
  uint8_t buffer[256];
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        uint64_t due = std::max(now, lastDue_ + kWireByteNs);   // one byte per wire time
        in_.push_back(Byte{buffer[i], due});
        lastDue_ = due;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A raw tty reads 0 when nothing is there; its far end is gone at EIO.
    if (n == 0 && tty_) return;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ended_ = true;
    return;
  }
}

void StreamLine::Send(uint8_t byte, uint64_t) {
  if (fd_ < 0) return;
  for (;;) {
    // A peer that went away must not end the program with SIGPIPE.
    ssize_t n = socket_ ? send(fd_, &byte, 1, MSG_NOSIGNAL) : write(fd_, &byte, 1);
    if (n == 1) return;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    return;   // the far end is gone: the byte is lost on the wire
  }
}

bool StreamLine::Receive(uint64_t now, uint8_t& byte) {
  if (now >= nextRead_) {
    Pump(now);
    nextRead_ = now + kReadEveryNs;
  }
  if (in_.empty() || in_.front().due > now) return false;
  byte = in_.front().value;
  in_.pop_front();
  return true;
}

uint64_t StreamLine::NextDue() const { return in_.empty() ? UINT64_MAX : in_.front().due; }

}  // namespace hosted
