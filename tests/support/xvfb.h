// A private X server for tests that drive windows. Xvfb picks a free display
// number itself and writes it down a pipe once it takes connections, so two
// test processes never race for a number and nothing needs polling. The
// server dies with the test process, also when that is killed itself (a
// ctest time-out), so no Xvfb is left behind.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

// Whether a program of that name is on PATH (Xvfb, xdotool).
bool OnPath(const std::string& tool);

// In a child just forked from parent: the child is killed when parent ends.
void DieWithParent(pid_t parent);

class Xvfb {
 public:
  Xvfb();  // starts a 1024x768x24 screen; Name() stays empty when it did not start
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool Running() const { return !name_.empty(); }
  const std::string& Name() const { return name_; }  // ":N", for DISPLAY
  void Stop();
  // Stops and continues the server (SIGSTOP, SIGCONT): meanwhile it keeps
  // its connections and answers nothing, as a frozen display does.
  void Pause();
  void Resume();

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Runs xdotool on the display; its standard output.
std::string Xdotool(const Xvfb& display, const std::string& args);

}  // namespace testsupport
