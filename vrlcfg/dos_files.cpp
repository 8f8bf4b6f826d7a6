/*
 * Carries a host path into the hosted PC's file services: DosPathOf splits it, DosFileRun makes
 * its folder current and puts the one shared FileMachine in scope, and SettingsLoad and
 * SettingsSave do their work as callbacks inside that. The current folder belongs to the whole
 * process, so while a callback runs, other relative paths resolve against that folder too.
 */
#include "vrlcfg/dos_files.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/hosted/machine.h"

namespace vrlcfg {

DosPath DosPathOf(const std::string& path) {
  DosPath p;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    p.name = path;
  } else {
    // An empty folder means the current one, so "/a.cfg" has to give "/" here; "etc/a.cfg" gives
    // "etc" and "a.cfg".
    p.folder = slash == 0 ? "/" : path.substr(0, slash);
    p.name = path.substr(slash + 1);
  }
  if (p.name.empty() || p.name == "." || p.name == "..") {
    p.error = "\"" + path + "\" names no file";
  } else if (p.name.size() > kLongestDosName) {
    p.error = "the file name \"" + p.name + "\" is longer than " + std::to_string(kLongestDosName) + " characters";
  } else if (p.name.find('\\') != std::string::npos || (p.name.size() >= 2 && p.name[1] == ':')) {
    p.error = "the file name \"" + p.name + "\" holds a \\ or a drive letter, which DOS takes as its own";
  }
  return p;
}

DosFolder::DosFolder(const DosPath& path) {
  if (path.folder.empty()) {
    entered_ = true;
    return;
  }
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) return;
  before_ = here;
  entered_ = chdir(path.folder.c_str()) == 0;
  // Set only after a chdir that worked, so the destructor goes back only when the folder was
  // really changed.
  moved_ = entered_;
}

DosFolder::~DosFolder() {
  if (moved_ && chdir(before_.c_str()) != 0) {
    // Nothing later depends on the folder: every path was resolved before.
  }
}

hosted::Machine& FileMachine() {
  static hosted::Machine machine;  // virtual time; file services need no line
  return machine;
}

bool DosFileRun(const std::string& path, std::string& error, const std::function<bool(const DosPath& dos)>& work) {
  const DosPath dos = DosPathOf(path);
  if (!dos.error.empty()) {
    error = dos.error;
    return false;
  }
  DosFolder folder(dos);
  if (!folder.Entered()) {
    error = "cannot enter the folder \"" + dos.folder + "\": " + strerror(errno);
    return false;
  }
  // Declared after folder and so destroyed before it: the machine leaves scope while the path's
  // folder is still current.
  hosted::MachineScope scope(FileMachine());
  return work(dos);
}

bool SettingsLoad(const std::string& path, ButtonConfig& config, std::string& error) {
  config = DefaultConfig;
  return DosFileRun(path, error, [&](const DosPath& dos) {
    // Only a plain file: a device or a FIFO could be read without end.
    struct stat st;
    if (stat(dos.name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      error = "\"" + path + "\" is not a plain file";
      return false;
    }
    if (LoadConfig(config, dos.name.c_str())) return true;
    // Only ENOENT counts as a missing file; another failure is reported, so the defaults are not
    // mistaken for the file's content.
    if (stat(dos.name.c_str(), &st) != 0 && errno == ENOENT) {
      config = DefaultConfig;  // no file: the defaults, as the configurator starts
      return true;
    }
    error = "cannot read \"" + path + "\"";
    return false;
  });
}

bool SettingsSave(const std::string& path, const ButtonConfig& config, std::string& error) {
  return DosFileRun(path, error, [&](const DosPath& dos) {
    hosted::Dos& files = FileMachine().dos;
    // The machine is shared between calls, so a fault left from an earlier save could otherwise be
    // given as this one's reason.
    files.ClearWriteFault();
    if (SaveConfig(config, dos.name.c_str())) return true;
    // The reason as the host gave it: read-only, full, not permitted...
    error = "cannot save \"" + path + "\"";
    if (!files.WriteFault().empty()) error += ": " + files.WriteFault();
    return false;
  });
}

}  // namespace vrlcfg
