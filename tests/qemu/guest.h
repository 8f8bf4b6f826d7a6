// A Linux guest in QEMU (TCG, no KVM needed) whose PS/2 keyboard port is
// bound to serio_raw, for the hosted programs to meet a real kernel's
// serio_raw, a real 8042 driver and QEMU's own 8042 and keyboard, none of
// them ours. The guest sees the host's files read-only at the same paths
// (9p), so the programs just built run in it unchanged; its shell takes one
// case at a time from the test (guest-lib.sh), and its keyboard is pressed
// through QMP. Every wait is bounded; QEMU is killed when the Guest goes,
// or when the test process dies.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/qemu/qmp.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace qemutest {

struct GuestFiles {
  std::string qemu;     // qemu-system-x86_64
  std::string kernel;   // the vmlinux guest-files unpacked
  std::string initrd;   // its initramfs
  std::string library;  // guest-lib.sh, at its host path (the guest sees the same one)
};

struct CaseResult {
  bool ended = false;  // the case ended within its time
  int exitCode = -1;
  std::string output;  // standard output and error, as the guest's shell passed them on
};

class Guest {
 public:
  explicit Guest(const GuestFiles& files);
  ~Guest();
  Guest(const Guest&) = delete;
  Guest& operator=(const Guest&) = delete;

  // Boots the guest up to its shell; false with Failure() saying why.
  bool Boot(std::chrono::milliseconds limit);
  const std::string& Failure() const { return failure_; }
  double BootMs() const { return bootMs_; }
  std::string ConsoleLog() const;  // the kernel's messages (the second serial port)
  std::string Channel() const { return qemu_ ? qemu_->Output() : ""; }  // all the shell said

  // Starts a case: the bash command line runs in a fresh folder of the
  // guest's /tmp, with standard input /dev/null.
  void Start(const std::string& command);
  // Waits until the running case's output holds text after from; whether it does.
  bool WaitOutput(const std::string& text, std::chrono::milliseconds limit, size_t from = 0);
  std::string Output() const;  // the running case's output so far
  // The host's next line to the case (guest-lib.sh's host_says).
  void Tell();
  // Waits for the case's end; a case that does not end in time leaves the
  // guest of no further use (its shell is still busy).
  CaseResult Finish(std::chrono::milliseconds limit);
  CaseResult Run(const std::string& command, std::chrono::milliseconds limit = std::chrono::seconds(5));
  bool CaseRunning() const { return running_; }  // started and not seen to end

  // Keys of the guest's PS/2 keyboard by QEMU key code ("a", "ctrl", "esc").
  // Each event goes alone and is followed by a pause, so that QEMU's
  // keyboard queue (16 bytes) never fills before the guest's 8042 driver
  // takes the bytes.
  bool Key(const std::string& qcode, bool down);
  bool Tap(const std::string& qcode) { return Key(qcode, true) && Key(qcode, false); }
  const std::string& KeyError() const { return qmp_.Error(); }

 private:
  size_t Begin() const;  // where the running case's output starts, npos before it is there

  GuestFiles files_;
  testsupport::TempDir dir_{"vrl_qemu_"};
  std::unique_ptr<testsupport::Child> qemu_;
  Qmp qmp_;
  std::string failure_;
  double bootMs_ = 0;
  int cases_ = 0;
  bool running_ = false;
};

// A word for bash: in single quotes, each single quote closed, escaped, reopened.
std::string ShellQuote(const std::string& word);

}  // namespace qemutest
