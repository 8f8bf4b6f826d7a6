// The settings file on the hosted PC: DOS file services over real files in a
// fresh folder, where names, directories, links and permissions are the
// host's. The cases every platform shares are in config_cases_test.cpp; here
// the platform under them, with faults put into the host's own file calls,
// and the cases only the host has.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "configurator/config.h"
#include "pc/hosted/machine.h"
#include "tests/configurator/settings_platform.h"
#include "tests/support/child.h"
#include "tests/support/machine_in_folder.h"
#include "tests/support/temp_dir.h"

// ---- faults in the host's file calls ----------------------------------------
//
// While armed, the calls that change files or move their bytes (open, write
// and close of what was opened, rename, unlink) are counted; the one numbered
// failAt fails with EIO without effect, and after the one numbered stopAfter
// the process ends at once, as a killed program does. These definitions take
// the place of the C library's for the code of this test program.

namespace hostfault {

constexpr int kStoppedStatus = 77;

bool armed = false;
int calls = 0;
int failAt = -1;
int stopAfter = -1;
std::set<int> descriptors;

using OpenFn = int (*)(const char*, int, ...);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using CloseFn = int (*)(int);
using RenameFn = int (*)(const char*, const char*);
using UnlinkFn = int (*)(const char*);

// The C library's own, looked up at the first call (which may come before
// this program's static initialisation).
template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void Arm(int fail, int stop) {
  armed = true;
  calls = 0;
  failAt = fail;
  stopAfter = stop;
  descriptors.clear();
}

int Disarm() {
  armed = false;
  return calls;
}

// The number of the call, or -1 when it is not counted.
int Take() { return armed ? calls++ : -1; }
bool Failing(int call) {
  if (call < 0 || call != failAt) return false;
  errno = EIO;
  return true;
}
void After(int call) {
  if (call >= 0 && call == stopAfter) _exit(kStoppedStatus);
}

}  // namespace hostfault

// Another program at work in the folder: while armed, it acts once, right
// after the close of the file a save created under a "$$$" name, or right
// before the rename that would give that file the settings file's name.
namespace racer {

enum class At { Never, AfterTheClose, BeforeTheRename };
At at = At::Never;
std::function<void()> act;
int created = -1;

bool Temporary(const char* path) {
  const size_t n = strlen(path);
  return n >= 4 && strcmp(path + n - 4, ".$$$") == 0;
}
void Act(At now) {
  if (at != now) return;
  at = At::Never;
  act();
}

}  // namespace racer

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  static const auto realOpen = hostfault::Real<hostfault::OpenFn>("open");
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list ap;
    va_start(ap, flags);
    mode = mode_t(va_arg(ap, unsigned));
    va_end(ap);
  }
  const int call = hostfault::Take();
  if (hostfault::Failing(call)) return -1;
  const int fd = realOpen(path, flags, mode);
  if (call >= 0 && fd >= 0) hostfault::descriptors.insert(fd);
  if ((flags & O_CREAT) && racer::Temporary(path)) racer::created = fd;
  hostfault::After(call);
  return fd;
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto realWrite = hostfault::Real<hostfault::WriteFn>("write");
  const int call = hostfault::descriptors.count(fd) ? hostfault::Take() : -1;
  if (hostfault::Failing(call)) return -1;
  const ssize_t n = realWrite(fd, buffer, count);
  hostfault::After(call);
  return n;
}

extern "C" int close(int fd) {
  static const auto realClose = hostfault::Real<hostfault::CloseFn>("close");
  const int call = hostfault::descriptors.count(fd) ? hostfault::Take() : -1;
  if (call >= 0) hostfault::descriptors.erase(fd);
  if (hostfault::Failing(call)) {
    realClose(fd);  // the descriptor is gone all the same, as Linux does
    errno = EIO;
    return -1;
  }
  const int result = realClose(fd);
  hostfault::After(call);
  if (fd == racer::created) {
    racer::created = -1;
    racer::Act(racer::At::AfterTheClose);
  }
  return result;
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto realRename = hostfault::Real<hostfault::RenameFn>("rename");
  if (racer::Temporary(from)) racer::Act(racer::At::BeforeTheRename);
  const int call = hostfault::Take();
  if (hostfault::Failing(call)) return -1;
  const int result = realRename(from, to);
  hostfault::After(call);
  return result;
}

extern "C" int unlink(const char* path) noexcept {
  static const auto realUnlink = hostfault::Real<hostfault::UnlinkFn>("unlink");
  const int call = hostfault::Take();
  if (hostfault::Failing(call)) return -1;
  const int result = realUnlink(path);
  hostfault::After(call);
  return result;
}

// ---- the hosted PC under the shared cases ------------------------------------

namespace testconfig {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

hosted::MachineOptions FromTickZero() {
  hosted::MachineOptions o;
  o.startTick = 0;
  return o;
}

class HostedPlatform : public Platform {
 public:
  HostedPlatform() : machine_(FromTickZero()), scope_(machine_), dir_("vrl_config_"), here_(dir_.Path()) {
    EXPECT_TRUE(here_.Entered());
  }
  ~HostedPlatform() override { EXPECT_TRUE(here_.Leave()); }

  void Clear() override {
    for (const std::string& name : Names()) ::unlink(name.c_str());
  }
  void Put(const std::string& name, const std::string& text) override { std::ofstream(name, std::ios::binary) << text; }
  std::string Text(const std::string& name) override { return ReadFile(name); }
  std::vector<std::string> Names() override {
    std::vector<std::string> names;
    if (DIR* d = opendir(".")) {
      while (dirent* e = readdir(d)) {
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  int SaveCalls(const ButtonConfig& config, const char* name) override {
    hostfault::Arm(-1, -1);
    SaveConfig(config, name);
    return hostfault::Disarm();
  }
  bool SaveFailing(const ButtonConfig& config, const char* name, int call) override {
    hostfault::Arm(call, -1);
    const bool saved = SaveConfig(config, name);
    hostfault::Disarm();
    return saved;
  }
  // In a child process, which the stop ends for real.
  void SaveStopped(const ButtonConfig& config, const char* name, int call) override {
    const int code = testsupport::ChildCall([&] {
      hostfault::Arm(-1, call);
      SaveConfig(config, name);
    });
    ASSERT_NE(code, -1) << "the save did not end";
    EXPECT_EQ(code, hostfault::kStoppedStatus) << "the save was not stopped after call " << call;
  }

 private:
  hosted::Machine machine_;
  hosted::MachineScope scope_;
  testsupport::TempDir dir_;
  testsupport::CurrentDir here_;
};

}  // namespace

std::unique_ptr<Platform> MakePlatform() { return std::make_unique<HostedPlatform>(); }

}  // namespace testconfig

// ---- what only the host has --------------------------------------------------

namespace {

using testconfig::SavedText;

class HostedFiles : public testsupport::MachineInFolder {
 protected:
  HostedFiles() : MachineInFolder("vrl_config_") {}
  static void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Text(const std::string& path) { return testconfig::ReadFile(path); }
  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  static bool IsRegularFile(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
};

// A link planted under the temporary name, or the settings file itself a
// link: the file the link leads to is never written, and the settings end up
// in a plain file of their own.
TEST_F(HostedFiles, SaveNeverWritesThroughALink) {
  const struct {
    const char* link;
    bool dangling;
  } cases[] = {{"VRLGUI.$$$", false}, {"VRLGUI.$$$", true}, {"VRLGUI.CFG", false}, {"VRLGUI.$$B", false}};
  for (const auto& c : cases) {
    const std::string victim = dir / "victim.txt";
    ::unlink(victim.c_str());
    ::unlink("VRLGUI.$$$");
    ::unlink("VRLGUI.CFG");
    ::unlink("VRLGUI.$$B");
    if (!c.dangling) Put(victim, "precious\n");
    if (std::string(c.link) != "VRLGUI.CFG") Put("VRLGUI.CFG", "5\r\n");
    ASSERT_EQ(symlink(victim.c_str(), c.link), 0);
    EXPECT_TRUE(SaveConfig(DefaultConfig, ConfigFileName)) << c.link;
    EXPECT_TRUE(IsRegularFile("VRLGUI.CFG")) << c.link;
    EXPECT_EQ(Text("VRLGUI.CFG"), SavedText(DefaultConfig)) << c.link;
    EXPECT_EQ(Exists(victim), !c.dangling) << c.link;
    if (!c.dangling) {
      EXPECT_EQ(Text(victim), "precious\n") << c.link;
    }
    EXPECT_FALSE(Exists("VRLGUI.$$$")) << c.link;
  }
}

// Another program replaces the new file under its temporary name once it is
// written: with a link to a file of its own (also under a name that differs
// in case, which DOS names match), or with a plain file of its own. The save
// does not report success for a file it did not write: after the close the
// old settings stay in place, and a swap between the last look and the
// rename itself still makes the save fail. Nothing is ever written through
// the link.
TEST_F(HostedFiles, ARacerSwappingTheTemporaryFileMakesTheSaveFail) {
  const std::string victim = dir / "victim.txt";
  const struct {
    const char* what;
    racer::At at;
    const char* name;  // what the racer puts there
    bool link;         // to the victim, else a plain file of its own
  } cases[] = {
      {"a link, after the close", racer::At::AfterTheClose, "VRLGUI.$$$", true},
      {"a link in lower case, after the close", racer::At::AfterTheClose, "vrlgui.$$$", true},
      {"a plain file, after the close", racer::At::AfterTheClose, "VRLGUI.$$$", false},
      {"a link, just before the rename", racer::At::BeforeTheRename, "VRLGUI.$$$", true},
      {"a plain file, just before the rename", racer::At::BeforeTheRename, "VRLGUI.$$$", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"VRLGUI.CFG", "VRLGUI.$$$", "vrlgui.$$$", "VRLGUI.$$B"}) ::unlink(name);
    Put(victim, "precious\n");
    Put("VRLGUI.CFG", "5\r\n");
    racer::act = [&c, &victim] {
      ::unlink("VRLGUI.$$$");
      if (c.link) {
        ASSERT_EQ(symlink(victim.c_str(), c.name), 0);
      } else {
        Put(c.name, "66\r\n");
      }
    };
    racer::at = c.at;
    machine.dos.ClearWriteFault();
    EXPECT_FALSE(SaveConfig(DefaultConfig, ConfigFileName));
    EXPECT_EQ(racer::at, racer::At::Never) << "the racer never came";
    EXPECT_EQ(machine.dos.WriteFault(), "VRLGUI.$$$ no longer holds the file written");
    EXPECT_EQ(Text(victim), "precious\n");
    if (c.at == racer::At::AfterTheClose) {
      EXPECT_TRUE(IsRegularFile("VRLGUI.CFG"));
      EXPECT_EQ(Text("VRLGUI.CFG"), "5\r\n") << "the old settings are not in place";
    }
    EXPECT_FALSE(Exists("VRLGUI.$$B"));
  }
  racer::at = racer::At::Never;
}

TEST_F(HostedFiles, DirectoryAsSettingsFileFailsToLoad) {
  ASSERT_EQ(mkdir("VRLGUI.CFG", 0700), 0);
  ButtonConfig config = DefaultConfig;
  EXPECT_FALSE(LoadConfig(config, ConfigFileName));
  EXPECT_EQ(config, DefaultConfig);
}

TEST_F(HostedFiles, SaveIntoMissingDirectoryFails) {
  EXPECT_FALSE(SaveConfig(DefaultConfig, "NODIR\\VRLGUI.CFG"));
  EXPECT_FALSE(Exists("NODIR"));
}

TEST_F(HostedFiles, SaveOntoDirectoryFailsAndLeavesIt) {
  ASSERT_EQ(mkdir("VRLGUI.CFG", 0700), 0);
  Put("VRLGUI.CFG/inside", "kept");
  EXPECT_FALSE(SaveConfig(DefaultConfig, ConfigFileName));
  EXPECT_EQ(Text("VRLGUI.CFG/inside"), "kept");
  EXPECT_FALSE(Exists("VRLGUI.$$$"));
}

TEST_F(HostedFiles, SaveInReadOnlyDirectoryFailsAndKeepsOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: directory permissions do not stop writes";
  ASSERT_EQ(mkdir("RO", 0700), 0);
  Put("RO/VRLGUI.CFG", "5\r\n");
  ASSERT_EQ(chmod("RO", 0500), 0);
  EXPECT_FALSE(SaveConfig(DefaultConfig, "RO\\VRLGUI.CFG"));
  chmod("RO", 0700);
  EXPECT_EQ(Text("RO/VRLGUI.CFG"), "5\r\n");
  EXPECT_FALSE(Exists("RO/VRLGUI.$$$"));
}

// The temporary file goes beside the target, not into the current directory.
TEST_F(HostedFiles, SaveInSubdirectoryUsesTemporaryBesideTarget) {
  ASSERT_EQ(mkdir("SUB", 0700), 0);
  Put("SUB/VRLGUI.CFG", "1\r\n");
  ASSERT_TRUE(SaveConfig(DefaultConfig, "SUB\\VRLGUI.CFG"));
  EXPECT_EQ(Text("SUB/VRLGUI.CFG"), SavedText(DefaultConfig));
  EXPECT_FALSE(Exists("SUB/VRLGUI.$$$"));
  EXPECT_FALSE(Exists("VRLGUI.$$$"));
  EXPECT_FALSE(Exists("VRLGUI.CFG"));
}

// ---- the whole process, with the host's rename or flush failing -------------

// The save tool (save_tool.cpp) under strace, every call of a kind failing
// with EIO: the save reports failure and the old file stays whole; the next
// run finds it and its save goes through, with the new file and the
// directory's entry flushed to the disk.
TEST(SaveProcess, FailingRenameOrFlushKeepsTheOldFile) {
  if (system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  const std::string tool = VRL_SAVE_TOOL;
  // LeakSanitizer, in a sanitized build, cannot run under ptrace.
  const std::string traced = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" timeout 60 strace -f -qq ";
  for (const char* calls : {"rename,renameat,renameat2", "fsync,fdatasync"}) {
    SCOPED_TRACE(calls);
    testsupport::TempDir dir("vrl_config_strace_");
    ButtonConfig old = DefaultConfig;
    old[kKeyBounce] = 33;
    std::ofstream(dir / "VRLGUI.CFG", std::ios::binary) << SavedText(old);
    const std::string in = "cd '" + dir.Path() + "' && ";
    const std::string injected = in + traced + "-o /dev/null -e trace=" + calls + " -e inject=" + calls +
                                 ":error=EIO '" + tool + "' 99 > out.txt";
    EXPECT_EQ(WEXITSTATUS(system(injected.c_str())), 1);
    EXPECT_EQ(testconfig::ReadFile(dir / "out.txt"), "loaded 33\nsave failed\n");
    EXPECT_EQ(testconfig::ReadFile(dir / "VRLGUI.CFG"), SavedText(old));

    const std::string plain = in + traced + "-o calls.txt -e trace=fsync '" + tool + "' 98 > out.txt";
    EXPECT_EQ(WEXITSTATUS(system(plain.c_str())), 0);
    EXPECT_EQ(testconfig::ReadFile(dir / "out.txt"), "loaded 33\nsaved\n");
    old[kKeyBounce] = 98;
    EXPECT_EQ(testconfig::ReadFile(dir / "VRLGUI.CFG"), SavedText(old));
    const std::string log = testconfig::ReadFile(dir / "calls.txt");
    size_t syncs = 0;
    for (size_t at = log.find("fsync("); at != std::string::npos; at = log.find("fsync(", at + 1)) ++syncs;
    EXPECT_EQ(syncs, 2u) << "the new file, then its directory:\n" << log;
  }
}

}  // namespace
