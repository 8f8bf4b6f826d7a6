// Files that vrlcfg writes itself (exports, label sheets, scripts), written
// the way what stands at the name asks for:
//   a plain file, or nothing   a temporary file of its own beside it, created
//                              exclusively, then renamed into its place, so a
//                              failed write leaves what was there; a link to a
//                              plain file has the file it leads to replaced
//                              that way, and stays a link
//   a device or a FIFO         written into as a stream, as every Unix tool
//                              writes one (a link to one alike); "-" is
//                              standard output
//   a folder, a socket, a link that leads nowhere: not written (OutputCheck)
#pragma once

#include <string>

namespace host {

// Whether path can be written at all; false with the reason, before any work.
bool OutputCheck(const std::string& path, std::string& error);

bool OutputWrite(const std::string& path, const std::string& bytes, std::string& error);

// The temporary file for a writer that needs a path (cairo's PDF and SVG
// surfaces): made exclusively beside the target (in the temporary folder when
// the target is a stream); Commit puts it in place or copies it into the
// stream, and the temporary file is removed in any case.
class OutputTemp {
 public:
  explicit OutputTemp(const std::string& target);
  ~OutputTemp();
  OutputTemp(const OutputTemp&) = delete;
  OutputTemp& operator=(const OutputTemp&) = delete;
  const std::string& Path() const { return temp_; }  // empty when it could not be made
  const std::string& Error() const { return error_; }
  bool Commit(std::string& error);

 private:
  std::string target_;  // as given, for messages and for a stream
  std::string place_;   // the plain file to replace: the target, or where its link leads
  bool stream_ = false;
  std::string temp_;
  std::string error_;
  bool committed_ = false;
};

// A file read whole, at most limit bytes ("-" reads standard input). A file
// larger than that is refused as soon as the read passes the limit; fault
// says which of the two a false was, for the caller to tell bad input (too
// large) from a failed read.
enum class InputFault { None, Unreadable, TooLarge };
bool InputRead(const std::string& path, size_t limit, std::string& bytes, std::string& error, InputFault& fault);
bool InputRead(const std::string& path, size_t limit, std::string& bytes, std::string& error);

}  // namespace host
