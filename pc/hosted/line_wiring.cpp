/*
 * Turns a setting into an open keyboard line: unset or empty gives the simulated unit, a unix:
 * prefix a connected stream socket, and other text is opened as a device path. The result carries
 * either the line or an error text that begins with the setting's name.
 */
#include "pc/hosted/line_wiring.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#include <cstdlib>
#include "pc/hosted/stream_line.h"
#include "unit/simulated_unit.h"

namespace hosted {

namespace {
constexpr const char kSettingName[] = "VORREL_LINE";
constexpr const char kUnixPrefix[] = "unix:";

LineWiring Failed(const std::string& what, const std::string& reason) {
  LineWiring w;
  w.error = std::string(kSettingName) + ": cannot open " + what + ": " + reason;
  return w;
}

LineWiring Failed(const std::string& what, int error) { return Failed(what, strerror(error)); }

bool IsSocket(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

LineWiring ConnectSocket(const std::string& path) {
  if (path.empty()) return Failed(kUnixPrefix, "no socket path after unix:");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 characters is the
  // longest path.
  if (path.size() >= sizeof addr.sun_path) return Failed(kUnixPrefix + path, ENAMETOOLONG);
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failed(kUnixPrefix + path, errno);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved first, as close and stat may overwrite errno.
    int e = errno;
    close(fd);
    // Linux refuses a connection to a path that is no socket at all.
    struct stat st;
    if (e == ECONNREFUSED && stat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
      return Failed(kUnixPrefix + path, "not a socket");
    }
    return Failed(kUnixPrefix + path, e);
  }
  LineWiring w;
  w.line.reset(new StreamLine(fd));
  return w;
}

LineWiring OpenDevice(const std::string& path) {
  // O_NOCTTY keeps a terminal from becoming the process's controlling one; O_NONBLOCK keeps the
  // open from waiting for a carrier or a FIFO's other end.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO && IsSocket(path)) return Failed(path, "a socket; name it as unix:" + path);
    return Failed(path, errno);
  }
  // Only a device is a line: bytes sent to a plain file or a FIFO would be
  // written into it, and what it holds read back as the unit's answers.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    close(fd);
    return Failed(path, "not a character device or pty");
  }
  if (isatty(fd)) {
    termios t;
    if (tcgetattr(fd, &t) == 0) {
      // Raw mode stops the terminal driver from echoing, translating or acting on bytes; with VMIN
      // and VTIME zero a read returns at once with what is there.
      cfmakeraw(&t);
      t.c_cc[VMIN] = 0;
      t.c_cc[VTIME] = 0;
      tcsetattr(fd, TCSANOW, &t);
    }
  }
  LineWiring w;
  w.line.reset(new StreamLine(fd));
  return w;
}
}  // namespace

LineWiring WireLine(const char* setting) {
  // getenv gives null for an unset variable, which a std::string cannot be built from.
  std::string s = setting ? setting : "";
  if (s.empty()) {
    LineWiring w;
    w.line.reset(new unit::SimulatedUnit());
    return w;
  }
  // "unix:/tmp/a" passes on "/tmp/a"; "unix:" alone passes an empty path, which ConnectSocket
  // refuses.
  if (s.compare(0, strlen(kUnixPrefix), kUnixPrefix) == 0) return ConnectSocket(s.substr(strlen(kUnixPrefix)));
  return OpenDevice(s);
}

LineWiring WireLineFromEnvironment() { return WireLine(getenv(kSettingName)); }

}  // namespace hosted
