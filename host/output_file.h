// Files that vrlcfg writes itself (exports, label sheets, scripts): written
// to a temporary file of their own beside the target, created exclusively,
// and only then put in the target's place, so a failed write leaves what
// was there.
#pragma once

#include <string>

namespace host {

// "-" writes to standard output.
bool OutputWrite(const std::string& path, const std::string& bytes, std::string& error);

// The temporary file for a writer that needs a path (cairo's PDF and SVG
// surfaces): made exclusively beside the target; Commit puts it in place,
// otherwise it is removed.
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
  std::string target_;
  std::string temp_;
  std::string error_;
  bool committed_ = false;
};

// A file read whole, at most limit bytes ("-" reads standard input).
bool InputRead(const std::string& path, size_t limit, std::string& bytes, std::string& error);

}  // namespace host
