#include "host/console_output.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace host {

ConsoleOutput::ConsoleOutput(int fd, size_t limit, Note note) : fd_(fd), limit_(limit), note_(std::move(note)) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    broken_ = true;  // nothing there to write to
    return;
  }
  if (S_ISSOCK(st.st_mode)) {
    way_ = Way::Socket;
  } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
    // A file of its own on the same pipe or terminal; O_NOCTTY, since a
    // terminal opened by a process without one would become its own.
    const std::string again = "/proc/self/fd/" + std::to_string(fd);
    own_ = open(again.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    way_ = own_ >= 0 ? Way::Reopened : Way::Polled;
  }
}

ConsoleOutput::~ConsoleOutput() {
  if (own_ >= 0) close(own_);
}

bool ConsoleOutput::Add(const std::string& text) {
  if (broken_) return false;
  if (dropped_ > 0 || Pending() + text.size() > limit_) {
    ++dropped_;
    Flush();
    return false;
  }
  buffer_ += text;
  Flush();
  return true;
}

void ConsoleOutput::Flush() {
  while (!broken_) {
    if (Pending() == 0) {
      buffer_.clear();
      written_ = 0;
      if (dropped_ == 0 || !note_) {
        dropped_ = 0;
        return;
      }
      // Written out: what was lost is said where it was lost.
      buffer_ = note_(dropped_);
      dropped_ = 0;
      continue;
    }
    const ssize_t n = WriteSome(buffer_.data() + written_, Pending());
    if (n > 0) {
      written_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
    broken_ = true;  // the reader has gone, or the descriptor cannot be written
    buffer_.clear();
    written_ = 0;
  }
  // Keep the buffer from creeping: what was written goes once it is half.
  if (written_ > buffer_.size() / 2) {
    buffer_.erase(0, written_);
    written_ = 0;
  }
}

int ConsoleOutput::PollDescriptor() const {
  if (broken_ || Pending() == 0) return -1;
  return own_ >= 0 ? own_ : fd_;
}

ssize_t ConsoleOutput::WriteSome(const char* data, size_t size) {
  switch (way_) {
    case Way::Plain: return write(fd_, data, size);
    case Way::Socket: return send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    case Way::Reopened: return write(own_, data, size);
    case Way::Polled: {
      // A pipe that has room for a page takes up to a page without waiting.
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, 0) <= 0) return 0;
      if ((p.revents & POLLOUT) == 0) {
        errno = EPIPE;
        return -1;
      }
      return write(fd_, data, std::min<size_t>(size, PIPE_BUF));
    }
  }
  return 0;
}

}  // namespace host
