// The settings file and scripts, read and written by the system's own code
// (LoadConfig, SaveConfig, the runtime's text files) on a hosted PC's DOS.
//
// The DOS side hands a file system at most kLongestFileName (79) characters
// of a name and takes "\" and a drive letter as its own, so a host path is
// split into its folder, made current for the call, and a bare name that DOS
// can take whole.
#pragma once

#include <functional>
#include <string>
#include "configurator/config.h"
#include "runtime/textfile.h"

namespace hosted {
class Machine;
}

namespace vrlcfg {

// A bare name leaves room for the ".$$$" of the safe save (ConfigTempName)
// within what DOS is handed: 75 characters.
constexpr size_t kLongestDosName = kLongestFileName - (sizeof ".$$$" - 1);

struct DosPath {
  std::string folder;  // empty: the current folder
  std::string name;    // as DOS is handed it
  std::string error;   // why the path cannot be handed to DOS; empty when it can
};
DosPath DosPathOf(const std::string& path);

// While it lives, the path's folder is the current folder.
class DosFolder {
 public:
  explicit DosFolder(const DosPath& path);
  ~DosFolder();
  DosFolder(const DosFolder&) = delete;
  DosFolder& operator=(const DosFolder&) = delete;
  bool Entered() const { return entered_; }

 private:
  std::string before_;
  bool entered_ = false;
  bool moved_ = false;
};

// The machine the file operations run on (virtual time, nothing on the line).
hosted::Machine& FileMachine();

// Runs work with the path's folder current and FileMachine in scope; false
// (with the reason) when the path cannot be handed to DOS or its folder
// cannot be entered, else what work returns.
bool DosFileRun(const std::string& path, std::string& error, const std::function<bool(const DosPath& dos)>& work);

// LoadConfig over DefaultConfig; a missing file gives the defaults, as the
// configurator reads it. False (with the reason) when the file is there but
// cannot be read, so that nothing is written over it.
bool SettingsLoad(const std::string& path, ButtonConfig& config, std::string& error);
// SaveConfig, the configurator's safe save.
bool SettingsSave(const std::string& path, const ButtonConfig& config, std::string& error);

}  // namespace vrlcfg
