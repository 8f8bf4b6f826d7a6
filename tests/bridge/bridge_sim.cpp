// The bridge board in a simulated ATmega328P: the firmware's ELF runs in
// simavr, its UART joined to a pseudo-terminal of this program's own (the
// board's USB-serial port), its PS/2 pins to a device at the bit level that
// speaks the simulated unit's protocol, with a device's timing and
// acknowledge bits. The hosted programs use the pty as they would the board.
//
//   bridge_sim --firmware ELF [--vcd FILE] [--eeprom FILE] [--report FILE]
//              [--frames FILE] [--mute] [--bad-parity N]...
//
// Prints "pty PATH" on standard output once the board runs. Standard input
// takes "press N" and "release N" (the unit's buttons); at its end, or at
// SIGTERM, the run ends and the report (key=value lines) is written.
//   --vcd FILE      the clock and data lines as a VCD trace (PulseView opens it)
//   --frames FILE   the device's frames, a line each, as it saw and sent them
//   --mute          the device never clocks: no byte goes either way
//   --bad-parity N  the device's Nth frame (1 first) goes out with its parity wrong
// The simulation is paced to wall time, as the board runs: the programs on
// the pty meet the firmware's times as they are.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <simavr/avr_ioport.h>
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_irq.h>
#include <simavr/sim_time.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "line/line_timing.h"
#include "tests/bridge/ps2_device.h"
#include "unit/simulated_unit.h"

namespace {

volatile sig_atomic_t stopRequested = 0;
void OnStop(int) { stopRequested = 1; }

constexpr uint32_t kCpuHz = 16000000;
constexpr int kClockPin = 2, kDataPin = 3;  // PD2, PD3
constexpr uint32_t kSerialByteUs = 260;     // 10 bits at 38400 bit/s
constexpr size_t kChipBuffer = 4096;        // what the USB-serial side holds for an unread port

uint64_t WallNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
}

struct Board {
  avr_t* avr = nullptr;
  avr_irq_t* clockPin = nullptr;
  avr_irq_t* dataPin = nullptr;
  avr_irq_t* uartIn = nullptr;
  uint8_t ddr = 0, port = 0;
  bool uartXoff = false;
  int master = -1, slave = -1;
  std::deque<uint8_t> toBoard, fromBoard;
  uint64_t serialIn = 0, serialOut = 0, chipLost = 0;
  bridge_test::Ps2Device device;
  std::FILE* vcd = nullptr;
  bool lastClock = true, lastData = true;
  uint64_t wallStart = 0;
  std::string input;  // standard input's partial line
  bool inputEnded = false;
  std::string eeprom;
  unit::SimulatedUnit* unit = nullptr;

  uint64_t NowNs() const { return avr->cycle * 125 / 2; }  // 62.5 ns a cycle at 16 MHz
  bool HostLow(int pin) const { return (ddr >> pin & 1) && !(port >> pin & 1); }

  // Each line is the AND of its two ends: low when either drives it low.
  void Settle() {
    bool clock = !HostLow(kClockPin) && !device.ClockLow();
    bool data = !HostLow(kDataPin) && !device.DataLow();
    device.SeeLines(clock, data, NowNs(), HostLow(kClockPin), HostLow(kDataPin));
    if (clock != lastClock || data != lastData) {
      if (vcd) {
        std::fprintf(vcd, "#%llu\n", static_cast<unsigned long long>(NowNs()));
        if (clock != lastClock) std::fprintf(vcd, "%c!\n", clock ? '1' : '0');
        if (data != lastData) std::fprintf(vcd, "%c\"\n", data ? '1' : '0');
      }
      lastClock = clock;
      lastData = data;
    }
    avr_raise_irq(clockPin, clock);
    avr_raise_irq(dataPin, data);
  }
};

Board board;

void OnDdr(avr_irq_t*, uint32_t value, void*) {
  board.ddr = static_cast<uint8_t>(value);
  board.Settle();
}
void OnPort(avr_irq_t*, uint32_t value, void*) {
  board.port = static_cast<uint8_t>(value);
  board.Settle();
}
void OnUartOut(avr_irq_t*, uint32_t value, void*) {
  ++board.serialOut;
  if (board.fromBoard.size() >= kChipBuffer) {
    ++board.chipLost;
  } else {
    board.fromBoard.push_back(static_cast<uint8_t>(value));
  }
}
void OnXon(avr_irq_t*, uint32_t, void*) { board.uartXoff = false; }
void OnXoff(avr_irq_t*, uint32_t, void*) { board.uartXoff = true; }

// The device's next step, when it asked for one.
avr_cycle_count_t DeviceStep(avr_t* avr, avr_cycle_count_t, void*) {
  uint64_t next = board.device.Step(board.NowNs());
  board.Settle();
  if (next == UINT64_MAX) return 0;
  uint64_t now = board.NowNs();
  return avr->cycle + std::max<avr_cycle_count_t>(1, (next > now ? next - now : 0) * 2 / 125);
}

void Command(const std::string& line) {
  int button = 0;
  if (std::sscanf(line.c_str(), "press %d", &button) == 1)
    board.unit->Press(button, board.NowNs() + line::WireByteTime);
  if (std::sscanf(line.c_str(), "release %d", &button) == 1)
    board.unit->Release(button, board.NowNs() + line::WireByteTime);
}

// The serial side and standard input, every serial byte time; the pace.
avr_cycle_count_t SerialStep(avr_t* avr, avr_cycle_count_t when, void*) {
  uint8_t buf[256];
  if (board.toBoard.size() < 64) {
    ssize_t n = read(board.master, buf, sizeof buf);
    for (ssize_t i = 0; i < n; ++i) board.toBoard.push_back(buf[i]);
  }
  // One byte a serial byte time, as the wire from the USB chip carries it.
  if (!board.toBoard.empty() && !board.uartXoff) {
    ++board.serialIn;
    avr_raise_irq(board.uartIn, board.toBoard.front());
    board.toBoard.pop_front();
  }
  while (!board.fromBoard.empty()) {
    size_t n = std::min(board.fromBoard.size(), sizeof buf);
    std::copy(board.fromBoard.begin(), board.fromBoard.begin() + static_cast<long>(n), buf);
    ssize_t w = write(board.master, buf, n);
    if (w <= 0) break;  // the pty is full: the port is not read
    board.fromBoard.erase(board.fromBoard.begin(), board.fromBoard.begin() + w);
  }
  if (!board.inputEnded) {
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) {
        board.inputEnded = true;
      } else {
        board.input.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        size_t end;
        while ((end = board.input.find('\n')) != std::string::npos) {
          Command(board.input.substr(0, end));
          board.input.erase(0, end + 1);
        }
      }
    }
  }
  // Wall time paces the run: the simulation never runs ahead of it.
  uint64_t sim = board.NowNs(), wall = WallNs() - board.wallStart;
  if (sim > wall + 1000000) {
    timespec t{0, static_cast<long>(sim - wall)};
    nanosleep(&t, nullptr);
  }
  return when + avr_usec_to_cycles(avr, kSerialByteUs);
}

void NoSleep(avr_t*, avr_cycle_count_t) {}

int OpenPty(std::string& name) {
  int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) return -1;
  name = ptsname(m);
  termios t;
  tcgetattr(m, &t);
  cfmakeraw(&t);
  tcsetattr(m, TCSANOW, &t);
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::string firmware, vcdPath, reportPath, eepromPath, framesPath;
  bool mute = false;
  std::set<uint64_t> badParity;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "bridge_sim: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--firmware") {
      firmware = value();
    } else if (a == "--vcd") {
      vcdPath = value();
    } else if (a == "--report") {
      reportPath = value();
    } else if (a == "--frames") {
      framesPath = value();
    } else if (a == "--eeprom") {
      eepromPath = value();
    } else if (a == "--mute") {
      mute = true;
    } else if (a == "--bad-parity") {
      badParity.insert(std::strtoull(value().c_str(), nullptr, 10));
    } else {
      std::fprintf(stderr, "bridge_sim: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (firmware.empty()) {
    std::fprintf(stderr, "bridge_sim: --firmware ELF is needed\n");
    return 2;
  }
  signal(SIGTERM, OnStop);
  signal(SIGINT, OnStop);
  signal(SIGPIPE, SIG_IGN);

  // simavr's loader talks on standard output, which carries only the pty's name.
  std::fflush(stdout);
  const int out = dup(1);
  dup2(2, 1);
  elf_firmware_t f{};
  if (elf_read_firmware(firmware.c_str(), &f) != 0) {
    std::fprintf(stderr, "bridge_sim: cannot read %s\n", firmware.c_str());
    return 1;
  }
  avr_t* avr = avr_make_mcu_by_name("atmega328p");
  if (!avr) return 1;
  avr_init(avr);
  avr->frequency = kCpuHz;
  avr->sleep = NoSleep;
  avr->log = LOG_ERROR;
  avr_load_firmware(avr, &f);
  board.avr = avr;
  std::fflush(stdout);
  dup2(out, 1);
  close(out);

  unit::SimulatedUnit unit;
  if (!eepromPath.empty()) unit.KeepIn(eepromPath);
  board.unit = &unit;
  board.device.Attach(&unit, mute, badParity);

  uint32_t flags = 0;
  avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
  flags &= ~static_cast<uint32_t>(AVR_UART_FLAG_POLL_SLEEP | AVR_UART_FLAG_STDIO);
  avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
  board.uartIn = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), OnUartOut, nullptr);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON), OnXon, nullptr);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF), OnXoff, nullptr);
  board.clockPin = avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('D'), kClockPin);
  board.dataPin = avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('D'), kDataPin);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('D'), IOPORT_IRQ_DIRECTION_ALL), OnDdr, nullptr);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('D'), IOPORT_IRQ_REG_PORT), OnPort, nullptr);

  std::string ptyName;
  board.master = OpenPty(ptyName);
  if (board.master < 0) {
    std::perror("bridge_sim: pty");
    return 1;
  }
  // Kept open, so the master reads EAGAIN (not EIO) while no program has the port.
  board.slave = open(ptyName.c_str(), O_RDWR | O_NOCTTY);
  if (!vcdPath.empty()) {
    board.vcd = std::fopen(vcdPath.c_str(), "w");
    if (board.vcd) {
      std::fprintf(board.vcd,
                   "$timescale 1ns $end\n$scope module bridge $end\n$var wire 1 ! clk $end\n"
                   "$var wire 1 \" data $end\n$upscope $end\n$enddefinitions $end\n#0\n1!\n1\"\n");
    }
  }
  // Both lines start high: the pull-ups hold them while nobody drives them.
  board.Settle();
  avr_raise_irq(board.clockPin, 1);
  avr_raise_irq(board.dataPin, 1);
  avr_cycle_timer_register(avr, 16, DeviceStep, nullptr);
  avr_cycle_timer_register_usec(avr, kSerialByteUs, SerialStep, nullptr);
  board.wallStart = WallNs();
  std::printf("pty %s\n", ptyName.c_str());
  std::fflush(stdout);

  int state = cpu_Running;
  while (!stopRequested && !board.inputEnded && state != cpu_Done && state != cpu_Crashed) state = avr_run(avr);

  const double simS = static_cast<double>(board.NowNs()) / 1e9;
  const double wallS = static_cast<double>(WallNs() - board.wallStart) / 1e9;
  if (board.vcd) {
    // A last time stamp, so that a reader keeps the last change before it.
    std::fprintf(board.vcd, "#%llu\n", static_cast<unsigned long long>(board.NowNs() + 1000));
    std::fclose(board.vcd);
  }
  std::string report;
  auto put = [&](const char* key, double v) { report += std::string(key) + "=" + std::to_string(v) + "\n"; };
  put("crashed", state == cpu_Crashed);
  put("sim_seconds", simS);
  put("wall_seconds", wallS);
  put("serial_in", static_cast<double>(board.serialIn));
  put("serial_out", static_cast<double>(board.serialOut));
  put("chip_lost", static_cast<double>(board.chipLost));
  board.device.Report(put);
  if (!reportPath.empty()) {
    std::FILE* r = std::fopen(reportPath.c_str(), "w");
    if (r) {
      std::fputs(report.c_str(), r);
      std::fclose(r);
    }
  } else {
    std::fputs(report.c_str(), stderr);
  }
  if (!framesPath.empty()) {
    if (std::FILE* r = std::fopen(framesPath.c_str(), "w")) {
      for (const std::string& frame : board.device.Frames()) std::fprintf(r, "%s\n", frame.c_str());
      std::fclose(r);
    }
  }
  return state == cpu_Crashed ? 1 : 0;
}
