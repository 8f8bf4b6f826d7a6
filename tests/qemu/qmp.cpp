/*
 * Speaks QEMU's line-based JSON protocol over a unix socket, one command and one answer at a time.
 * Connect must succeed first, as it reads the greeting and negotiates capabilities, without which
 * QEMU takes no other command. Execute sends a line and reads until an answer shows up, with bytes
 * beyond the current line kept in pending_ for the next read. Each wait works towards a fixed end
 * time, so events arriving in between do not lengthen it.
 */
#include "tests/qemu/qmp.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

namespace qemutest {

namespace {
using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative timeout as waiting for ever.
int MillisLeft(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

bool IsAnswer(const std::string& line) {
  return line.find("\"return\"") != std::string::npos || line.find("\"error\"") != std::string::npos;
}
}  // namespace

Qmp::~Qmp() {
  if (fd_ >= 0) close(fd_);
}

bool Qmp::Connect(const std::string& path, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  for (;;) {
    // A fresh socket for each try, as the state of one whose connect failed is unspecified.
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    // Saved before close, which may change errno.
    int e = errno;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (Clock::now() >= end) {
      error_ = "QMP: cannot connect to " + path + ": " + strerror(e);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string greeting = ReadLine(end);
  if (greeting.find("\"QMP\"") == std::string::npos) {
    error_ = "QMP: no greeting from " + path;
    return false;
  }
  // The extra millisecond leaves a nonzero wait even when the greeting used up the limit.
  std::string answer = Execute(R"({"execute": "qmp_capabilities"})", std::chrono::milliseconds(MillisLeft(end) + 1));
  if (answer.find("\"return\"") == std::string::npos) {
    error_ = "QMP: capabilities refused: " + answer;
    return false;
  }
  return true;
}

bool Qmp::WriteAll(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL makes a vanished QEMU an error here instead of a SIGPIPE that would end the
    // test process.
    ssize_t n = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

std::string Qmp::ReadLine(Clock::time_point end) {
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    pollfd p{fd_, POLLIN, 0};
    // Time-out and poll error both give an empty line, as does a closed connection below.
    if (fd_ < 0 || poll(&p, 1, MillisLeft(end)) <= 0) return "";
    char buffer[4096];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    pending_.append(buffer, size_t(n));
  }
}

std::string Qmp::Execute(const std::string& command, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  if (fd_ < 0 || !WriteAll(command + "\n")) return "";
  for (;;) {
    std::string line = ReadLine(end);
    if (line.empty() || IsAnswer(line)) return line;
  }
}

bool Qmp::Key(const std::string& qcode, bool down) {
  // qcode goes into the JSON unescaped, so it must be a plain key code.
  std::string answer =
      Execute(R"({"execute": "input-send-event", "arguments": {"events": [{"type": "key", "data": )"
              R"({"down": )" +
              std::string(down ? "true" : "false") + R"(, "key": {"type": "qcode", "data": ")" + qcode + R"("}}}]}})");
  if (answer.find("\"return\"") != std::string::npos) return true;
  error_ = "QMP: key " + qcode + ": " + (answer.empty() ? "no answer" : answer);
  return false;
}

}  // namespace qemutest
