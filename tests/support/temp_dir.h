// A fresh folder under /tmp for one test, removed with all in it when the
// object goes, also where a test took away its owner's rights on the way.
//
//   testsupport::TempDir dir("vrlunit_");
//   std::string path = dir / "unit.eeprom";
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "vrl_test_") {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() { Remove(); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }  // empty when it could not be made
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // True when the folder is gone.
  bool Remove() {
    if (path_.empty()) return true;
    std::error_code ignored;
    GiveBackRights(path_);
    std::filesystem::remove_all(path_, ignored);
    bool gone = !std::filesystem::exists(path_, ignored);
    if (gone) path_.clear();
    return gone;
  }

 private:
  static void GiveBackRights(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::directory_iterator it(dir, ignored), end; it != end; it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) GiveBackRights(it->path());
    }
  }

  std::string path_;
};

// While it lives, the current folder is dir; the one before comes back at Leave().
class CurrentDir {
 public:
  explicit CurrentDir(const std::string& dir) {
    char here[4096];
    if (getcwd(here, sizeof here) != nullptr) before_ = here;
    entered_ = chdir(dir.c_str()) == 0;
  }
  ~CurrentDir() { Leave(); }
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;

  bool Entered() const { return entered_; }
  // True when the folder before is current again.
  bool Leave() {
    if (before_.empty()) return false;
    bool back = chdir(before_.c_str()) == 0;
    if (back) before_.clear();
    return back;
  }

 private:
  std::string before_;
  bool entered_ = false;
};

}  // namespace testsupport
