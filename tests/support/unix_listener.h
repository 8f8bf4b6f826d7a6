// The far end of a keyboard line wired as VORREL_LINE=unix:<path>: a unix
// stream socket listening at path, closed and unlinked when the object goes.
//
//   testsupport::TempDir dir;
//   testsupport::UnixListener line(dir / "line");
//   ASSERT_TRUE(line.Listening());
//   ... start the PC with line.Setting() ...
//   int peer = line.Accept();
#pragma once

#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class UnixListener {
 public:
  explicit UnixListener(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    bound_ = fd_ >= 0 && path.size() < sizeof addr.sun_path &&
             bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    listening_ = bound_ && listen(fd_, 1) == 0;
  }
  ~UnixListener() { Close(); }
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;

  bool Listening() const { return listening_; }
  const std::string& Path() const { return path_; }
  std::string Setting() const { return "unix:" + path_; }  // for VORREL_LINE
  int Fd() const { return fd_; }
  int Accept() const { return accept(fd_, nullptr, nullptr); }  // the connection, or -1

  // Stops listening, also a thread blocked in Accept(), and removes the socket.
  void Close() {
    if (fd_ < 0) return;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    fd_ = -1;
    if (bound_) unlink(path_.c_str());
    bound_ = listening_ = false;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false, listening_ = false;
};

}  // namespace testsupport
