/*
 * Lists the PS/2 ports that the serio bus shows in sysfs, and hands one to serio_raw or back by
 * writing to its drvctl. SerioBind and SerioRelease take the same path: Find picks the port,
 * Control writes the word, and WaitFor polls with fresh Reads until sysfs shows the change or the
 * limit passes. An accepted write alone does not count as done. SerioOutcome carries the exit code
 * and the texts back, and no state outlives a call.
 */
#include "vrlcfg/serio_ports.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "vrlcfg/port_table.h"
#include "vrlcfg/sysfs.h"

namespace vrlcfg {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kRawDriver[] = "serio_raw";
constexpr char kKeyboardPort[] = "i8042 KBD port";
constexpr char kKeyboardAlias[] = "kbd";
constexpr auto kPoll = std::chrono::milliseconds(20);

std::string Devices(const SerioRoots& r) { return r.sys + "/bus/serio/devices"; }

// A snapshot of the port at this moment. The device is filled in only while serio_raw holds the
// port and has its misc entry, so it can still be empty just after a bind; whether the node exists
// in /dev is not checked here.
SerioPort Read(const SerioRoots& roots, const std::string& name) {
  const std::string dir = Devices(roots) + "/" + name;
  SerioPort p;
  p.name = name;
  p.description = FirstLine(dir + "/description");
  p.driver = LastPart(LinkTarget(dir + "/driver"));
  if (p.driver == kRawDriver) {
    std::vector<std::string> misc = Entries(dir + "/misc", kRawDriver);
    if (!misc.empty()) p.device = roots.dev + "/" + misc.front();
  }
  return p;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The port a command names, by name or as "kbd"; false with the outcome set.
bool Find(const SerioRoots& roots, const std::string& wanted, SerioPort& port, SerioOutcome& o) {
  const std::vector<SerioPort> ports = SerioPortsList(roots);
  for (const SerioPort& p : ports) {
    // "kbd" takes the first port whose whole description equals kKeyboardPort; a port described in
    // other words has to be named.
    if (p.name == wanted || (wanted == kKeyboardAlias && p.description == kKeyboardPort)) {
      port = p;
      return true;
    }
  }
  o.code = 2;
  if (ports.empty()) {
    o.err = "no PS/2 port on this machine (" + Devices(roots) + " lists none)";
  } else if (wanted == kKeyboardAlias) {
    o.err = "no port says \"" + std::string(kKeyboardPort) + "\"; name one of vrlcfg line list";
  } else {
    o.err = "no PS/2 port " + wanted + "; the ports are";
    for (const SerioPort& p : ports) o.err += " " + p.name;
    o.err += " (vrlcfg line list)";
  }
  return false;
}

std::string Described(const SerioPort& p) { return p.name + (p.description.empty() ? "" : " (" + p.description + ")"); }

// Writes a word to the port's drvctl: 0, or the errno.
int Control(const SerioRoots& roots, const SerioPort& p, const std::string& word) {
  int fd = open((Devices(roots) + "/" + p.name + "/drvctl").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ssize_t n = write(fd, word.data(), word.size());
  // The word must go out in one write, so a short one counts as EIO. The errno is saved before
  // close, which could change it.
  int e = n == ssize_t(word.size()) ? 0 : n < 0 ? errno : EIO;
  close(fd);
  return e;
}

// The word passed as what also picks the command: exactly "binding" gives bind, anything else
// release.
std::string NeedsRoot(const std::string& what, const SerioPort& p) {
  return what + " " + p.name + " needs root: sudo vrlcfg line " + (what == "binding" ? "bind " : "release ") + p.name;
}

// The serio_raw driver, loaded when it is a module (modprobe, as root); false when the kernel has none.
bool RawDriverThere(const SerioRoots& roots) {
  const std::string driver = roots.sys + "/bus/serio/drivers/" + kRawDriver;
  if (Exists(driver)) return true;
  // Modprobe acts on the running kernel, so it is tried only for the machine's own sysfs and not
  // for a test's tree.
  if (roots.sys == "/sys") {
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      // Where kmod puts it, then wherever PATH has it (sudo's PATH has
      // /usr/sbin; a user's own often not).
      execl("/sbin/modprobe", "modprobe", "-q", kRawDriver, static_cast<char*>(nullptr));
      execlp("modprobe", "modprobe", "-q", kRawDriver, static_cast<char*>(nullptr));
      // Reached only when both execs failed; _exit ends the child without flushing the stdio
      // buffers it copied from the parent.
      _exit(127);
    }
    // The wait makes the check below come after modprobe has ended. Its status is not looked at:
    // the driver's directory being there decides, also when fork failed.
    int status;
    if (pid > 0) waitpid(pid, &status, 0);
  }
  return Exists(driver);
}

// Tests done before the clock, so it runs at least once even with a limit of 0. The wait can pass
// the limit by about one kPoll. What done stored in its captures stays after a false, and the
// callers build their messages from it.
template <typename Done>
bool WaitFor(std::chrono::milliseconds limit, Done done) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

}  // namespace

std::vector<SerioPort> SerioPortsList(const SerioRoots& roots) {
  std::vector<SerioPort> ports;
  for (const std::string& name : Entries(Devices(roots), "serio")) ports.push_back(Read(roots, name));
  return ports;
}

SerioOutcome SerioList(const SerioRoots& roots) {
  SerioOutcome o;
  const std::vector<SerioPort> ports = SerioPortsList(roots);
  if (ports.empty()) {
    o.out = "no PS/2 port on this machine (" + Devices(roots) + " lists none)\n";
    return o;
  }
  const SerioPort* keyboard = nullptr;
  bool raw = false;
  // One port with a node is enough to give the table its LINE heading and to drop the bind hint at
  // the end.
  for (const SerioPort& p : ports) raw = raw || !p.device.empty();
  std::vector<std::vector<std::string>> rows = {{"PORT", "DESCRIPTION", "DRIVER", raw ? "LINE" : ""}};
  for (const SerioPort& p : ports) {
    rows.push_back(
        {p.name, p.description, p.driver.empty() ? "-" : p.driver, p.device.empty() ? "" : "VORREL_LINE=" + p.device});
    if (p.description == kKeyboardPort && !keyboard) keyboard = &p;
  }
  o.out += PortTable(rows);
  // Nodes no port holds now (a port bound again leaves none behind; udev's
  // rules may add others) are named too.
  for (const std::string& node : Entries(roots.dev, kRawDriver)) {
    bool held = false;
    for (const SerioPort& p : ports) held = held || p.device == roots.dev + "/" + node;
    if (!held) o.out += roots.dev + "/" + node + ": no port of the list holds it\n";
  }
  if (!raw && keyboard) o.out += "bind the keyboard port for the unit: sudo vrlcfg line bind " + keyboard->name + "\n";
  return o;
}

SerioOutcome SerioBind(const std::string& wanted, const SerioRoots& roots, std::chrono::milliseconds limit) {
  SerioOutcome o;
  SerioPort p;
  if (!Find(roots, wanted, p, o)) return o;
  // A port already on serio_raw skips the write and goes straight to the wait, so repeating a bind
  // succeeds and prints the line again.
  if (p.driver != kRawDriver) {
    // Comes before the driver check, so that a user without rights is told to use sudo and not
    // that modprobe loaded nothing.
    if (access((Devices(roots) + "/" + p.name + "/drvctl").c_str(), W_OK) != 0) {
      o.code = 1;
      o.err = NeedsRoot("binding", p);
      return o;
    }
    if (!RawDriverThere(roots)) {
      o.code = 1;
      o.err =
          "this kernel has no serio_raw driver, and modprobe serio_raw loaded none: it comes with the "
          "kernel's modules (CONFIG_SERIO_RAW)";
      return o;
    }
    int e = Control(roots, p, kRawDriver);
    if (e == EACCES || e == EPERM) {
      o.code = 1;
      o.err = NeedsRoot("binding", p);
      return o;
    }
    if (e != 0) {
      o.code = 1;
      o.err = "binding " + p.name + " to serio_raw: " + strerror(e);
      return o;
    }
  }
  // The misc entry and the node in /dev can appear at different times, so both are awaited. bound
  // keeps the last snapshot, whose driver tells after a timeout which of the two steps did not
  // happen.
  SerioPort bound;
  const bool made = WaitFor(limit, [&] {
    bound = Read(roots, p.name);
    return !bound.device.empty() && Exists(bound.device);
  });
  if (!made) {
    o.code = 1;
    o.err = bound.driver == kRawDriver
                ? "serio_raw took " + p.name + " but no device node came in " + roots.dev + " (is devtmpfs mounted?)"
                : "serio_raw did not take " + p.name + (bound.driver.empty() ? "" : " (it is " + bound.driver + "'s)");
    return o;
  }
  // p is still the snapshot from before the write, so its driver tells a fresh bind from an old
  // one; the node's path has to come from bound.
  o.out = Described(p) + (p.driver == kRawDriver ? " was bound to serio_raw already" : " is bound to serio_raw") +
          ": VORREL_LINE=" + bound.device + "\n";
  if (p.driver != kRawDriver && !p.driver.empty()) {
    o.out += "what is plugged in there no longer types into this machine until vrlcfg line release " + p.name + "\n";
  }
  struct stat st;
  const char* sudoUid = getenv("SUDO_UID");
  // Under sudo the node may be closed to the user who called. 0066 is read and write for group and
  // others: mode 0600 leaves 0 and brings the hint, 0660 leaves 0060 and does not.
  if (sudoUid && stat(bound.device.c_str(), &st) == 0 && st.st_uid != uid_t(std::strtoul(sudoUid, nullptr, 10)) &&
      (st.st_mode & 0066) == 0) {
    const char* user = getenv("SUDO_USER");
    o.out += "only root may open it; to run the programs as yourself: sudo chown " +
             std::string(user ? user : sudoUid) + " " + bound.device + "\n";
  }
  return o;
}

SerioOutcome SerioRelease(const std::string& wanted, const SerioRoots& roots, std::chrono::milliseconds limit) {
  SerioOutcome o;
  SerioPort p;
  if (!Find(roots, wanted, p, o)) return o;
  // Nothing to release is no failure: nothing is written and the code stays 0.
  if (p.driver != kRawDriver) {
    o.out = Described(p) + " is not bound to serio_raw" + (p.driver.empty() ? "" : ": it is " + p.driver + "'s") + "\n";
    return o;
  }
  int e = Control(roots, p, "rescan");
  if (e == EACCES || e == EPERM) {
    o.code = 1;
    o.err = NeedsRoot("releasing", p);
    return o;
  }
  if (e != 0) {
    o.code = 1;
    o.err = "releasing " + p.name + ": " + strerror(e);
    return o;
  }
  SerioPort now;
  // An empty driver keeps the wait going, since a new one may still attach; a port with nothing
  // plugged in therefore takes the whole limit.
  const bool changed = WaitFor(limit, [&] {
    now = Read(roots, p.name);
    return now.driver != kRawDriver && !now.driver.empty();
  });
  // After a timeout only serio_raw still being there is a failure. No driver at all counts as
  // released, and the message says so.
  if (!changed && now.driver == kRawDriver) {
    o.code = 1;
    o.err = "serio_raw still holds " + p.name;
    return o;
  }
  o.out = Described(p) +
          (now.driver.empty() ? " is released; no driver took it (nothing plugged in?)"
                              : " is given back to " + now.driver) +
          "\n";
  return o;
}

}  // namespace vrlcfg
