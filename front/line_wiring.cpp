#include "front/line_wiring.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#include <cstdlib>
#include <memory>
#include "line/bridge_serial.h"
#include "line/stream_line.h"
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

// A line outside the process that goes away or comes back is one line on
// standard error, as nothing else would show it. The terminal front end
// leaves the terminal without output processing (the programs end their
// lines with CR LF), so on a terminal the line ends the same way.
void Notice(const std::string& text) {
  fprintf(stderr, "%s: %s%s", kSettingName, text.c_str(), isatty(STDERR_FILENO) ? "\r\n" : "\n");
}

line::StreamLine::Presence NoticeOf(const std::string& setting) {
  return [setting](bool back) {
    Notice(setting + (back ? " is back" : " went away; it is tried again five times a second"));
  };
}

bool IsSocket(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A connection to the socket at path: its descriptor, or -1 with errno set.
// A unix socket connects at once or not at all, so with SOCK_NONBLOCK the
// call never waits (a listener whose backlog is full answers EAGAIN).
int ConnectTo(const sockaddr_un& addr) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

LineWiring ConnectSocket(const std::string& path) {
  if (path.empty()) return Failed(kUnixPrefix, "no socket path after unix:");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return Failed(kUnixPrefix + path, ENAMETOOLONG);
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ConnectTo(addr);
  if (fd < 0) {
    int e = errno;
    // Linux refuses a connection to a path that is no socket at all.
    struct stat st;
    if (e == ECONNREFUSED && stat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
      return Failed(kUnixPrefix + path, "not a socket");
    }
    return Failed(kUnixPrefix + path, e);
  }
  // The peer may quit and listen again at the same path, as a unit
  // simulator restarted: the line connects again, like a cable plugged in.
  LineWiring w;
  w.line = std::make_unique<line::StreamLine>(
      fd, [addr] { return ConnectTo(addr); }, NoticeOf(kUnixPrefix + path));
  return w;
}

// The device at path opened as a raw line: its descriptor, or -1 with errno
// set, or -1 with notDevice set when path names something else.
int OpenRaw(const std::string& path, bool& notDevice) {
  notDevice = false;
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // Only a device is a line: bytes sent to a plain file or a FIFO would be
  // written into it, and what it holds read back as the unit's answers.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    close(fd);
    notDevice = true;
    return -1;
  }
  if (isatty(fd)) {
    termios t;
    if (tcgetattr(fd, &t) == 0) {
      cfmakeraw(&t);
      // Non-blocking with VMIN 1: an empty line reads EAGAIN, and a read of
      // nothing means the far end hung up (a pty whose master closed).
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      // A serial port runs at the bridge board's rate (a pty keeps it and ignores it).
      static_assert(line::BridgeSerialRate == 38400, "B38400 below");
      cfsetispeed(&t, B38400);
      cfsetospeed(&t, B38400);
      tcsetattr(fd, TCSANOW, &t);
    }
  }
  return fd;
}

constexpr unsigned kFirstPtySlaveMajor = 136, kLastPtySlaveMajor = 143;  // Unix98 pty slaves

bool IsPtySlave(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) >= kFirstPtySlaveMajor && major(st.st_rdev) <= kLastPtySlaveMajor;
}

// Who a name is: the node or link itself, not what it leads to, down to the
// time it was made (a name made again may get the inode number back).
struct NameId {
  bool exists = false;
  bool ptyNode = false;  // the name is a pty's own node, /dev/pts/N
  dev_t dev = 0;
  ino_t ino = 0;
  timespec changed{};
  bool operator==(const NameId& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

NameId IdOf(const std::string& path) {
  NameId id;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return id;
  id.exists = true;
  id.ptyNode = IsPtySlave(st);
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.changed = st.st_ctim;
  return id;
}

// The sysfs folder of the serio port (a PS/2 port) whose serio_raw device
// fd is, empty for any other device.
std::string SerioRawPortOf(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return "";
  const std::string device =
      "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) + "/device";
  auto real = [](const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    std::string s = r ? r : "";
    free(r);
    return s;
  };
  if (real(device + "/subsystem") != "/sys/bus/serio") return "";
  const std::string driver = real(device + "/driver");
  if (driver.size() < 10 || driver.compare(driver.size() - 10, 10, "/serio_raw") != 0) return "";
  return real(device);
}

// The serio_raw device now bound to port, opened, and its name; -1 when the
// port has none. The kernel numbers serio_raw devices anew at each bind, so
// a port unbound and bound again comes back under a new name
// (/dev/serio_raw1 for /dev/serio_raw0); its sysfs folder lists it.
int OpenSerioRawOf(const std::string& port, std::string& name) {
  DIR* misc = opendir((port + "/misc").c_str());
  if (misc == nullptr) return -1;
  int fd = -1;
  while (dirent* e = readdir(misc)) {
    if (strncmp(e->d_name, "serio_raw", 9) != 0) continue;
    bool notDevice;
    fd = OpenRaw(std::string("/dev/") + e->d_name, notDevice);
    if (fd >= 0 && SerioRawPortOf(fd) == port) {
      name = std::string("/dev/") + e->d_name;
      break;
    }
    if (fd >= 0) close(fd);
    fd = -1;
  }
  closedir(misc);
  return fd;
}

// Opens the device again once it is back. A pty's number goes to the next
// terminal opened on the host, so a pty is taken again only through a name
// made anew (a link its program makes again, as socat's link= does), never
// through its own /dev/pts node or an old link that may now lead to someone
// else's terminal. A serio_raw device is its PS/2 port: the one bound to that
// port is taken, under whatever name the kernel gave it this time, and none
// of another port.
class DeviceReopen {
 public:
  DeviceReopen(std::string path, std::string port, std::shared_ptr<std::string> current)
      : path_(std::move(path)), port_(std::move(port)), current_(std::move(current)), id_(IdOf(path_)) {}
  int operator()() {
    if (!port_.empty()) return OpenSerioRawOf(port_, *current_);
    NameId id = IdOf(path_);
    bool notDevice;
    int fd = OpenRaw(path_, notDevice);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || (IsPtySlave(st) && (id.ptyNode || id == id_))) {
      close(fd);
      return -1;
    }
    id_ = id;
    return fd;
  }

 private:
  std::string path_;
  std::string port_;                      // a serio_raw device's port, empty for other devices
  std::shared_ptr<std::string> current_;  // the name it was opened under last
  NameId id_;
};

LineWiring OpenDevice(const std::string& path) {
  bool notDevice;
  int fd = OpenRaw(path, notDevice);
  if (fd < 0) {
    if (notDevice) return Failed(path, "not a character device or pty");
    if (errno == ENXIO && IsSocket(path)) return Failed(path, "a socket; name it as unix:" + path);
    return Failed(path, errno);
  }
  // A device that goes (a pty whose master closed, a port unbound) is opened
  // again once it is back: at its name, or a serio_raw port under its new name.
  auto current = std::make_shared<std::string>(path);
  auto presence = [path, current](bool back) {
    if (!back) Notice(path + " went away; it is tried again five times a second");
    else if (*current == path) Notice(path + " is back");
    else Notice(path + " is back as " + *current + " (its port was bound again)");
  };
  LineWiring w;
  w.line = std::make_unique<line::StreamLine>(fd, DeviceReopen(path, SerioRawPortOf(fd), current), presence);
  return w;
}
}  // namespace

LineWiring WireLine(const char* setting) {
  std::string s = setting ? setting : "";
  if (s.empty()) {
    LineWiring w;
    w.line = std::make_unique<unit::SimulatedUnit>();
    return w;
  }
  if (s.compare(0, strlen(kUnixPrefix), kUnixPrefix) == 0) return ConnectSocket(s.substr(strlen(kUnixPrefix)));
  return OpenDevice(s);
}

LineWiring WireLineFromEnvironment() { return WireLine(getenv(kSettingName)); }

}  // namespace hosted
