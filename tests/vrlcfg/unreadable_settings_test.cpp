// vrlcfg with a settings file there that it may not read: every command that
// reads the settings file refuses with exit code 1 and one line, and leaves
// the file and its folder as they were. A file that cannot be read is never
// taken for a missing one, whose defaults would then be shown, exported,
// programmed or saved over it.
//
// Root reads a file of mode 000, so as root (CI) vrlcfg runs as the user
// nobody, in a folder of nobody's, over a file of root's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/host_io.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNobody = 65534;

struct Result {
  int code;
  std::string out, err;
};

class UnreadableSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    // Settings no default has: a bounce of 55 ms, button n on key n + 1.
    std::string text;
    for (int b = 1; b <= 64; ++b) text += std::to_string(b + 1) + "\r\n";
    settings = text + "55\r\n";
    std::ofstream(dir / "VRLGUI.CFG", std::ios::binary) << settings;
    // A file to import, written as export writes it (of the defaults).
    ASSERT_EQ(Run({"--file", dir / "defaults.cfg", "export", "in.json"}, false).code, 0);
    ASSERT_EQ(chmod((dir / "in.json").c_str(), 0644), 0);
    ASSERT_EQ(chmod((dir / "VRLGUI.CFG").c_str(), 0), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(dir.Path().c_str(), kNobody, kNobody), 0);
      asNobody = true;
    }
    // Whether vrlcfg can run there as that user, and the file is unreadable
    // to it (a user with every right to files would read it).
    const Result probe =
        RunProgram("/bin/sh", {"-c", "id -u; test -x \"$0\" || exit 2; test -r VRLGUI.CFG", VRLCFG_PATH});
    if (asNobody && probe.out != std::to_string(kNobody) + "\n") {
      GTEST_SKIP() << "cannot run a program as the user " << kNobody << " here: " << probe.out << probe.err;
    }
    if (probe.code == 2)
      GTEST_SKIP() << "the user " << (asNobody ? kNobody : int(geteuid())) << " cannot run " << VRLCFG_PATH;
    if (probe.code == 0) GTEST_SKIP() << "a file of mode 000 is readable to the user the tests run as";
    ASSERT_EQ(probe.code, 1) << probe.err;
    before = Names();
  }

  Result RunProgram(const std::string& program, std::vector<std::string> args, bool dropped = true) {
    testsupport::ChildOptions o;
    o.program = program;
    o.args = std::move(args);
    o.dir = dir.Path();
    o.env = {"VORREL_LINE"};  // the simulated unit inside the process
    if (dropped && asNobody) o.group = o.user = kNobody;
    testsupport::ChildResult r = testsupport::ChildRun(o);
    return {r.exitCode, r.out, r.err};
  }
  Result Run(std::vector<std::string> args, bool dropped = true) {
    return RunProgram(VRLCFG_PATH, std::move(args), dropped);
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The file's bytes and rights; read as the test's user, who may have to
  // give itself the right first.
  std::string Bytes() const {
    const std::string path = dir / "VRLGUI.CFG";
    chmod(path.c_str(), 0600);
    std::string bytes = testsupport::ReadText(path);
    chmod(path.c_str(), 0);
    return bytes;
  }
  unsigned Mode() const {
    struct stat st {};
    return stat((dir / "VRLGUI.CFG").c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0777;
  }

  testsupport::TempDir dir{"vrlcfg_unreadable_"};
  bool asNobody = false;
  std::string settings;
  std::vector<std::string> before;
};

TEST_F(UnreadableSettings, EveryCommandThatReadsItRefusesAndLeavesItAsItWas) {
  const std::string absolute = dir / "VRLGUI.CFG";
  const struct {
    std::vector<std::string> args;
    std::string name;  // as the message names the file
  } cases[] = {
      {{"show"}, "VRLGUI.CFG"},
      {{"show", "--json"}, "VRLGUI.CFG"},
      {{"set", "1", "F1"}, "VRLGUI.CFG"},
      {{"--file", absolute, "set", "2", "F2"}, absolute},
      {{"clear", "1"}, "VRLGUI.CFG"},
      {{"bounce", "20"}, "VRLGUI.CFG"},
      {{"reset"}, "VRLGUI.CFG"},
      {{"export"}, "VRLGUI.CFG"},
      {{"export", "--format", "csv", "out.csv"}, "VRLGUI.CFG"},
      {{"import", "in.json"}, "VRLGUI.CFG"},
      {{"labels", "sheet.pdf"}, "VRLGUI.CFG"},
      {{"program", "--line", "simulated"}, "VRLGUI.CFG"},
      {{"script"}, "VRLGUI.CFG"},
      {{"script", "out.scr"}, "VRLGUI.CFG"},
  };
  for (const auto& c : cases) {
    std::string command;
    for (const std::string& a : c.args) command += " " + a;
    SCOPED_TRACE("vrlcfg" + command);
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "vrlcfg: cannot open \"" + c.name + "\": Permission denied\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Mode(), 0u);
    EXPECT_EQ(Bytes(), settings);
    EXPECT_EQ(Names(), before) << "a file was made or removed";
  }
}

}  // namespace
