// vrlcfg line list's serial ports on a sysfs tree of the test's own, laid
// out as the kernel lays out a USB-serial chip's ttyUSB, a board's own
// ttyACM, a PC's ttyS and the kernel's own ttys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "vrlcfg/serial_ports.h"

namespace {

namespace fs = std::filesystem;
using vrlcfg::SerioRoots;

void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text << "\n"; }

// A link as the kernel makes them, relative to the folder it is in.
void Link(const fs::path& target, const fs::path& link) {
  fs::create_directories(target);
  fs::create_directories(link.parent_path());
  fs::create_directory_symlink(fs::relative(target, link.parent_path()), link);
}

struct FakeSysfs {
  testsupport::TempDir dir{"serial_ports_"};
  SerioRoots roots{dir / "sys", dir / "dev"};
  fs::path sys{roots.sys};
  int nextUsb = 2;

  FakeSysfs() { fs::create_directories(sys / "class/tty"); }

  // The tty's own folder below its device, and class/tty/NAME leading to it.
  void Tty(const fs::path& device, const std::string& name) {
    const fs::path tty = device / "tty" / name;
    fs::create_directories(tty);
    Write(tty / "dev", "188:0");
    Link(device, tty / "device");
    Link(tty, sys / "class/tty" / name);
  }
  // A USB device on the PC's controller with its interface 0 and its driver.
  fs::path Usb(const std::string& vendor, const std::string& product, const std::string& name,
               const std::string& driver) {
    const fs::path usb = sys / "devices/pci0000:00/0000:00:14.0/usb1" / ("1-" + std::to_string(nextUsb++));
    fs::create_directories(usb);
    Write(usb / "idVendor", vendor);
    Write(usb / "idProduct", product);
    if (!name.empty()) Write(usb / "product", name);
    const fs::path interface = usb / (usb.filename().string() + ":1.0");
    fs::create_directories(interface);
    Write(interface / "bInterfaceNumber", "00");
    Link(sys / "bus/usb/drivers" / driver, interface / "driver");
    return interface;
  }
  // A chip the usb-serial core serves: its port below the interface.
  void UsbSerial(const std::string& tty, const std::string& vendor, const std::string& product,
                 const std::string& driver, const std::string& name = "") {
    const fs::path port = Usb(vendor, product, name, driver) / tty;
    Link(sys / "bus/usb-serial/drivers" / (driver + "-uart"), port / "driver");
    Tty(port, tty);
  }
  // A board's own USB, a modem-class device: the tty right below the interface.
  void Acm(const std::string& tty, const std::string& vendor, const std::string& product, const std::string& name) {
    Tty(Usb(vendor, product, name, "cdc_acm"), tty);
  }
  // A PC's own serial port, and the kernel's own ttys (no device link).
  void Uart(const std::string& tty) {
    const fs::path device = sys / "devices/pnp0/00:00" / ("00:00:" + tty.substr(4));
    Link(sys / "bus/serial-base/drivers/port", device / "driver");
    Tty(device, tty);
  }
  void Virtual(const std::string& tty) {
    const fs::path own = sys / "devices/virtual/tty" / tty;
    fs::create_directories(own);
    Link(own, sys / "class/tty" / tty);
  }
  std::string Dev(const std::string& tty) const { return roots.dev + "/" + tty; }
};

TEST(SerialPorts, TheListNamesTheUsbSerialPortsAndTheirLine) {
  FakeSysfs m;
  m.Virtual("tty0");
  m.Virtual("console");
  m.Uart("ttyS0");
  m.UsbSerial("ttyUSB0", "1a86", "7523", "ch341", "USB Serial");
  m.Acm("ttyACM0", "2341", "0043", "Arduino Uno");
  m.UsbSerial("ttyUSB10", "0403", "6001", "ftdi_sio");
  m.UsbSerial("ttyUSB1", "10c4", "ea61", "cp210x");  // ids the table does not know: by the driver
  m.Acm("ttyACM1", "1234", "5678", "");              // nothing known but that it is USB serial
  EXPECT_EQ(vrlcfg::SerialList(m.roots).out,
            "SERIAL PORT  DESCRIPTION                              DRIVER    LINE\n"
            "ttyACM0      Arduino Uno (2341:0043)                  cdc_acm   VORREL_LINE=" +
                m.Dev("ttyACM0") +
                "\n"
                "ttyACM1      USB serial (CDC ACM) (1234:5678)         cdc_acm   VORREL_LINE=" +
                m.Dev("ttyACM1") +
                "\n"
                "ttyUSB0      CH340 USB-serial chip (1a86:7523)        ch341     VORREL_LINE=" +
                m.Dev("ttyUSB0") +
                "\n"
                "ttyUSB1      CP210x USB-serial chip (10c4:ea61)       cp210x    VORREL_LINE=" +
                m.Dev("ttyUSB1") +
                "\n"
                "ttyUSB10     FTDI FT232R USB-serial chip (0403:6001)  ftdi_sio  VORREL_LINE=" +
                m.Dev("ttyUSB10") +
                "\n"
                "the one with the bridge's firmware is the unit's line: VORREL_LINE=PORT for the programs, vrlcfg "
                "program --line PORT (its port from the list)\n");
}

TEST(SerialPorts, OnePortOrNoneIsSaidInASentence) {
  struct Case {
    const char* what;
    void (*make)(FakeSysfs&);
    std::string out;  // DEV and SYS: the tree's folders
  } cases[] = {
      {"a Nano's CH340", [](FakeSysfs& m) { m.UsbSerial("ttyUSB0", "1a86", "7523", "ch341"); },
       "SERIAL PORT  DESCRIPTION                        DRIVER  LINE\n"
       "ttyUSB0      CH340 USB-serial chip (1a86:7523)  ch341   VORREL_LINE=DEV/ttyUSB0\n"
       "with the bridge's firmware on that board, it is the unit's line: VORREL_LINE=DEV/ttyUSB0 for the "
       "programs, vrlcfg program --line DEV/ttyUSB0\n"},
      {"an Uno without its name", [](FakeSysfs& m) { m.Acm("ttyACM0", "2341", "0001", ""); },
       "SERIAL PORT  DESCRIPTION                DRIVER   LINE\n"
       "ttyACM0      Arduino board (2341:0001)  cdc_acm  VORREL_LINE=DEV/ttyACM0\n"
       "with the bridge's firmware on that board, it is the unit's line: VORREL_LINE=DEV/ttyACM0 for the "
       "programs, vrlcfg program --line DEV/ttyACM0\n"},
      {"a PC's own serial ports only",
       [](FakeSysfs& m) {
         m.Uart("ttyS0");
         m.Uart("ttyS1");
         m.Virtual("tty1");
       },
       "no USB serial port, which a bridge board is (SYS/class/tty lists none); plugged in, a board shows up as "
       "DEV/ttyUSB0 or DEV/ttyACM0\n"},
      {"no ttys at all", [](FakeSysfs&) {},
       "no USB serial port, which a bridge board is (SYS/class/tty lists none); plugged in, a board shows up as "
       "DEV/ttyUSB0 or DEV/ttyACM0\n"},
  };
  for (const Case& c : cases) {
    FakeSysfs m;
    c.make(m);
    std::string want = c.out;
    for (const auto& [word, path] : {std::pair<std::string, std::string>{"DEV", m.roots.dev}, {"SYS", m.roots.sys}}) {
      for (size_t at; (at = want.find(word)) != std::string::npos;) want.replace(at, word.size(), path);
    }
    EXPECT_EQ(vrlcfg::SerialList(m.roots).out, want) << c.what;
  }
}

// The list reads only regular files under its root: a FIFO where an
// attribute should be (no writer ever comes) is no name, not a hang.
TEST(SerialPorts, AnAttributeThatIsNoFileIsReadAsEmpty) {
  FakeSysfs m;
  m.UsbSerial("ttyUSB0", "1234", "5678", "ch341");
  const fs::path usb = m.sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2";
  ASSERT_EQ(mkfifo((usb / "product").c_str(), 0600), 0);
  const std::string out = vrlcfg::SerialList(m.roots).out;
  EXPECT_NE(out.find("ttyUSB0      CH34x USB-serial chip (1234:5678)"), std::string::npos) << out;
}

TEST(SerialPorts, LineListShowsThePs2PortsThenTheSerialPorts) {
  FakeSysfs m;
  fs::create_directories(m.sys / "bus/serio/devices");
  m.UsbSerial("ttyUSB0", "1a86", "7523", "ch341");
  const vrlcfg::SerioOutcome o = vrlcfg::LineList(m.roots);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, vrlcfg::SerioList(m.roots).out + "\n" + vrlcfg::SerialList(m.roots).out);
  EXPECT_EQ(o.out.rfind("no PS/2 port on this machine", 0), 0u) << o.out;
}

}  // namespace
