// The machine's PS/2 ports as Linux's serio bus shows them, and their binding
// to serio_raw, the driver that makes a port a raw byte stream
// (/dev/serio_rawN) for VORREL_LINE: vrlcfg line list, bind and release.
//
// A port is /sys/bus/serio/devices/serioN: its description ("i8042 KBD
// port"), its driver (atkbd, psmouse, serio_raw; none), and, bound to
// serio_raw, misc/serio_rawN, whose node devtmpfs or udev makes in /dev.
// Writing a driver's name to its drvctl binds it, "rescan" gives the port to
// the driver the kernel picks itself (serio_raw is never picked: it binds
// only by name). The kernel numbers serio_raw devices anew at every bind.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vrlcfg {

// Where sysfs and the device nodes are: the machine's own, or a test's tree.
struct SerioRoots {
  std::string sys = "/sys";
  std::string dev = "/dev";
};

struct SerioPort {
  std::string name;         // serio0
  std::string description;  // i8042 KBD port
  std::string driver;       // atkbd, serio_raw; empty with none
  std::string device;       // bound to serio_raw: its node, /dev/serio_raw0
};

std::vector<SerioPort> SerioPortsList(const SerioRoots& roots = {});

// What a command says and its exit code (vrlcfg's: 0 done, 1 failed, 2 a
// bad command line or value).
struct SerioOutcome {
  int code = 0;
  std::string out;  // for standard output
  std::string err;  // one line for standard error, without "vrlcfg: "
};

SerioOutcome SerioList(const SerioRoots& roots = {});
// wanted is a port's name from the list (serio0) or "kbd" for the keyboard port.
// Each waits at most limit for the kernel to make or remove the device.
SerioOutcome SerioBind(const std::string& wanted, const SerioRoots& roots = {},
                       std::chrono::milliseconds limit = std::chrono::seconds(3));
SerioOutcome SerioRelease(const std::string& wanted, const SerioRoots& roots = {},
                          std::chrono::milliseconds limit = std::chrono::seconds(3));

}  // namespace vrlcfg
