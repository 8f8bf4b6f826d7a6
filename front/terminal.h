// The terminal front end of the console tools: the terminal's keys become
// the PC keyboard's make and break codes on the keyboard line.
//
// The terminal is put into non-canonical mode without echo and without its
// signal keys (ISIG off): Ctrl-C, Ctrl-Z and Ctrl-\ are keys like the others
// and reach the PC as Left Ctrl with their key (terminal_keys.h). The host's
// own escape, Ctrl-] (see terminal_keys.h), ends the program through its exit
// chain with code kEscapeExit, as an interrupt would; signals from outside
// still end it. The saved settings are given back at every end: Restore, the
// destructor, and the forced-end paths of signals.cpp; also while the program
// is stopped from outside (kill -TSTP), taking the terminal again when it
// continues. Output needs nothing here: the programs write to standard
// output themselves.
#pragma once

#include <termios.h>
#include <vector>
#include "pc/hosted/front_end.h"
#include "front/terminal_keys.h"

namespace hosted {

class TerminalFrontEnd : public FrontEnd {
 public:
  // Takes standard input when it is a terminal, else /dev/tty when standard
  // output or standard error is one. Null when no user sits at a terminal.
  static TerminalFrontEnd* Open();
  static constexpr int kEscapeExit = 128 + 2;  // as SIGINT's
  ~TerminalFrontEnd() override;

  void Service(Machine& machine, uint64_t now) override;
  uint64_t NextDue() const override { return keys_.NextDue(); }
  int WaitDescriptor() const override { return fd_; }
  void Restore() override;

  // From a signal handler (async-signal-safe): give the saved settings back,
  // or take the terminal again after the program was stopped and continued.
  static void RestoreFromSignal();
  static void RawFromSignal();

 private:
  TerminalFrontEnd(int fd, bool ownFd, const termios& saved);

  int fd_;
  bool ownFd_;
  termios saved_;
  bool restored_ = false;
  TerminalKeys keys_;
  std::vector<uint8_t> codes_;
};

}  // namespace hosted
