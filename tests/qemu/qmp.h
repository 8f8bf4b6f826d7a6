// A client of QEMU's machine protocol (QMP) on a unix socket: the host's way
// to press and release keys on the guest's PS/2 keyboard, and to end QEMU.
// One JSON object a line each way; every wait is bounded.
#pragma once

#include <chrono>
#include <string>

namespace qemutest {

class Qmp {
 public:
  Qmp() = default;
  ~Qmp();
  Qmp(const Qmp&) = delete;
  Qmp& operator=(const Qmp&) = delete;

  // Connects to the socket QEMU listens on (it may not be there yet) and
  // leaves the greeting's capabilities negotiation behind; false with
  // Error() saying why.
  bool Connect(const std::string& path, std::chrono::milliseconds limit);

  // One command ({"execute": ...}); its answer line, empty when none came
  // within the limit. Events on the way are passed over.
  std::string Execute(const std::string& command, std::chrono::milliseconds limit = std::chrono::seconds(5));

  // A key by its QEMU key code (qcode: "a", "ctrl", "esc", "right", "kp_enter").
  bool Key(const std::string& qcode, bool down);

  const std::string& Error() const { return error_; }

 private:
  std::string ReadLine(std::chrono::steady_clock::time_point end);
  bool WriteAll(const std::string& text);

  int fd_ = -1;
  std::string pending_;
  std::string error_;
};

}  // namespace qemutest
