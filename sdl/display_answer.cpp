/*
 * Finds out whether an X display server responds before a deadline. DisplayPlaces turns a display
 * name into an ordered list of socket addresses, and DisplayAnswers tries them in that order until
 * one does anything other than refuse. At each place a non-blocking socket is connected, the
 * opening of a connection setup is sent, and whatever comes back counts as an answer. The waits
 * for a socket are cut into short slices, so that the caller's ending callback is asked again and
 * again and can break them off.
 */
#include "sdl/display_answer.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "host/monotonic_clock.h"

namespace hosted {

namespace {

constexpr int kTcpPortBase = 6000;
constexpr const char* kSocketBase = "/tmp/.X11-unix/X";
// The opening of a connection setup, little-endian, protocol 11.0, without
// authorisation: a server answers it with success, failure or a request to
// authenticate.
constexpr uint8_t kSetupRequest[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};

DisplayPlace LocalPlace(const std::string& path, bool abstract) {
  DisplayPlace p;
  p.local.sun_family = AF_UNIX;
  size_t at = abstract ? 1 : 0;  // an abstract name starts with a zero byte
  memcpy(p.local.sun_path + at, path.c_str(), path.size());
  // The abstract length counts the leading zero byte, the other one the closing zero: for display
  // 0 the path has 17 characters and both add 18 to the offset. An abstract name is compared over
  // its whole length, so a closing zero counted there would name another socket.
  p.localLength = socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
  return p;
}

DisplayPlace TcpPlace(const std::string& host, int port, int family) {
  DisplayPlace p;
  p.tcp = true;
  p.host = host.empty() ? "localhost" : host;
  p.port = port;
  p.family = family;
  return p;
}

int64_t MsLeft(uint64_t deadlineNs) {
  uint64_t now = host::MonotonicNs();
  // Rounds down, so less than a whole millisecond left already counts as time up; the test before
  // it keeps the unsigned difference from wrapping.
  return now >= deadlineNs ? 0 : int64_t((deadlineNs - now) / 1000000);
}

// Waits for events on fd until the deadline, in slices that ask ending;
// 1: they came (or the descriptor failed), 0: the time is up.
int WaitFor(int fd, short events, uint64_t deadlineNs, bool (*ending)(), bool& ended) {
  for (;;) {
    if (ending()) {
      ended = true;
      return 0;
    }
    int64_t left = MsLeft(deadlineNs);
    if (left <= 0) return 0;
    pollfd one{fd, events, 0};
    int n = poll(&one, 1, int(std::min<int64_t>(left, kDisplayAnswerSliceMs)));
    if (n > 0) return 1;
    // An interrupted poll goes round again, which asks ending anew and works out the time left
    // afresh.
    if (n < 0 && errno != EINTR) return 1;  // the caller's next call sees the fault
  }
}

void SleepSlice(uint64_t deadlineNs) {
  // At most 20 ms, which also keeps the nanoseconds below the full second that nanosleep would
  // reject.
  int64_t ms = std::min<int64_t>(MsLeft(deadlineNs), 20);
  timespec t{0, long(ms) * 1000000L};
  nanosleep(&t, nullptr);
}

enum class Try { Answered, Silent, Refused, Ended };

// A connected socket: the setup's opening goes out, and anything that comes
// back (bytes, an end of file, a reset) is the server's answer.
Try AwaitAnswer(int fd, uint64_t deadlineNs, bool (*ending)()) {
  // MSG_NOSIGNAL turns a connection the server has already dropped into an error here, where
  // SIGPIPE could otherwise end the process. Such an error counts as an answer, since the server
  // did react.
  if (send(fd, kSetupRequest, sizeof kSetupRequest, MSG_NOSIGNAL) < 0 && errno != EAGAIN) return Try::Answered;
  bool ended = false;
  int got = WaitFor(fd, POLLIN, deadlineNs, ending, ended);
  if (ended) return Try::Ended;
  return got ? Try::Answered : Try::Silent;
}

Try TryLocal(const DisplayPlace& p, uint64_t deadlineNs, bool (*ending)()) {
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Try::Refused;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&p.local), p.localLength) == 0) {
      Try t = AwaitAnswer(fd, deadlineNs, ending);
      close(fd);
      return t;
    }
    int error = errno;
    close(fd);
    // A full backlog: the server has not taken the connections before it.
    if (error != EAGAIN) return Try::Refused;
    if (ending()) return Try::Ended;
    if (MsLeft(deadlineNs) <= 0) return Try::Silent;
    // A local connect that meets a full backlog leaves nothing pending that poll could wait for,
    // so the loop pauses and tries again with a new socket.
    SleepSlice(deadlineNs);
  }
}

Try TryTcp(const DisplayPlace& p, uint64_t deadlineNs, bool (*ending)()) {
  addrinfo hints{};
  hints.ai_family = p.family;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(p.host.c_str(), std::to_string(p.port).c_str(), &hints, &found) != 0) return Try::Refused;
  Try result = Try::Refused;
  // Only a refusal leads on to the next address; an answer, silence or an end asked for stops the
  // loop.
  for (addrinfo* a = found; a && result == Try::Refused; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    bool connected = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
      bool ended = false;
      int got = WaitFor(fd, POLLOUT, deadlineNs, ending, ended);
      int error = 0;
      socklen_t length = sizeof error;
      if (ended) result = Try::Ended;
      else if (!got) result = Try::Silent;
      else connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (connected) result = AwaitAnswer(fd, deadlineNs, ending);
    close(fd);
  }
  freeaddrinfo(found);
  return result;
}

}  // namespace

// For example, ":0" gives the abstract socket, the file system socket and then localhost at port
// 6000; "box:1.0" gives only TCP port 6001 on box; "unix:0" gives the two local sockets; "tcp/:0"
// gives nothing. A malformed name gives an empty list.
std::vector<DisplayPlace> DisplayPlaces(const std::string& name) {
  std::string rest = name, protocol;
  size_t slash = rest.rfind('/');
  if (slash != std::string::npos) {
    protocol = rest.substr(0, slash);
    rest = rest.substr(slash + 1);
  }
  // The last colon counts, so a host may hold colons itself: "::1:0" is host "::1", display 0.
  size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return {};
  std::string host = rest.substr(0, colon);
  const char* digits = rest.c_str() + colon + 1;
  char* end = nullptr;
  unsigned long number = strtoul(digits, &end, 10);
  // The highest display number is 59535, which lands on port 65535; a number too large for strtoul
  // comes back as its maximum and fails the same test.
  if (end == digits || (*end != '\0' && *end != '.') || number > 65535 - kTcpPortBase) return {};
  if (*end == '.') {
    const char* screen = end + 1;
    strtoul(screen, &end, 10);
    if (end == screen || *end != '\0') return {};
  }
  bool hasProtocol = slash != std::string::npos;
  int port = kTcpPortBase + int(number);
  int family = protocol == "inet" ? AF_INET : protocol == "inet6" ? AF_INET6 : AF_UNSPEC;
  if ((!hasProtocol || protocol != "unix") && !host.empty() && host != "unix") {
    return {TcpPlace(host, port, family)};
  }
  if (hasProtocol && protocol != "unix") return {};  // Xlib's sockets of the file system are "unix/" only
  std::string path = kSocketBase + std::to_string(number);
  std::vector<DisplayPlace> places = {LocalPlace(path, true), LocalPlace(path, false)};
  if (!hasProtocol && host.empty()) places.push_back(TcpPlace("", port, AF_UNSPEC));
  return places;
}

DisplayStart DisplayAnswers(const std::vector<DisplayPlace>& places, int waitMs, bool (*ending)()) {
  // One deadline is shared by all places, so a long list does not lengthen the wait.
  uint64_t deadlineNs = host::MonotonicNs() + uint64_t(waitMs) * 1000000;
  for (const DisplayPlace& p : places) {
    Try t = p.tcp ? TryTcp(p, deadlineNs, ending) : TryLocal(p, deadlineNs, ending);
    if (t == Try::Answered) return DisplayStart::Go;
    if (t == Try::Silent) return DisplayStart::Silent;
    if (t == Try::Ended) return DisplayStart::Ending;
  }
  // Reached when every place refused, or with an empty list: Go does not prove that a server is
  // there, only that none was met that kept silent.
  return DisplayStart::Go;
}

}  // namespace hosted
