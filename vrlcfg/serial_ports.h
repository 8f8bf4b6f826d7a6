// The machine's USB serial ports, one of which a bridge board is (a PS/2
// host on a USB-serial chip, README "The bridge"): vrlcfg line list names
// them with what they are and the VORREL_LINE that uses one.
//
// A tty is /sys/class/tty/NAME; its device link leads to the hardware. A
// USB one sits below the USB interface whose driver serves it (ch341,
// cp210x, ftdi_sio, pl2303 for a ttyUSB; cdc_acm for a ttyACM, the
// interface itself), and that below the USB device with its idVendor and
// idProduct. A tty with no device link is the kernel's own (tty0, console);
// one with no USB device above it (ttyS0) cannot be a bridge.
#pragma once

#include <string>
#include <vector>

#include "vrlcfg/serio_ports.h"

namespace vrlcfg {

struct SerialPort {
  std::string name;         // ttyUSB0
  std::string usbId;        // 1a86:7523
  std::string driver;       // ch341; empty with none
  std::string description;  // CH340 USB-serial chip
  std::string device;       // /dev/ttyUSB0
};

// The USB serial ports, in the kernel's order.
std::vector<SerialPort> SerialPortsList(const SerioRoots& roots = {});
SerioOutcome SerialList(const SerioRoots& roots = {});
// vrlcfg line list: the PS/2 ports, then the serial ports.
SerioOutcome LineList(const SerioRoots& roots = {});

}  // namespace vrlcfg
