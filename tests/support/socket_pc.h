// The PC's end of a keyboard line wired as VORREL_LINE=unix:<path>, as the
// hosted PC's unix: wiring connects it, played by a test against what serves
// the line there (vrlunit, the line harness): a unix stream socket connected
// to path, closed when the object goes.
//
//   testsupport::SocketPc pc(dir / "line");
//   ASSERT_TRUE(pc.Connected());
//   pc.Send({0xEE});
//   EXPECT_EQ(pc.Read(1), (testsupport::SocketPc::Bytes{0xEE}));
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class SocketPc {
 public:
  using Bytes = std::vector<uint8_t>;

  explicit SocketPc(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~SocketPc() {
    if (fd_ >= 0) close(fd_);
  }
  SocketPc(const SocketPc&) = delete;
  SocketPc& operator=(const SocketPc&) = delete;

  bool Connected() const { return connected_; }
  int Fd() const { return fd_; }  // for a PC that floods the line or never reads it

  // All of bytes, or a failure of the test.
  void Send(const Bytes& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // A send that may fail: the far end may have closed the line.
  void TrySend(const Bytes& bytes) {
    ssize_t ignored = write(fd_, bytes.data(), bytes.size());
    (void)ignored;
  }
  // Bytes until count have come, the line is quiet for quiet, or the far end
  // closed it (then Closed()).
  Bytes Read(size_t count, std::chrono::milliseconds quiet = std::chrono::milliseconds(2000)) {
    Bytes got;
    while (got.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
      uint8_t buffer[256];
      ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
  // Sends each byte and waits for one answer, as the PC's programs do; stops
  // at the first that none came for.
  Bytes Converse(const Bytes& bytes, std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
    Bytes answers;
    for (uint8_t b : bytes) {
      Send({b});
      Bytes a = Read(1, quiet);
      answers.insert(answers.end(), a.begin(), a.end());
      if (a.empty()) break;
    }
    return answers;
  }
  bool Closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

}  // namespace testsupport
