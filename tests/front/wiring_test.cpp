// The keyboard line wired outside the process: a unix: stream socket and a
// pty used as a device, each carrying bytes both ways in order with none
// lost; the message for a line that cannot be opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "front/line_wiring.h"
#include "pc/hosted/machine.h"
#include "line/stream_line.h"
#include "pc/pc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unix_listener.h"

namespace {

std::vector<uint8_t>* taken = nullptr;

// The link's way of taking a byte: the interface off while the handler runs.
void TakingHandler() {
  pc::Out(0x64, 0xAD);
  taken->push_back(pc::In(0x60));
  pc::Out(0x64, 0xAE);
  pc::Out(0x20, 0x20);
}

// Reads what arrives at fd within ms milliseconds, until count bytes came.
std::vector<uint8_t> ReadFrom(int fd, size_t count, int ms = 2000) {
  std::vector<uint8_t> got;
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) break;
    uint8_t b[256];
    ssize_t n = read(fd, b, sizeof b);
    if (n <= 0) break;
    got.insert(got.end(), b, b + n);
  }
  return got;
}

void WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n > 0) at += size_t(n);
    else if (errno != EAGAIN && errno != EINTR) return;
  }
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 256);
  return v;
}

// A machine on real time, with its line wired by setting; runs the handler
// until `count` bytes were taken or two seconds pass.
struct Wired {
  explicit Wired(const std::string& setting) : machine(Real()), scope(machine) {
    hosted::LineWiring w = hosted::WireLine(setting.c_str());
    error = w.error;
    if (w.line) machine.SetLine(std::move(w.line));
    taken = &bytes;
    pc::DosSetVector(9, pc::HandlerAddress(TakingHandler));
  }
  ~Wired() { taken = nullptr; }
  static hosted::MachineOptions Real() {
    hosted::MachineOptions o;
    o.time = hosted::TimeMode::Real;
    o.startTick = 0;
    return o;
  }
  void Send(uint8_t b) {
    pc::Cli();
    pc::Out(0x64, 0xAD);
    pc::Out(0x60, b);
    pc::Out(0x64, 0xAE);
    pc::Sti();
  }
  void TakeUntil(size_t count) {
    uint64_t end = machine.Now() + 5000000000ull;
    while (bytes.size() < count && machine.Now() < end) pc::Idle();
  }
  hosted::Machine machine;
  hosted::MachineScope scope;
  std::vector<uint8_t> bytes;
  std::string error;
};

TEST(LineWiring, UnixSocketCarriesBytesBothWaysInOrderNoneLost) {
  testsupport::TempDir dir("wiring_test_");
  testsupport::UnixListener listener(dir / "line");
  ASSERT_TRUE(listener.Listening());

  Wired pc1(listener.Setting());
  ASSERT_EQ(pc1.error, "");
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);

  // A burst far bigger than the 8042 holds, while the program is busy elsewhere.
  std::vector<uint8_t> burst = Pattern(1000);
  WriteAll(peer, burst);
  pc1.TakeUntil(burst.size());
  EXPECT_EQ(pc1.bytes, burst);
  // Bytes the program sends arrive unchanged, in order.
  for (uint8_t b : {0xC1, 0x40, 0x00, 0xFF, 0xAD}) pc1.Send(b);
  EXPECT_EQ(ReadFrom(peer, 5), std::vector<uint8_t>({0xC1, 0x40, 0x00, 0xFF, 0xAD}));
  close(peer);
}

TEST(LineWiring, BytesArriveOnePerWireTime) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  line::StreamLine line(pair[0]);
  uint8_t bytes[3] = {1, 2, 3};
  ASSERT_EQ(write(pair[1], bytes, 3), 3);
  usleep(10000);
  uint8_t b;
  uint64_t t = 5000000;
  ASSERT_TRUE(line.Receive(t, b));
  EXPECT_EQ(b, 1);
  EXPECT_FALSE(line.Receive(t + 1000, b)) << "the next one is still on the wire";
  EXPECT_EQ(line.NextDue(), t + line::WireByteTime);
  ASSERT_TRUE(line.Receive(line.NextDue(), b));
  EXPECT_EQ(b, 2);
  close(pair[1]);
  ASSERT_TRUE(line.Receive(t + 10 * line::WireByteTime, b));
  EXPECT_EQ(b, 3);
  EXPECT_FALSE(line.Receive(t + 20 * line::WireByteTime, b));
  EXPECT_TRUE(line.Away());
  EXPECT_EQ(line.WaitDescriptor(), -1) << "a closed far end is not waited on";
}

TEST(LineWiring, BytesSentAfterThePeerLeftAreLostWithoutEndingTheProgram) {
  EXPECT_EXIT(
      {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) exit(2);
        line::StreamLine line(pair[0]);
        close(pair[1]);
        line.Send(0xEE, 0);
        line.Send(0xC1, 0);
        uint8_t b;
        line.Receive(0, b);
        exit(line.Away() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LineWiring, PtyIsUsedAsARawDevice) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  // A pty starts at 38400 bit/s: another rate first, so the wiring's shows.
  termios t;
  ASSERT_EQ(tcgetattr(master, &t), 0);
  cfsetspeed(&t, B9600);
  ASSERT_EQ(tcsetattr(master, TCSANOW, &t), 0);

  Wired pc1(slave);
  ASSERT_EQ(pc1.error, "");
  // At the bridge board's rate, as a USB-serial port would be set.
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B38400));
  // Raw: CR, LF, ^C, ^D and 0xFF pass unchanged both ways.
  std::vector<uint8_t> special = {0x0D, 0x0A, 0x03, 0x04, 0x7F, 0xFF, 0x00, 0x11, 0x13};
  WriteAll(master, special);
  pc1.TakeUntil(special.size());
  EXPECT_EQ(pc1.bytes, special);
  for (uint8_t b : special) pc1.Send(b);
  EXPECT_EQ(ReadFrom(master, special.size()), special);
  close(master);
}

// In every wiring the host's keyboard stays on the line beside the far end:
// both kinds of byte reach the handler, each in its own order.
TEST(LineWiring, HostKeysStayOnTheLineInEveryWiring) {
  testsupport::TempDir dir("wiring_keys_");
  testsupport::UnixListener listener(dir / "line");
  ASSERT_TRUE(listener.Listening());
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);

  struct Case {
    const char* name;
    std::string setting;
    uint8_t farByte;  // what the far end answers to 0xEE
  };
  const Case cases[] = {
      {"simulated unit", "", 0xEE},
      {"unix socket", listener.Setting(), 0x41},
      {"pty", ptsname(master), 0x42},
  };
  const std::vector<uint8_t> keys = {0x1E, 0x9E, 0x1C, 0x9C};
  for (const Case& c : cases) {
    Wired pc1(c.setting);
    ASSERT_EQ(pc1.error, "") << c.name;
    int peer = c.setting.rfind("unix:", 0) == 0 ? listener.Accept() : c.setting.empty() ? -1 : master;
    pc1.Send(0xEE);
    pc1.machine.HostKeyBytes(keys.data(), keys.size());
    if (peer >= 0) {
      EXPECT_EQ(ReadFrom(peer, 1), std::vector<uint8_t>({0xEE})) << c.name;
      WriteAll(peer, {c.farByte});
    }
    pc1.TakeUntil(keys.size() + 1);
    std::vector<uint8_t> host, far;
    for (uint8_t b : pc1.bytes) (b == c.farByte ? far : host).push_back(b);
    EXPECT_EQ(host, keys) << c.name;
    EXPECT_EQ(far, std::vector<uint8_t>({c.farByte})) << c.name;
    if (peer >= 0 && peer != master) close(peer);
  }
  close(master);
}

TEST(LineWiring, LineThatCannotBeOpenedGivesOneClearMessage) {
  // Things a user may name by mistake, beside paths that do not exist.
  testsupport::TempDir dir("wiring_bad_");
  const std::string& d = dir.Path();
  std::string file = d + "/notes.txt", fifo = d + "/fifo", sock = d + "/unit";
  const std::string kept = "kept as it was\n";
  {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(write(fd, kept.data(), kept.size()), ssize_t(kept.size()));
    close(fd);
  }
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  testsupport::UnixListener listener(sock);
  ASSERT_TRUE(listener.Listening());

  struct Case {
    std::string setting;
    std::string error;
  };
  const std::string v = "VORREL_LINE: cannot open ";
  const Case cases[] = {
      {"/nonexistent/serio_raw0", v + "/nonexistent/serio_raw0: No such file or directory"},
      {"unix:/nonexistent/line", v + "unix:/nonexistent/line: No such file or directory"},
      {"unix:/tmp", v + "unix:/tmp: not a socket"},
      {"unix:" + file, v + "unix:" + file + ": not a socket"},
      {"unix:", v + "unix:: no socket path after unix:"},
      {file, v + file + ": not a character device or pty"},
      {fifo, v + fifo + ": not a character device or pty"},
      {d, v + d + ": Is a directory"},
      {sock, v + sock + ": a socket; name it as unix:" + sock},
  };
  for (const Case& c : cases) {
    hosted::LineWiring w = hosted::WireLine(c.setting.c_str());
    EXPECT_FALSE(w.line) << c.setting;
    EXPECT_EQ(w.error, c.error);
  }
  char back[64] = {};
  int fd = open(file.c_str(), O_RDONLY);
  ASSERT_EQ(read(fd, back, sizeof back), ssize_t(kept.size()));
  close(fd);
  EXPECT_EQ(std::string(back), kept) << "a file named as the line is left alone";

  hosted::LineWiring unit = hosted::WireLine("");
  EXPECT_TRUE(unit.line) << "empty: the simulated unit";
  EXPECT_EQ(unit.error, "");
}

}  // namespace
