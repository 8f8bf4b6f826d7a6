/*
 * Boots a PC in QEMU and runs shell commands in it one at a time over its first serial port, while
 * key events go separately through QMP. Boot has to succeed before a case is started. Each case
 * has a number, and its output is whatever stands between the begin and end markers with that
 * number in the channel's whole text, which is searched afresh on each call. Finish waits for the
 * end marker and reads the exit code behind it.
 */
#include "tests/qemu/guest.h"

#include <signal.h>

#include <thread>

#include "tests/support/host_io.h"

namespace qemutest {

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kKeyPause = 8ms;  // QEMU's keys reach the guest's serio_raw 2-8 ms later
const std::string kReady = "@guest-ready ";
const std::string kGuestFailed = "@guest-failed: ";

// The character after the number closes it, so the marker of case 1 is not found inside that of
// case 12.
std::string BeginMarker(int id) { return "@begin " + std::to_string(id) + "\n"; }
std::string EndMarker(int id) { return "@end " + std::to_string(id) + " "; }
}  // namespace

// For example, it's becomes 'it'\''s', and an empty word becomes '', still one argument.
std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Guest::Guest(const GuestFiles& files) : files_(files) {}

Guest::~Guest() {
  // Null when Boot was not called or could not start the process. Members go in reverse order
  // after this body: the QMP socket, the process, then the folder holding its socket and log.
  if (!qemu_) return;
  // QEMU's own end; killed when it does not come at once.
  qmp_.Execute(R"({"execute": "quit"})", 1s);
  if (qemu_->Wait(2s) < 0) qemu_->Signal(SIGKILL);
}

std::string Guest::ConsoleLog() const { return testsupport::ReadText(dir_ / "console.log"); }

bool Guest::Boot(std::chrono::milliseconds limit) {
  const auto start = Clock::now();
  const std::string qmpPath = dir_ / "qmp";
  // The whole PC is QEMU's: its 8042 and PS/2 keyboard (on by default in
  // the pc machine), no display, no network; serial port 1 is the test's
  // channel, port 2 the kernel's console. The kernel boots uncompressed (PVH).
  testsupport::ChildOptions o;
  // With panic=-1 a kernel panic reboots at once, and -no-reboot turns that into QEMU's exit, so
  // the wait below ends early instead of using up the limit.
  o.program = files_.qemu;
  // clang-format off
  o.args = {
      "-accel", "tcg", "-m", "256", "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
      "-kernel", files_.kernel, "-initrd", files_.initrd, "-append", "console=ttyS1 quiet panic=-1",
      "-serial", "stdio", "-serial", "file:" + (dir_ / "console.log"),
      "-virtfs", "local,path=/,mount_tag=host0,security_model=none,readonly=on,multidevs=remap",
      "-qmp", "unix:" + qmpPath + ",server=on,wait=off"};
  // clang-format on
  o.input = testsupport::ChildInput::Pipe;
  try {
    qemu_ = std::make_unique<testsupport::Child>(o);
  } catch (const std::exception& e) {
    failure_ = e.what();
    return false;
  }
  if (!qmp_.Connect(qmpPath, limit)) {
    failure_ = qmp_.Error() + "; QEMU said: " + qemu_->Error();
    return false;
  }
  // Whichever comes first: the shell, or the init's word why not.
  while (qemu_->Output().find(kReady) == std::string::npos && qemu_->Output().find(kGuestFailed) == std::string::npos &&
         qemu_->Running() && Clock::now() - start < limit) {
    // Short slices, because this call looks only for the ready marker; the loop itself notices a
    // failed init or a dead QEMU.
    qemu_->WaitOutput(kReady, 50ms);
  }
  bootMs_ = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (qemu_->Output().find(kReady) == std::string::npos) {
    failure_ = "the guest did not come up within " + std::to_string(limit.count()) +
               " ms; its channel: " + qemu_->Output() + "\nQEMU: " + qemu_->Error() + "\nits console:\n" + ConsoleLog();
    return false;
  }
  // Keeps the channel open as descriptor 3, since cases have /dev/null as their standard input.
  qemu_->Write("exec 3<&0; source " + ShellQuote(files_.library) + "\n");
  return true;
}

void Guest::Start(const std::string& command) {
  ++cases_;
  running_ = true;
  qemu_->Write("vrl_case " + std::to_string(cases_) + " " + ShellQuote(command) + "\n");
}

size_t Guest::Begin() const {
  const std::string marker = BeginMarker(cases_);
  size_t at = qemu_->Output().find(marker);
  // npos is passed on as it is; adding the marker's length would wrap it round to a small,
  // valid-looking offset.
  return at == std::string::npos ? at : at + marker.size();
}

bool Guest::WaitOutput(const std::string& text, std::chrono::milliseconds limit, size_t from) {
  const auto end = Clock::now() + limit;
  while (Begin() == std::string::npos && Clock::now() < end) qemu_->WaitOutput(BeginMarker(cases_), 20ms);
  size_t begin = Begin();
  if (begin == std::string::npos) return false;
  // Negative when the begin marker came just at the limit, hence the clamp to zero below.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return qemu_->WaitOutput(text, std::max(left, 0ms), begin + from);
}

std::string Guest::Output() const {
  size_t begin = Begin();
  if (begin == std::string::npos) return "";
  std::string all = qemu_->Output().substr(begin);
  size_t end = all.find(EndMarker(cases_));
  return end == std::string::npos ? all : all.substr(0, end);
}

void Guest::Tell() { qemu_->Write("go\n"); }

CaseResult Guest::Finish(std::chrono::milliseconds limit) {
  CaseResult r;
  // The marker can arrive before the digits after it, so the newline that ends them is awaited
  // too, searched from the marker's start to pass over newlines in the case's own output.
  r.ended = WaitOutput(EndMarker(cases_), limit) && qemu_->WaitOutput("\n", 1s, Begin() + Output().size());
  r.output = Output();
  running_ = !r.ended;
  // With output "ok\n" starting at 100, "@end 7 " starts at 103 and the code at 110; stoi stops at
  // the newline.
  if (r.ended) r.exitCode = std::stoi(qemu_->Output().substr(Begin() + r.output.size() + EndMarker(cases_).size()));
  return r;
}

CaseResult Guest::Run(const std::string& command, std::chrono::milliseconds limit) {
  Start(command);
  return Finish(limit);
}

bool Guest::Key(const std::string& qcode, bool down) {
  bool sent = qmp_.Key(qcode, down);
  std::this_thread::sleep_for(kKeyPause);
  return sent;
}

}  // namespace qemutest
