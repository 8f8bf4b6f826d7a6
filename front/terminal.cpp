#include "front/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include "host/forced_end.h"
#include "pc/hosted/machine.h"

namespace hosted {

namespace {
// What a signal handler needs to give the terminal back.
volatile int signalFd = -1;
termios signalSaved;
termios signalRaw;
}  // namespace

TerminalFrontEnd* TerminalFrontEnd::Open() {
  int fd = STDIN_FILENO;
  bool own = false;
  if (!isatty(fd)) {
    // Input redirected: the keys still come from the terminal the user
    // watches, if output or the error stream goes to one (as under "| tee").
    if (!isatty(STDOUT_FILENO) && !isatty(STDERR_FILENO)) return nullptr;
    fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    own = true;
  }
  termios saved;
  if (tcgetattr(fd, &saved) != 0) {
    if (own) close(fd);
    return nullptr;
  }
  return new TerminalFrontEnd(fd, own, saved);
}

TerminalFrontEnd::TerminalFrontEnd(int fd, bool ownFd, const termios& saved) : fd_(fd), ownFd_(ownFd), saved_(saved) {
  signalSaved = saved;
  signalFd = fd;
  termios raw = saved;
  raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ECHONL | IEXTEN | ISIG));
  raw.c_iflag &= tcflag_t(~(ICRNL | INLCR | IGNCR | IXON));
  // The programs end their lines with CR LF themselves: output goes out as written.
  raw.c_oflag &= tcflag_t(~OPOST);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  signalRaw = raw;
  tcsetattr(fd_, TCSANOW, &raw);
}

TerminalFrontEnd::~TerminalFrontEnd() {
  TerminalFrontEnd::Restore();  // this class's own, as no derived one is left
  if (ownFd_) close(fd_);
}

void TerminalFrontEnd::Restore() {
  if (restored_) return;
  restored_ = true;
  tcsetattr(fd_, TCSANOW, &saved_);
  signalFd = -1;
}

void TerminalFrontEnd::RestoreFromSignal() {
  int fd = signalFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &signalSaved);
}

void TerminalFrontEnd::RawFromSignal() {
  int fd = signalFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &signalRaw);
}

void TerminalFrontEnd::Service(Machine& machine, uint64_t now) {
  if (restored_) return;
  codes_.clear();
  uint8_t buffer[64];
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      if (keys_.Feed(buffer, size_t(n), now, codes_)) {
        // The keys typed before the escape still go to the PC; the end
        // comes at the next platform call.
        host::RequestForcedEnd(kEscapeExit);
        break;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // nothing more typed (VMIN 0 gives 0), or the terminal is gone
  }
  keys_.Flush(now, codes_);
  if (!codes_.empty()) machine.HostKeyBytes(codes_.data(), codes_.size());
}

}  // namespace hosted
