// The hosted programs on a real PS/2 port: a Linux guest in QEMU whose
// keyboard port is bound to serio_raw, with QEMU's own 8042 and keyboard at
// the far end (none of it ours). The programs just built run in the guest
// unchanged (the host's files over 9p) with VORREL_LINE naming the port's
// serio_raw device; the host types on the guest's keyboard through QMP. One
// boot serves every case.
//
// What QEMU's keyboard does, as a real one: it answers EE to EE, FA AB 41 to
// F2 (the firmware leaves the 8042's translation on, so the line carries set
// 1), FA AA to FF, FA to ED and its parameter, and FE (resend) to a byte it
// does not know; keys come as set 1 make and break codes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/qemu/guest.h"

namespace {

using namespace std::chrono_literals;
using qemutest::CaseResult;
using qemutest::Guest;
using qemutest::ShellQuote;

const std::string kBin = VRL_BIN_DIR;
// The keyboard port's serio_raw device, found anew each time: the kernel
// numbers it anew at each bind.
const std::string kLine = "VORREL_LINE=$(kbd_line) ";
const std::string kScriptBanner = "Vorrel Scripting Tool version 1.0 by Quennard.\r\n\r\n";
const std::string kMonitorBanner = "press Esc to Quit.\r\n\r\n";

class SerioRaw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    guest_ = new Guest({QEMU_PROGRAM, GUEST_DIR "/vmlinux", GUEST_DIR "/initrd.cpio", GUEST_LIBRARY});
    if (!guest_->Boot(20s)) return;
    std::printf("guest up in %.0f ms\n", guest_->BootMs());
  }
  static void TearDownTestSuite() {
    delete guest_;
    guest_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(guest_->Failure().empty()) << guest_->Failure();
    ASSERT_FALSE(guest_->CaseRunning()) << "an earlier case left the guest's shell busy";
  }
  // A case that did not end leaves the shell busy: the cases after it
  // cannot run, and say so at once.
  static CaseResult Run(const std::string& command, std::chrono::milliseconds limit = 10s) {
    return guest_->Run(command, limit);
  }
  static CaseResult Finish(std::chrono::milliseconds limit = 10s) { return guest_->Finish(limit); }

  static Guest* guest_;
};
Guest* SerioRaw::guest_ = nullptr;

// A script file made in the case's folder, CR LF line ends, then VRLSCR on it.
std::string ScriptCommand(const std::vector<std::string>& lines, const std::string& run = "") {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return "printf '%s' " + ShellQuote(text) + " >T.SCR && " + (run.empty() ? kLine + kBin + "/VRLSCR T.SCR" : run);
}

std::string Repeat(const std::string& s, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}

struct ScriptCase {
  const char* name;
  std::vector<std::string> script;
  std::string printed;  // after the banner
  int exitCode;
};

TEST_F(SerioRaw, ScriptsExchangeWithTheKeyboard) {
  std::vector<std::string> sixtyFour;
  for (int i = 0; i < 64; ++i) sixtyFour.insert(sixtyFour.end(), {">EE", "<EE"});
  std::vector<std::string> sentAhead(32, ">EE");
  sentAhead.insert(sentAhead.end(), 32, "<EE");
  const std::vector<ScriptCase> cases = {
      {"echo", {">EE", "<EE"}, "-> 0xEE\r\n<- 0xEE\r\n", 0},
      {"identify", {">F2", "<41"}, "-> 0xF2\r\n<- 0xFA\r\n<- 0xAB\r\n<- 0x41\r\n", 0},
      {"reset", {">FF", "<AA"}, "-> 0xFF\r\n<- 0xFA\r\n<- 0xAA\r\n", 0},
      {"indicators", {">ED", "<FA", ">02", "<FA"}, "-> 0xED\r\n<- 0xFA\r\n-> 0x02\r\n<- 0xFA\r\n", 0},
      // A byte a keyboard does not know (the unit's key-bounce command) is
      // answered with a resend, never echoed.
      {"unit command to a keyboard", {">C2", "<FE"}, "-> 0xC2\r\n<- 0xFE\r\n", 0},
      {"64 exchanges", sixtyFour, Repeat("-> 0xEE\r\n<- 0xEE\r\n", 64), 0},
      // 32 answers come in while the script is still sending: the kernel keeps them.
      {"32 sent before any is awaited", sentAhead, Repeat("-> 0xEE\r\n", 32) + Repeat("<- 0xEE\r\n", 32), 0},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    CaseResult r = Run(ScriptCommand(c.script));
    ASSERT_TRUE(r.ended) << guest_->Channel();
    EXPECT_EQ(r.output, kScriptBanner + c.printed);
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
}

// The wait's limit on a real port: 2000 ms from the wait's start, measured
// in the guest from the answer that did not match to the time-out's line.
TEST_F(SerioRaw, AWaitTimesOutAfterTwoSeconds) {
  CaseResult r = Run(ScriptCommand({">EE", "<FA"}, kLine + kBin + "/VRLSCR T.SCR | stamp; exit ${PIPESTATUS[0]}"));
  ASSERT_TRUE(r.ended) << guest_->Channel();
  EXPECT_EQ(r.exitCode, 3);
  long long answered = 0, timedOut = 0;
  std::sscanf(r.output.substr(r.output.find("<- 0xEE") - 17).c_str(), "%lld", &answered);
  std::sscanf(r.output.substr(r.output.find("Timed out") - 17).c_str(), "%lld", &timedOut);
  ASSERT_GT(answered, 0) << r.output;
  ASSERT_GT(timedOut, 0) << r.output;
  const double ms = double(timedOut - answered) / 1000;
  std::printf("time-out %.1f ms after the answer\n", ms);
  EXPECT_GE(ms, 1990);
  EXPECT_LE(ms, 2300);
  EXPECT_NE(r.output.find("Timed out trying to get: 0xFA\r\n"), std::string::npos) << r.output;
}

// What VRLDBG prints for a byte: its scan line, then for a make or a break
// (not a prefix) the key number line and a blank line.
struct MonitorByte {
  uint8_t byte;
  const char* key;  // "+ Make  58", "- Break 58", or "" after a prefix
};

std::string MonitorLines(const std::vector<MonitorByte>& bytes) {
  std::string text;
  for (const MonitorByte& b : bytes) {
    char line[64];
    std::snprintf(line, sizeof line, "# Scan  0x%02X (%d)\r\n", b.byte, b.byte);
    text += line;
    if (*b.key) text += std::string(b.key) + "\r\n\r\n";
  }
  return text;
}

// Once VRLDBG holds the line (it takes it 100 ms after its banner; a key
// before that goes to the PC's own keyboard handler): A is tapped until its
// break shows. Where the monitor's output goes on from, npos when it never
// showed.
size_t MonitorListening(Guest& guest) {
  if (!guest.WaitOutput(kMonitorBanner, 10s)) return std::string::npos;
  const std::string aBreak = "# Scan  0x9E (158)\r\n- Break 31\r\n\r\n";
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (!guest.Tap("a")) return std::string::npos;
    if (guest.WaitOutput(aBreak, 300ms)) {
      std::string out = guest.Output();
      return out.rfind(aBreak) + aBreak.size();
    }
  }
  return std::string::npos;
}

const std::vector<MonitorByte> kEscapeTyped = {{0x01, "+ Make  110"}, {0x81, "- Break 110"}};

TEST_F(SerioRaw, MonitorShowsKeysTypedOnTheKeyboard) {
  guest_->Start(kLine + kBin + "/VRLDBG");
  const size_t from = MonitorListening(*guest_);
  ASSERT_NE(from, std::string::npos) << guest_->Output() << guest_->KeyError();
  // Ctrl-C as a keyboard sends it, an extended key, then Escape: its release ends the monitor.
  for (auto [key, down] : std::vector<std::pair<const char*, bool>>{{"ctrl", true},
                                                                    {"c", true},
                                                                    {"c", false},
                                                                    {"ctrl", false},
                                                                    {"right", true},
                                                                    {"right", false},
                                                                    {"esc", true},
                                                                    {"esc", false}}) {
    ASSERT_TRUE(guest_->Key(key, down)) << guest_->KeyError();
  }
  CaseResult r = Finish();
  ASSERT_TRUE(r.ended) << guest_->Channel();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output.substr(from), MonitorLines({{0x1D, "+ Make  58"},
                                                 {0x2E, "+ Make  48"},
                                                 {0xAE, "- Break 48"},
                                                 {0x9D, "- Break 58"},
                                                 {0xE0, ""},
                                                 {0x4D, "+ Make  89"},
                                                 {0xE0, ""},
                                                 {0xCD, "- Break 89"},
                                                 {0x01, "+ Make  110"},
                                                 {0x81, "- Break 110"}}));
}

// While the monitor is stopped the kernel keeps what comes in, up to its
// queue's 63 bytes: after SIGCONT the monitor shows just those, in order.
TEST_F(SerioRaw, AStoppedMonitorGetsWhatTheKernelKept) {
  guest_->Start(kLine + kBin +
                "/VRLDBG & p=$!; host_says; kill -STOP $p; echo @stopped; host_says; kill -CONT $p; wait $p");
  const size_t from = MonitorListening(*guest_);
  ASSERT_NE(from, std::string::npos) << guest_->Output() << guest_->KeyError();
  guest_->Tell();
  ASSERT_TRUE(guest_->WaitOutput("@stopped\n", 5s, from)) << guest_->Output();
  // 40 keys tapped: 80 bytes, more than the kernel keeps.
  const std::vector<std::pair<const char*, uint8_t>> keys = {
      {"q", 0x10}, {"w", 0x11}, {"e", 0x12}, {"r", 0x13}, {"t", 0x14},  {"y", 0x15},  {"u", 0x16},  {"i", 0x17},
      {"o", 0x18}, {"p", 0x19}, {"a", 0x1E}, {"s", 0x1F}, {"d", 0x20},  {"f", 0x21},  {"g", 0x22},  {"h", 0x23},
      {"j", 0x24}, {"k", 0x25}, {"l", 0x26}, {"z", 0x2C}, {"x", 0x2D},  {"c", 0x2E},  {"v", 0x2F},  {"b", 0x30},
      {"n", 0x31}, {"m", 0x32}, {"1", 0x02}, {"2", 0x03}, {"3", 0x04},  {"4", 0x05},  {"5", 0x06},  {"6", 0x07},
      {"7", 0x08}, {"8", 0x09}, {"9", 0x0A}, {"0", 0x0B}, {"f1", 0x3B}, {"f2", 0x3C}, {"f3", 0x3D}, {"f4", 0x3E}};
  std::string kept, lastKept;
  int bytes = 0;
  for (auto [key, code] : keys) {
    ASSERT_TRUE(guest_->Tap(key)) << guest_->KeyError();
    for (uint8_t b : {code, uint8_t(code | 0x80)}) {
      if (++bytes > 63) continue;
      char line[32];
      std::snprintf(line, sizeof line, "# Scan  0x%02X (%d)\r\n", b, b);
      kept += line;
      lastKept = line;
    }
  }
  guest_->Tell();
  // Escape after the kept bytes are shown.
  ASSERT_TRUE(guest_->WaitOutput(lastKept, 5s, from)) << guest_->Output();
  ASSERT_TRUE(guest_->Tap("esc")) << guest_->KeyError();
  CaseResult r = Finish();
  ASSERT_TRUE(r.ended) << guest_->Channel();
  EXPECT_EQ(r.exitCode, 0);
  std::string shown = r.output.substr(r.output.find("@stopped\n") + 9);
  std::string scans;
  for (size_t at = shown.find("# Scan"); at != std::string::npos; at = shown.find("# Scan", at + 1)) {
    scans += shown.substr(at, shown.find('\n', at) + 1 - at);
  }
  EXPECT_EQ(scans, kept + "# Scan  0x01 (1)\r\n# Scan  0x81 (129)\r\n");
}

// The port unbound under a running monitor: it says so, waits without
// spinning, and takes the port again when it is bound again, under the new
// name the kernel gives it.
TEST_F(SerioRaw, AMonitorWaitsForItsPortUnboundAndBoundAgain) {
  guest_->Start(
      kLine + kBin + "/VRLDBG 2>err & p=$!; host_says; port=$(serio_port 'i8042 KBD port'); " +
      "echo -n none >$port/drvctl; sleep 0.2; ls /dev | grep -c serio_raw; " +
      "a=$(cpu_ticks $p); sleep 1; echo @cpu $a $(cpu_ticks $p); cat err; " +
      "echo -n serio_raw >$port/drvctl; for i in {1..40}; do [ -c \"$(kbd_line)\" ] && break; sleep 0.05; done; " +
      "echo @bound $(kbd_line); wait $p; echo @ended; cat err");
  const size_t from = MonitorListening(*guest_);
  ASSERT_NE(from, std::string::npos) << guest_->Output() << guest_->KeyError();
  guest_->Tell();
  ASSERT_TRUE(guest_->WaitOutput("@bound ", 10s, from)) << guest_->Output();
  // Back within a retry or two: B's make and break, then Escape.
  const std::string bBreak = "# Scan  0xB0 (176)\r\n";
  bool shown = false;
  for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
    ASSERT_TRUE(guest_->Tap("b")) << guest_->KeyError();
    shown = guest_->WaitOutput(bBreak, 300ms, from);
  }
  EXPECT_TRUE(shown) << guest_->Output();
  ASSERT_TRUE(guest_->Tap("esc")) << guest_->KeyError();
  CaseResult r = Finish();
  ASSERT_TRUE(r.ended) << guest_->Channel();
  const std::string out = r.output.substr(from);
  EXPECT_EQ(out.substr(0, 2), "0\n") << "no serio_raw device while the port is unbound: " << out;
  long a = -1, b = -1;
  std::sscanf(out.substr(out.find("@cpu ")).c_str(), "@cpu %ld %ld", &a, &b);
  std::printf("monitor's processor time in the second its port was away: %ld ticks (of 100)\n", b - a);
  EXPECT_GE(a, 0) << out;
  EXPECT_LE(b - a, 30) << "the monitor spins while its port is away";
  const std::string away = "VORREL_LINE: /dev/serio_raw0 went away; it is tried again five times a second\n";
  const std::string bound =
      out.substr(out.find("@bound ") + 7, out.find('\n', out.find("@bound ")) - out.find("@bound ") - 7);
  EXPECT_NE(bound, "/dev/serio_raw0") << "the kernel gave the port its old name again";
  EXPECT_NE(out.find("\n" + away + "@bound"), std::string::npos) << out;
  EXPECT_NE(out.find("@ended\n" + away + "VORREL_LINE: /dev/serio_raw0 is back as " + bound +
                     " (its port was bound again)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("# Scan  0x30 (48)\r\n+ Make  50\r\n\r\n# Scan  0xB0 (176)\r\n- Break 50\r\n"), std::string::npos)
      << out;
}

// A key typed during a script's wait is a byte like any other: printed and
// passed over until the awaited one comes.
TEST_F(SerioRaw, KeysTypedDuringAWaitArePrintedAndPassedOver) {
  guest_->Start(ScriptCommand({"<1E"}));
  ASSERT_TRUE(guest_->WaitOutput(kScriptBanner, 10s)) << guest_->Channel();
  // B until its break shows: the script holds the line 100 ms after its banner.
  bool shown = false;
  for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
    ASSERT_TRUE(guest_->Tap("b")) << guest_->KeyError();
    shown = guest_->WaitOutput("<- 0xB0\r\n", 300ms);
  }
  ASSERT_TRUE(shown) << guest_->Output();
  ASSERT_TRUE(guest_->Tap("a")) << guest_->KeyError();
  CaseResult r = Finish();
  ASSERT_TRUE(r.ended) << guest_->Channel();
  EXPECT_EQ(r.exitCode, 0);
  std::string waited = r.output.substr(kScriptBanner.size());
  ASSERT_GE(waited.size(), 18u) << r.output;
  EXPECT_EQ(waited.substr(waited.size() - 18), "<- 0xB0\r\n<- 0x1E\r\n") << r.output;
  for (size_t at = 0; at + 18 < waited.size(); at += 9) {
    const std::string line = waited.substr(at, 9);
    EXPECT_TRUE(line == "<- 0x30\r\n" || line == "<- 0xB0\r\n") << r.output;
  }
}

// Keys typed while no program holds the port wait in the kernel's queue
// (read raw here, after what an earlier case left there, such as the break
// of a key whose make ended a script), and the next program's PC takes them
// as keys of its own keyboard before the script holds the line: the script
// sees only its own exchange.
TEST_F(SerioRaw, KeysTypedBeforeAProgramStartsStayOutOfItsScript) {
  CaseResult left = Run("dd if=$(kbd_line) of=/dev/null iflag=nonblock bs=64 count=1 2>/dev/null; true");
  ASSERT_TRUE(left.ended) << guest_->Channel();
  for (const char* key : {"x", "y"}) ASSERT_TRUE(guest_->Tap(key)) << guest_->KeyError();
  CaseResult raw = Run("timeout 2 od -An -tx1 -N4 $(kbd_line)");
  ASSERT_TRUE(raw.ended) << guest_->Channel();
  EXPECT_EQ(raw.output, " 2d ad 15 95\n");
  for (const char* key : {"x", "y", "z"}) ASSERT_TRUE(guest_->Tap(key)) << guest_->KeyError();
  CaseResult r = Run(ScriptCommand({">EE", "<EE"}));
  ASSERT_TRUE(r.ended) << guest_->Channel();
  EXPECT_EQ(r.output, kScriptBanner + "-> 0xEE\r\n<- 0xEE\r\n");
  EXPECT_EQ(r.exitCode, 0);
}

#ifdef VRLCFG_PATH
// vrlcfg program against a plain keyboard: the keyboard answers the unit's
// first command with a resend, no echo comes, and vrlcfg ends with the
// time-out's exit code 3 naming what came instead; never "programmed".
TEST_F(SerioRaw, ProgrammingAKeyboardFailsClearly) {
  CaseResult r = Run(kLine + VRLCFG_PATH + " program 2>err; echo @rc $?; cat err");
  ASSERT_TRUE(r.ended) << guest_->Channel();
  EXPECT_EQ(r.output.find("programmed"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("@rc 3\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("vrlcfg: no echo within 2000 ms for byte 1 of 68, the key-bounce command (0xC2); "
                          "the unit took the 0 before it; the line answered 0xFE instead, as a keyboard answers a "
                          "byte it does not know: is a keyboard on this line, not the unit?\n"),
            std::string::npos)
      << r.output;
}

// vrlcfg line on the guest's real ports: the list, the keyboard port given
// back to atkbd and bound again under a new name that the list and the bind
// name and VRLSCR then uses; not root; no serio_raw driver in the kernel.
TEST_F(SerioRaw, VrlcfgFindsBindsAndReleasesThePort) {
  // The guest's serial ports are a PC's own, none of them USB.
  const std::string kNoSerialPort =
      "\nno USB serial port, which a bridge board is (/sys/class/tty lists none); plugged in, a board shows up as "
      "/dev/ttyUSB0 or /dev/ttyACM0\n";
  const std::string vrlcfg = std::string(VRLCFG_PATH) + " line ";
  struct Step {
    std::string command;
    std::string out;  // $LINE: the device the port has at the moment
    int exitCode;
  };
  const std::vector<Step> steps = {
      {vrlcfg + "list",
       "PORT    DESCRIPTION     DRIVER     LINE\nserio0  i8042 KBD port  serio_raw  VORREL_LINE=$LINE\n"
       "serio1  i8042 AUX port  -\n" +
           kNoSerialPort,
       0},
      {vrlcfg + "bind kbd", "serio0 (i8042 KBD port) was bound to serio_raw already: VORREL_LINE=$LINE\n", 0},
      {"setpriv --reuid=65534 --regid=65534 --clear-groups " + vrlcfg + "release serio0",
       "vrlcfg: releasing serio0 needs root: sudo vrlcfg line release serio0\n", 1},
      {vrlcfg + "release serio0", "serio0 (i8042 KBD port) is given back to atkbd\n", 0},
      {vrlcfg + "release serio0", "serio0 (i8042 KBD port) is not bound to serio_raw: it is atkbd's\n", 0},
      {vrlcfg + "list",
       "PORT    DESCRIPTION     DRIVER\nserio0  i8042 KBD port  atkbd\nserio1  i8042 AUX port  -\n"
       "bind the keyboard port for the unit: sudo vrlcfg line bind serio0\n" +
           kNoSerialPort,
       0},
      {"setpriv --reuid=65534 --regid=65534 --clear-groups " + vrlcfg + "bind serio0",
       "vrlcfg: binding serio0 needs root: sudo vrlcfg line bind serio0\n", 1},
      {vrlcfg + "bind serio2", "vrlcfg: no PS/2 port serio2; the ports are serio0 serio1 (vrlcfg line list)\n", 2},
      // The kernel without its serio_raw module (the guest has no modprobe).
      {"busybox rmmod serio_raw && " + vrlcfg +
           "bind serio0; r=$?; busybox insmod /tmp/.modules/serio_raw.ko; (exit $r)",
       "vrlcfg: this kernel has no serio_raw driver, and modprobe serio_raw loaded none: it comes with the kernel's "
       "modules (CONFIG_SERIO_RAW)\n",
       1},
      {vrlcfg + "bind serio0",
       "serio0 (i8042 KBD port) is bound to serio_raw: VORREL_LINE=$LINE\n"
       "what is plugged in there no longer types into this machine until vrlcfg line release serio0\n",
       0},
      {ScriptCommand({">EE", "<EE"}), kScriptBanner + "-> 0xEE\r\n<- 0xEE\r\n", 0},
  };
  std::string previous;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    CaseResult r = Run("{ " + s.command + "; } 2>&1; r=$?; echo \"@line $(kbd_line)\"; exit $r");
    ASSERT_TRUE(r.ended) << guest_->Channel();
    const size_t at = r.output.rfind("@line ");
    ASSERT_NE(at, std::string::npos) << r.output;
    const std::string line = r.output.substr(at + 6, r.output.size() - at - 7);
    std::string expected = s.out;
    for (size_t p; (p = expected.find("$LINE")) != std::string::npos;) expected.replace(p, 5, line);
    EXPECT_EQ(r.output.substr(0, at), expected);
    EXPECT_EQ(r.exitCode, s.exitCode);
    if (line == "/dev/") continue;  // released
    if (!previous.empty() && s.command == vrlcfg + "bind serio0") {
      EXPECT_NE(line, previous) << "bound again, a new name";
    }
    previous = line;
  }
}
#endif

}  // namespace
