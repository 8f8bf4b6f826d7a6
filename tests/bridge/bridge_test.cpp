// The bridge firmware end to end in the simulated board (bridge_sim): bytes
// written to its pty reach the simulated unit through the firmware and PS/2
// frames, the unit's answers come back the same way; the hosted programs
// program the unit through it; and what the firmware drops (a frame with a
// bad parity, a byte the device never clocks in) is dropped, never made up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "line/line_timing.h"
#include "tests/bridge/ps2_trace.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "unit/eeprom.h"
#include "unit/simulated_unit.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::ChildInput;
using testsupport::ChildOptions;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  return s;
}

// The simulated board and the test's own end of its serial port.
class Board {
 public:
  Board(const TempDir& dir, std::vector<std::string> extra = {}) : dir_(dir) {
    ChildOptions o;
    o.program = BRIDGE_SIM_PATH;
    o.args = {"--firmware",        BRIDGE_FIRMWARE, "--report",        dir / "report.txt", "--eeprom",
              dir / "unit.eeprom", "--vcd",         dir / "lines.vcd", "--frames",         dir / "frames.txt"};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    o.input = ChildInput::Pipe;
    child_ = std::make_unique<Child>(o);
    if (!child_->WaitOutput("\n", 10s)) return;
    const std::string& out = child_->Output();
    if (out.rfind("pty ", 0) == 0) pty_ = out.substr(4, out.find('\n') - 4);
  }
  ~Board() {
    if (fd_ >= 0) close(fd_);
  }
  const std::string& Pty() const { return pty_; }

  // The test's end of the port, raw as the hosted line sets it.
  int Port() {
    if (fd_ < 0) {
      fd_ = open(pty_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      termios t;
      tcgetattr(fd_, &t);
      cfmakeraw(&t);
      tcsetattr(fd_, TCSANOW, &t);
    }
    return fd_;
  }
  void Send(const Bytes& b) { ASSERT_EQ(write(Port(), b.data(), b.size()), static_cast<ssize_t>(b.size())); }
  // Reads until count bytes came or the time is up, then for quiet more, so
  // that a byte too many is seen.
  Bytes Read(size_t count, std::chrono::milliseconds limit = 2000ms, std::chrono::milliseconds quiet = 150ms) {
    Bytes got;
    auto end = std::chrono::steady_clock::now() + limit;
    bool quietDone = false;
    while (!quietDone) {
      if (got.size() >= count) {
        end = std::min(end, std::chrono::steady_clock::now() + quiet);
        quietDone = true;
      }
      for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{Port(), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        uint8_t buf[256];
        ssize_t n = read(Port(), buf, sizeof buf);
        if (n > 0) got.insert(got.end(), buf, buf + n);
        if (got.size() >= count && !quietDone) break;
      }
      if (std::chrono::steady_clock::now() >= end) break;
    }
    return got;
  }
  void Command(const std::string& line) { ASSERT_TRUE(child_->Write(line + "\n")); }

  // Ends the run: its report, key to value.
  std::map<std::string, double> End() {
    child_->CloseInput();
    EXPECT_EQ(child_->Wait(10s), 0) << child_->Error();
    std::map<std::string, double> r;
    std::ifstream in(dir_ / "report.txt");
    std::string line;
    while (std::getline(in, line)) {
      size_t eq = line.find('=');
      if (eq != std::string::npos) r[line.substr(0, eq)] = std::stod(line.substr(eq + 1));
    }
    return r;
  }

 private:
  const TempDir& dir_;
  std::unique_ptr<Child> child_;
  std::string pty_;
  int fd_ = -1;
};

void ExpectUnitHolds(const std::string& eeprom, const std::vector<int>& keys, int bounce) {
  unit::UnitSettings settings{};
  std::string error;
  ASSERT_EQ(unit::EepromLoad(eeprom, settings, error), unit::EepromLoadResult::Loaded) << error;
  EXPECT_EQ(settings.keyBounce, bounce);
  for (int b = 1; b <= 64; ++b) EXPECT_EQ(settings.keys[b - 1], keys[b - 1]) << "button " << b;
}

// The run's trace, decoded by our decoder, against what the device model
// saw and sent: every frame both ways, in order, and the requests to send.
bridge_test::Ps2Decoded ExpectTraceShowsTheDevicesFrames(const TempDir& dir, std::map<std::string, double>& report) {
  std::vector<bridge_test::LineChange> changes;
  std::string error;
  EXPECT_TRUE(bridge_test::ReadVcd(dir / "lines.vcd", "clk", "data", changes, error)) << error;
  const bridge_test::Ps2Decoded d = bridge_test::DecodePs2(changes);
  std::string decoded, device;
  for (const bridge_test::Ps2Frame& f : d.frames) decoded += f.Text() + "\n";
  std::ifstream in(dir / "frames.txt");
  for (std::string line; std::getline(in, line);) device += line + "\n";
  EXPECT_EQ(decoded, device) << "the trace's frames, then the device's";
  EXPECT_EQ(d.requests, report["host_requests"]);
  return d;
}

// What the simulated unit itself answers to bytes sent one at a time, each
// after the answer to the one before: the bridge must pass exactly this.
Bytes UnitAnswers(const Bytes& sent) {
  unit::SimulatedUnit u;
  Bytes got;
  uint64_t now = 0;
  for (uint8_t b : sent) {
    u.Send(b, now);
    for (uint64_t until = now + 30 * line::Millisecond; now < until; now += line::Microsecond * 100) {
      uint8_t x;
      while (u.Receive(now, x)) got.push_back(x);
    }
  }
  return got;
}

TEST(Bridge, PassesExchangesByteForByte) {
  TempDir dir("bridge");
  Board board(dir);
  ASSERT_FALSE(board.Pty().empty());
  const struct {
    const char* what;
    Bytes sent;
  } cases[] = {
      {"echo", {0xEE}},
      {"reset: acknowledge and self-test", {0xFF}},
      {"key bounce command, its value", {0xC2, 0x21}},
      {"set LEDs and their byte", {0xED, 0x02}},
  };
  for (const auto& c : cases) {
    const Bytes want = UnitAnswers(c.sent);
    ASSERT_FALSE(want.empty()) << c.what;
    Bytes got;
    for (uint8_t b : c.sent) {
      board.Send({b});
      Bytes part = board.Read(1, 1000ms, 20ms);
      got.insert(got.end(), part.begin(), part.end());
    }
    Bytes rest = board.Read(want.size() - std::min(want.size(), got.size()), 500ms);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(Hex(got), Hex(want)) << c.what;
  }
  auto r = board.End();
  ExpectTraceShowsTheDevicesFrames(dir, r);
  EXPECT_EQ(r["crashed"], 0);
  EXPECT_EQ(r["device_frames_refused"], 0);
  EXPECT_EQ(r["device_frames_given_up"], 0);
  unit::UnitSettings settings{};
  std::string error;
  ASSERT_EQ(unit::EepromLoad(dir / "unit.eeprom", settings, error), unit::EepromLoadResult::Loaded) << error;
  EXPECT_EQ(settings.keyBounce, 0x21);
}

std::string CfgText(const std::vector<int>& buttons, int bounce) {
  std::string s;
  for (int k : buttons) s += std::to_string(k) + "\r\n";
  return s + std::to_string(bounce) + "\r\n";
}

std::vector<int> Sample() {
  std::vector<int> keys;
  for (int b = 1; b <= 64; ++b) keys.push_back((b * 7) % 120 + 1);
  keys[20] = 0;
  return keys;
}

TEST(Bridge, VrlcfgProgramsTheUnitThroughTheFirmware) {
  TempDir dir("bridge");
  std::ofstream(dir / "VRLGUI.CFG", std::ios::binary) << CfgText(Sample(), 27);
  Board board(dir);
  ASSERT_FALSE(board.Pty().empty());
  ChildOptions o;
  o.program = VRLCFG_PATH;
  o.args = {"program", "--line", board.Pty()};
  o.dir = dir.Path();
  Child cfg(o);
  ASSERT_EQ(cfg.Wait(20s), 0) << cfg.Error();
  EXPECT_NE(cfg.Output().find("programmed: key bounce 27 ms, 64 keys\n"), std::string::npos) << cfg.Output();
  const double programMs = cfg.WallMs();
  auto r = board.End();
  ExpectTraceShowsTheDevicesFrames(dir, r);
  ExpectUnitHolds(dir / "unit.eeprom", Sample(), 27);
  EXPECT_EQ(r["device_frames_taken"], 68);
  EXPECT_EQ(r["device_frames_sent"], 68);
  // The figure for the note: the run through the board against its bytes' wire time.
  std::printf(
      "programming through the bridge: %.0f ms of wall time (vrlcfg's whole run); 136 frames on the wire: "
      "%.1f ms\n",
      programMs, 136 * static_cast<double>(line::WireByteTime) / 1e6);
}

TEST(Bridge, VrlscrExchangesPass) {
  TempDir dir("bridge");
  std::ofstream(dir / "VRLGUI.CFG", std::ios::binary) << CfgText(Sample(), 41);
  {
    ChildOptions o;
    o.program = VRLCFG_PATH;
    o.args = {"script", "PROG.SCR"};
    o.dir = dir.Path();
    Child cfg(o);
    ASSERT_EQ(cfg.Wait(10s), 0) << cfg.Error();
  }
  Board board(dir);
  ASSERT_FALSE(board.Pty().empty());
  ChildOptions o;
  o.program = VRLSCR_PATH;
  o.args = {"/S", "PROG.SCR"};
  o.dir = dir.Path();
  o.env = {"VORREL_LINE=" + board.Pty()};
  Child vrlscr(o);
  EXPECT_EQ(vrlscr.Wait(20s), 0) << vrlscr.Output();
  auto r = board.End();
  ExpectTraceShowsTheDevicesFrames(dir, r);
  ExpectUnitHolds(dir / "unit.eeprom", Sample(), 41);
}

TEST(Bridge, FrameWithBadParityIsDroppedNotMadeUp) {
  TempDir dir("bridge");
  // The device's first and third frames go out with their parity wrong.
  Board board(dir, {"--bad-parity", "1", "--bad-parity", "3"});
  ASSERT_FALSE(board.Pty().empty());
  board.Send({0xEE});
  EXPECT_EQ(Hex(board.Read(1, 400ms)), "") << "frame 1, the echo, is dropped";
  board.Send({0xFF});
  EXPECT_EQ(Hex(board.Read(1, 1000ms, 300ms)), "FA ") << "frame 3, the self-test's AA, is dropped";
  board.Send({0xEE});
  EXPECT_EQ(Hex(board.Read(1)), "EE ") << "the line goes on";
  auto r = board.End();
  const bridge_test::Ps2Decoded d = ExpectTraceShowsTheDevicesFrames(dir, r);
  EXPECT_EQ(std::count_if(d.frames.begin(), d.frames.end(),
                          [](const bridge_test::Ps2Frame& f) { return !f.toDevice && !f.parityOk; }),
            2);
  EXPECT_EQ(r["device_bad_parity_sent"], 2);
  EXPECT_EQ(r["device_frames_sent"], 4);
}

TEST(Bridge, DeviceThatNeverClocksGetsNothingAndGivesNothing) {
  TempDir dir("bridge");
  Board board(dir, {"--mute"});
  ASSERT_FALSE(board.Pty().empty());
  board.Send({0xEE, 0xC2, 0x05});
  EXPECT_EQ(Hex(board.Read(1, 800ms)), "");
  auto r = board.End();
  const bridge_test::Ps2Decoded d = ExpectTraceShowsTheDevicesFrames(dir, r);
  EXPECT_EQ(d.requestsGivenUp, 3) << "in the trace: three requests, none clocked";
  EXPECT_TRUE(d.frames.empty());
  EXPECT_EQ(r["host_requests"], 3) << "each byte is asked for once, then dropped";
  // Each request is given up after the device's 15 ms, and not much later.
  EXPECT_GE(r["host_data_held_max_us"], 15000);
  EXPECT_LT(r["host_data_held_max_us"], 16000);
  EXPECT_EQ(r["serial_out"], 0);
}

// The buttons' make and break codes, as the simulated unit sends them.
Bytes UnitButtons(const std::vector<int>& buttons) {
  unit::SimulatedUnit u;
  Bytes got;
  uint64_t now = 0;
  auto run = [&](uint64_t ms) {
    for (uint64_t until = now + ms * line::Millisecond; now < until; now += 100 * line::Microsecond) {
      uint8_t x;
      while (u.Receive(now, x)) got.push_back(x);
    }
  };
  for (int b : buttons) {
    u.Press(b, now);
    run(100);
    u.Release(b, now);
    run(100);
  }
  return got;
}

TEST(Bridge, SerialSideThatStopsReadingLosesNothing) {
  TempDir dir("bridge");
  Board board(dir);
  ASSERT_FALSE(board.Pty().empty());
  board.Port();
  const std::vector<int> buttons = {1, 5, 17, 64, 3};
  // The port is not read for the second or so this takes.
  for (int b : buttons) {
    board.Command("press " + std::to_string(b));
    std::this_thread::sleep_for(100ms);
    board.Command("release " + std::to_string(b));
    std::this_thread::sleep_for(100ms);
  }
  const Bytes want = UnitButtons(buttons);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(Hex(board.Read(want.size())), Hex(want));
  auto r = board.End();
  ExpectTraceShowsTheDevicesFrames(dir, r);
  EXPECT_EQ(r["chip_lost"], 0);
}

// Exchanges both ways and the buttons' codes: the trace decodes to what the
// device saw and sent, and its timing is a PS/2 host's.
TEST(BridgeTrace, DecodesToTheFramesBothWaysWithAHostsTiming) {
  TempDir dir("bridge");
  Board board(dir);
  ASSERT_FALSE(board.Pty().empty());
  const Bytes sent = {0xEE, 0xFF, 0xC2, 0x21, 0xED, 0x02};
  for (uint8_t b : sent) {
    board.Send({b});
    board.Read(1, 1000ms, 20ms);
  }
  for (int b : {9, 64}) {
    board.Command("press " + std::to_string(b));
    std::this_thread::sleep_for(60ms);
    board.Command("release " + std::to_string(b));
    std::this_thread::sleep_for(60ms);
  }
  board.Read(4, 1000ms);
  auto r = board.End();
  const bridge_test::Ps2Decoded d = ExpectTraceShowsTheDevicesFrames(dir, r);
  Bytes toDevice, fromDevice;
  for (const bridge_test::Ps2Frame& f : d.frames) {
    if (!f.cut) (f.toDevice ? toDevice : fromDevice).push_back(f.byte);  // a cut frame is sent again
  }
  EXPECT_EQ(Hex(toDevice), Hex(sent));
  EXPECT_EQ(Hex(fromDevice), Hex(UnitAnswers({0xEE, 0xFF, 0xC2, 0x21, 0xED, 0x02})) + Hex(UnitButtons({9, 64})));
  EXPECT_EQ(d.requestsGivenUp, 0);

  const bridge_test::Ps2Timing& t = d.timing;
  const auto us = [](uint64_t ns) { return static_cast<double>(ns) / 1000; };
  // 10-16.7 kHz; the host's data settled while the clock is low, before the
  // device reads it at the rising edge; a request to send held 100 us.
  EXPECT_GE(t.periodMin, 60000u);
  EXPECT_LE(t.periodMax, 100000u);
  EXPECT_LT(t.hostLateMax, t.periodMin / 2);
  EXPECT_GE(t.holdMin, 100000u);
  // The device model measured the same on the wire.
  EXPECT_NEAR(us(t.periodMin), r["clock_period_min_us"], 0.1);
  EXPECT_NEAR(us(t.periodMax), r["clock_period_max_us"], 0.1);
  EXPECT_NEAR(us(t.hostLateMax), r["host_data_late_max_us"], 0.1);
  std::printf(
      "from the trace: clock period %.3f-%.3f us (%.2f-%.2f kHz); host data change at most %.3f us after a "
      "falling edge; clock held %.3f-%.3f us before a request to send's data goes low; %zu frames, %d requests\n",
      us(t.periodMin), us(t.periodMax), 1e3 / us(t.periodMax), 1e3 / us(t.periodMin), us(t.hostLateMax), us(t.holdMin),
      us(t.holdMax), d.frames.size(), d.requests);
}

// sigrok's ps2 decoder opens the trace and reads each frame from the device
// as ours does. Each is given to it alone with the edge that follows it,
// which sigrok 0.5.3 takes as the frame's end (a later one ends at the
// frame's own last edge and ignores the next).
TEST(BridgeTrace, SigrokReadsTheFramesFromTheDevice) {
  if (system("command -v sigrok-cli >/dev/null 2>&1") != 0) GTEST_SKIP() << "sigrok-cli is not installed";
  TempDir dir("bridge");
  Board board(dir);
  ASSERT_FALSE(board.Pty().empty());
  board.Send({0xFF});
  board.Read(2, 1000ms, 20ms);
  for (int b : {9, 5, 17}) {
    board.Command("press " + std::to_string(b));
    std::this_thread::sleep_for(60ms);
    board.Command("release " + std::to_string(b));
    std::this_thread::sleep_for(60ms);
  }
  board.Read(6, 1000ms);
  board.Send({0xEE});  // its request's edge follows the last break code
  board.Read(1, 1000ms);
  auto r = board.End();
  const bridge_test::Ps2Decoded d = ExpectTraceShowsTheDevicesFrames(dir, r);
  std::vector<bridge_test::LineChange> changes;
  std::string error;
  ASSERT_TRUE(bridge_test::ReadVcd(dir / "lines.vcd", "clk", "data", changes, error)) << error;
  int checked = 0, fromDevice = 0;
  for (const bridge_test::Ps2Frame& f : d.frames) {
    if (f.toDevice || f.cut) continue;
    ++fromDevice;
    auto next = std::find_if(changes.begin(), changes.end(),
                             [&](const bridge_test::LineChange& c) { return c.ns > f.end && !c.clock; });
    if (next == changes.end()) continue;
    const std::string window = dir / ("frame" + std::to_string(checked) + ".vcd");
    bridge_test::WriteVcd(window, changes, f.start - 20000, next->ns + 20000);
    ChildOptions o;
    o.program = "sigrok-cli";
    // Samples of 100 ns, where the lines change 20 us apart at the closest.
    o.args = {"-I", "vcd:downsample=100",    "-i", window,
              "-P", "ps2:clk=clk:data=data", "-A", "ps2=word:parity-ok:parity-err"};
    Child sigrok(o);
    ASSERT_EQ(sigrok.Wait(10s), 0) << sigrok.Error();
    char want[64];
    std::snprintf(want, sizeof want, "ps2-1: Data: %02x\nps2-1: Parity OK\n", f.byte);
    EXPECT_EQ(sigrok.Output(), want) << "the frame at " << f.start << " ns";
    ++checked;
  }
  EXPECT_EQ(fromDevice, 9) << "FA AA, three makes and breaks, EE";
  EXPECT_EQ(checked, fromDevice - 1) << "all but the last, which no edge follows";
}

// VRLDBG on the bridge's port shows a button's make and break codes as the
// simulated unit sends them through the firmware, and ends at Escape.
TEST(Bridge, VrldbgShowsAButtonsMakeAndBreak) {
  TempDir dir("bridge");
  Board board(dir);
  ASSERT_FALSE(board.Pty().empty());
  ChildOptions o;
  o.program = VRLDBG_PATH;
  o.dir = dir.Path();
  o.env = {"VORREL_LINE=" + board.Pty()};
  o.input = ChildInput::Pipe;
  Child monitor(o);
  ASSERT_TRUE(monitor.WaitOutput("press Esc to Quit.", 10s)) << monitor.Output();
  // The monitor takes the line a little after its banner; until then the
  // codes go to the emulated PC's BIOS. Button 9 is R (key 20) until it shows.
  bool seen = false;
  for (int i = 0; i < 20 && !seen; ++i) {
    board.Command("press 9");
    std::this_thread::sleep_for(50ms);
    board.Command("release 9");
    seen = monitor.WaitOutput("- Break 20", 300ms);
  }
  ASSERT_TRUE(seen) << monitor.Output();
  board.Command("press 21");  // Escape
  std::this_thread::sleep_for(50ms);
  board.Command("release 21");
  EXPECT_EQ(monitor.Wait(5s), 0) << monitor.Output();
  const std::string& out = monitor.Output();
  const size_t make = out.find("# Scan  0x13 (19)\r\n+ Make  20\r\n");
  EXPECT_NE(make, std::string::npos) << out;
  EXPECT_NE(out.find("# Scan  0x93 (147)\r\n- Break 20\r\n", make), std::string::npos) << out;
  EXPECT_NE(out.find("# Scan  0x81 (129)\r\n- Break 110\r\n"), std::string::npos) << out;
  auto r = board.End();
  ExpectTraceShowsTheDevicesFrames(dir, r);
}

}  // namespace
