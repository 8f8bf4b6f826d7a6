/*
 * Finds the ttys that have a USB device above them in sysfs and prints them with the VORREL_LINE
 * value that uses them. SerialPortsList goes through the tty entries, Read climbs from a tty's
 * device directory to collect ids and driver, and Describe turns those into words. SerialList
 * makes the table and a closing hint, and LineList puts that text after the PS/2 ports. Nothing is
 * kept between calls, so a board plugged in later shows up at the next one.
 */
#include "vrlcfg/serial_ports.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "vrlcfg/port_table.h"
#include "vrlcfg/sysfs.h"

namespace vrlcfg {

namespace {

// Four hex digits give 0 to 65535, so -1 cannot collide with a real product id.
constexpr int kAnyProduct = -1;

// Chips and boards that bridges are built on, by their USB ids.
struct Known {
  int vendor, product;
  const char* what;
};
// Searched from the top and the first match wins: an exact product must stand before a kAnyProduct
// entry of the same vendor.
constexpr Known kKnown[] = {
    {0x1a86, 0x7523, "CH340 USB-serial chip"},     {0x1a86, 0x5523, "CH341 USB-serial chip"},
    {0x1a86, 0x55d4, "CH9102 USB-serial chip"},    {0x0403, 0x6001, "FTDI FT232R USB-serial chip"},
    {0x0403, 0x6015, "FTDI FT-X USB-serial chip"}, {0x10c4, 0xea60, "CP210x USB-serial chip"},
    {0x067b, 0x2303, "PL2303 USB-serial chip"},    {0x2341, kAnyProduct, "Arduino board"},
    {0x2a03, kAnyProduct, "Arduino board"},
};
// Then by the driver, for ids the table does not know.
struct KnownDriver {
  const char* driver;
  const char* what;
};
constexpr KnownDriver kKnownDrivers[] = {
    {"ch341", "CH34x USB-serial chip"},   {"cp210x", "CP210x USB-serial chip"}, {"ftdi_sio", "FTDI USB-serial chip"},
    {"pl2303", "PL2303 USB-serial chip"}, {"cdc_acm", "USB serial (CDC ACM)"},
};

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return "";
  std::string s = real;
  free(real);
  return s;
}

// The id table goes first, then the driver, and the device's own name last. 2341 with the name
// "Arduino Uno" gives that name, and without a name "Arduino board".
std::string Describe(const std::string& vendor, const std::string& product, const std::string& driver,
                     const std::string& name) {
  const int v = static_cast<int>(std::strtol(vendor.c_str(), nullptr, 16));
  const int p = static_cast<int>(std::strtol(product.c_str(), nullptr, 16));
  for (const Known& k : kKnown) {
    if (k.vendor != v || (k.product != kAnyProduct && k.product != p)) continue;
    // A board's own USB names the board ("Arduino Uno").
    return k.product == kAnyProduct && !name.empty() ? name : k.what;
  }
  for (const KnownDriver& k : kKnownDrivers) {
    if (driver == k.driver) return k.what;
  }
  return name.empty() ? "USB serial port" : name;
}

// The tty's port when a USB device is above it; false for any other tty.
bool Read(const SerioRoots& roots, const std::string& sysRoot, const std::string& name, SerialPort& port) {
  const std::string device = RealPath(roots.sys + "/class/tty/" + name + "/device");
  if (device.empty()) return false;
  std::string interface, usb;
  // Both paths are resolved, so comparing lengths ends the climb at the sysfs root. The interface
  // lies below its device and is met first: from .../1-2/1-2:1.0/ttyUSB0 the climb notes 1-2:1.0,
  // then stops at 1-2, before any hub above it.
  for (std::string dir = device; dir.size() > sysRoot.size() && usb.empty(); dir = Parent(dir)) {
    if (interface.empty() && Exists(dir + "/bInterfaceNumber")) interface = dir;
    if (Exists(dir + "/idVendor")) usb = dir;
  }
  if (usb.empty()) return false;
  port.name = name;
  const std::string vendor = FirstLine(usb + "/idVendor"), product = FirstLine(usb + "/idProduct");
  port.usbId = vendor + ":" + product;
  // The interface's driver is preferred to that of the tty's own device directory, which serves
  // only when no interface was found.
  port.driver = LastPart(LinkTarget((interface.empty() ? device : interface) + "/driver"));
  port.description = Describe(vendor, product, port.driver, FirstLine(usb + "/product")) + " (" + port.usbId + ")";
  port.device = roots.dev + "/" + name;
  return true;
}

}  // namespace

std::vector<SerialPort> SerialPortsList(const SerioRoots& roots) {
  std::vector<SerialPort> ports;
  const std::string sysRoot = RealPath(roots.sys);
  if (sysRoot.empty()) return ports;
  for (const std::string& name : Entries(roots.sys + "/class/tty", "tty")) {
    SerialPort p;
    if (Read(roots, sysRoot, name, p)) ports.push_back(p);
  }
  return ports;
}

SerioOutcome SerialList(const SerioRoots& roots) {
  SerioOutcome o;
  const std::vector<SerialPort> ports = SerialPortsList(roots);
  // Having no port is an answer, not a failure: the code stays 0 and the text goes to standard
  // output.
  if (ports.empty()) {
    o.out = "no USB serial port, which a bridge board is (" + roots.sys +
            "/class/tty lists none); plugged in, a board shows up as " + roots.dev + "/ttyUSB0 or " + roots.dev +
            "/ttyACM0\n";
    return o;
  }
  std::vector<std::vector<std::string>> rows = {{"SERIAL PORT", "DESCRIPTION", "DRIVER", "LINE"}};
  for (const SerialPort& p : ports)
    rows.push_back({p.name, p.description, p.driver.empty() ? "-" : p.driver, "VORREL_LINE=" + p.device});
  o.out = PortTable(rows);
  // A single port gives a line ready to paste; with several, the word PORT stands in for the
  // choice.
  const std::string line = ports.size() == 1 ? ports.front().device : "PORT";
  o.out += std::string(ports.size() == 1 ? "with the bridge's firmware on that board, it is"
                                         : "the one with the bridge's firmware is") +
           " the unit's line: VORREL_LINE=" + line + " for the programs, vrlcfg program --line " + line +
           (ports.size() == 1 ? "" : " (its port from the list)") + "\n";
  return o;
}

SerioOutcome LineList(const SerioRoots& roots) {
  SerioOutcome o = SerioList(roots);
  o.out += "\n" + SerialList(roots).out;
  return o;
}

}  // namespace vrlcfg
