// Output to one of the process's own descriptors (standard output, standard
// error) that never blocks the one writing it: what is given is kept in a
// buffer of at most limit bytes and written as the descriptor takes it, so
// a reader that stops reading costs the program neither a wait nor memory.
//
// The descriptor's open file is shared with whoever started the program (a
// shell's terminal), so its own flags stay as they are: a pipe, FIFO or
// terminal is opened once more, non-blocking, through /proc/self/fd; a
// socket is written with MSG_DONTWAIT; a plain file takes what it is given.
// Without /proc a pipe is written only when poll says it takes a page.
//
// What does not fit is dropped whole and counted, and so is everything after
// it until the buffer has been written out; then the note made from the
// count takes the place of what was lost. A reader that has gone (EPIPE:
// the program ignores SIGPIPE) takes nothing more; the rest is discarded.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace host {

class ConsoleOutput {
 public:
  using Note = std::function<std::string(uint64_t dropped)>;
  ConsoleOutput(int fd, size_t limit, Note note);
  ~ConsoleOutput();
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  // Keeps text whole and writes what the descriptor takes now; false when it
  // was dropped.
  bool Add(const std::string& text);
  // Writes what the descriptor takes now.
  void Flush();
  // Bytes given and not written yet.
  size_t Pending() const { return buffer_.size() - written_; }
  // The descriptor to poll for POLLOUT while Pending(); -1 when nothing waits.
  int PollDescriptor() const;
  bool Broken() const { return broken_; }

 private:
  enum class Way { Plain, Socket, Reopened, Polled };
  ssize_t WriteSome(const char* data, size_t size);

  int fd_;
  int own_ = -1;  // the descriptor opened again, non-blocking
  Way way_ = Way::Plain;
  size_t limit_;
  Note note_;
  std::string buffer_;
  size_t written_ = 0;  // of buffer_, from its start
  uint64_t dropped_ = 0;
  bool broken_ = false;
};

}  // namespace host
