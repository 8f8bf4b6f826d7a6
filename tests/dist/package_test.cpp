// The Debian package as a user gets it: built by cpack from this build and
// unpacked by dpkg-deb into a temporary root (the fixture build_package.sh,
// in a folder of the ctest run's own), checked by lintian, and its programs,
// manual pages, desktop entry and icons used from that root, so a packaging
// mistake fails here.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/script/script_fixture.h"
#include "tests/support/child.h"
#include "tests/support/host_io.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Quoted;
using testsupport::ShellResult;

// Every command line of the packaging tests is bounded: a minute unless it says.
ShellResult Shell(const std::string& command, int seconds = 60) { return testsupport::Shell(command, seconds); }

// The fixture's folder for the ctest run that runs this test, the parent of
// this process as of the fixture's; VRL_PACKAGE_DIR names another (a run by
// hand, of a package built with build_package.sh).
fs::path PackageDir() {
  const char* given = getenv("VRL_PACKAGE_DIR");
  if (given != nullptr && *given != '\0') return given;
  return fs::path(VRL_PACKAGE_RUNS) / ("run-" + std::to_string(getppid()));
}

const fs::path kDir = PackageDir();
const fs::path kRoot = kDir / "root";
const fs::path kUsr = kRoot / "usr";
const std::string kVersion = VRL_VERSION;

// Without the package every test would fail on its own; one message says why.
class PackageBuilt : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(fs::is_directory(kRoot)) << "no package unpacked in " << kDir
                                         << ": run the tests through ctest, whose fixture package_build builds it, "
                                            "or name the folder of one in VRL_PACKAGE_DIR";
  }
};
::testing::Environment* const kPackageBuilt = ::testing::AddGlobalTestEnvironment(new PackageBuilt);

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path TheDeb() {
  for (const auto& entry : fs::directory_iterator(kDir))
    if (entry.path().extension() == ".deb") return entry.path();
  return {};
}

// Whitespace runs as one blank, words broken at a line end joined again:
// rendered manual pages break lines anywhere, and hyphenate (U+2010).
std::string Flattened(const std::string& text) {
  std::string joined = std::regex_replace(text, std::regex("\xE2\x80\x90\n\\s*"), "");
  joined = std::regex_replace(joined, std::regex(R"(-\n\s*)"), "-");
  return std::regex_replace(joined, std::regex(R"(\s+)"), " ");
}

std::string Field(const std::string& name) {
  auto r = Shell("dpkg-deb -f " + Quoted(TheDeb()) + " " + name);
  return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
}

TEST(Package, ControlFieldsCarryTheVersionTheLibrariesAndADescription) {
  ASSERT_FALSE(TheDeb().empty());
  EXPECT_EQ(TheDeb().filename(), "vorrel_" + kVersion + "_amd64.deb");
  EXPECT_EQ(Field("Package"), "vorrel");
  EXPECT_EQ(Field("Version"), kVersion);
  std::string depends = Field("Depends");
  for (const char* library : {"libc6 (", "libsdl2-2.0-0 (", "libstdc++6 ("})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
  std::string description = Field("Description");
  EXPECT_NE(description.find("- vrlgui, the configurator"), std::string::npos) << description;
  EXPECT_NE(description.find("/usr/share/vorrel/dos"), std::string::npos) << description;
}

// Errors and warnings fail; what lintian only notes (I:) stays. The
// override shown proves lintian read the package and its override file.
TEST(Package, LintianReportsNoErrorsAndNoWarnings) {
  auto r = Shell("lintian --tag-display-limit 0 --display-info --show-overrides " + Quoted(TheDeb()) + " 2>&1", 120);
  std::string problems;
  std::regex tag(R"(^[EW]: .*$)", std::regex::multiline);
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), tag), end; it != end; ++it) problems += it->str() + "\n";
  EXPECT_EQ(problems, "");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("O: vorrel: package-contains-documentation-outside-usr-share-doc"), std::string::npos) << r.out;
}

TEST(Package, LaysOutTheInstalledTree) {
  const char* const files[] = {"bin/vrlgui",
                               "bin/vrlscr",
                               "bin/vrldbg",
                               "bin/vrlunit",
                               "lib/vorrel/modules/vrlpanel.so",
                               "share/man/man1/vrlgui.1.gz",
                               "share/man/man1/vrlscr.1.gz",
                               "share/man/man1/vrldbg.1.gz",
                               "share/man/man1/vrlunit.1.gz",
                               "share/applications/vrlgui.desktop",
                               "share/vorrel/dos/VRLGUI.EXE",
                               "share/vorrel/dos/VRLSCR.EXE",
                               "share/vorrel/dos/VRLDBG.EXE",
                               "share/vorrel/dos/README.TXT",
                               "share/vorrel/dos/SAMPLE.SCR",
                               "share/doc/vorrel/copyright",
                               "share/doc/vorrel/changelog.gz",
                               "share/doc/vorrel/README.md"};
  for (const char* f : files) EXPECT_TRUE(fs::is_regular_file(kUsr / f)) << f;
  for (const auto& entry : fs::directory_iterator(kUsr / "bin")) {
    fs::path path = entry.path();
    std::string program = path.filename();
    EXPECT_NE(fs::status(path).permissions() & fs::perms::others_exec, fs::perms::none) << program;
    auto sections = Shell("readelf -S " + Quoted(path));
    EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos) << program << " is not stripped";
  }
  // The DOS files are the build's, byte for byte.
  for (const char* name : {"VRLGUI.EXE", "VRLSCR.EXE", "VRLDBG.EXE", "README.TXT", "SAMPLE.SCR"})
    EXPECT_EQ(ReadAll(kUsr / "share/vorrel/dos" / name), ReadAll(fs::path(VRL_DOS_DIR) / name)) << name;
}

// The package names its makers once, the same in the control file, the
// copyright file and the changelog, and at an address of its own, not a
// placeholder domain kept for examples.
TEST(Package, MaintainerCopyrightAndChangelogNameTheProjectsOwnContact) {
  const std::string maintainer = Field("Maintainer");
  EXPECT_EQ(maintainer.rfind("Vorrel tool set developers <", 0), 0u) << maintainer;
  EXPECT_FALSE(std::regex_search(maintainer, std::regex(R"(@(.*\.)?example\.(org|com|net)>)"))) << maintainer;
  std::string copyright = ReadAll(kUsr / "share/doc/vorrel/copyright");
  EXPECT_NE(copyright.find("\nUpstream-Contact: " + maintainer + "\n"), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("\nCopyright: 2026 Vorrel tool set developers\n"), std::string::npos) << copyright;
  auto changelog = Shell("gzip -dc " + Quoted(kUsr / "share/doc/vorrel/changelog.gz"));
  EXPECT_NE(changelog.out.find("\n -- " + maintainer + "  "), std::string::npos) << changelog.out;
}

TEST(Package, ChangelogOpensWithThisVersion) {
  auto r = Shell("gzip -dc " + Quoted(kUsr / "share/doc/vorrel/changelog.gz"));
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "vorrel (" + kVersion + ") unstable; urgency=medium");
}

// ---- manual pages -----------------------------------------------------------

const std::string kManEnv = "MANWIDTH=80 MANPAGER=cat PAGER=cat LC_ALL=C.UTF-8 ";

// Every command the package installs, also one that joins later, has its
// page, and every page renders without a warning.
TEST(Package, EveryCommandHasAManualPageThatRendersWithoutWarnings) {
  std::vector<std::string> commands;
  for (const auto& entry : fs::directory_iterator(kUsr / "bin")) commands.push_back(entry.path().filename());
  EXPECT_GE(commands.size(), 4u);
  for (const std::string& command : commands) {
    fs::path page = kUsr / "share/man/man1" / (command + ".1.gz");
    ASSERT_TRUE(fs::exists(page)) << command;
    EXPECT_EQ(Shell(kManEnv + "man --warnings -l " + Quoted(page) + " 2>&1 >/dev/null").out, "") << command;
  }
}

struct PageCase {
  const char* page;
  std::vector<std::string> says;  // in the rendered text, blanks flattened
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.page; }

class ManualPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(ManualPage, RendersWithoutWarningsAndSaysWhatTheReadmeSays) {
  fs::path page = kUsr / "share/man/man1" / (std::string(GetParam().page) + ".1.gz");
  ASSERT_TRUE(fs::exists(page));
  auto warnings = Shell(kManEnv + "man --warnings -l " + Quoted(page) + " 2>&1 >/dev/null");
  EXPECT_EQ(warnings.out, "");
  auto rendered = Shell(kManEnv + "man -l " + Quoted(page) + " 2>/dev/null");
  EXPECT_EQ(rendered.status, 0);
  std::string text = Flattened(rendered.out);
  EXPECT_NE(text.find("Vorrel tool set " + kVersion), std::string::npos) << "version in the footer";
  for (const std::string& s : GetParam().says) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

const std::string kLine = "VORREL_LINE=unix:PATH";
const std::string kUnopenedLine = "A line that cannot be opened is one line on standard error and exit code 1.";
const std::string kCtrlC = "Ctrl-C reaches the PC as Left Ctrl and C (1D 2E AE 9D)";
const std::string kEscape = "Ctrl-] is the host's own key: it never reaches the PC and ends the program";

INSTANTIATE_TEST_SUITE_P(
    Pages, ManualPage,
    ::testing::Values(
        PageCase{"vrlgui",
                 {"SYNOPSIS", "--scale=N", "--aspect", "--help", "--version", kLine, kUnopenedLine, "VRLGUI.CFG",
                  "ends with CR LF (0x0D 0x0A)", "a file whose lines end in LF alone is read as one line",
                  "EXIT STATUS", "\"Unable to save VRLGUI.CFG.\"", "\"This application requires a VGA-adaptor\""}},
        PageCase{"vrlscr",
                 {"[/?|/H] [/S] [SCRIPT]", kLine, kUnopenedLine, kCtrlC, kEscape, "vrlscr /S < file",
                  "Enter answers a script's \"< 1C\"", "a file whose lines end in LF alone is one single line",
                  "EXIT STATUS", "A wait ran past its 2000 ms limit", "Unable to process script: \"CON\""}},
        PageCase{"vrldbg", {kLine, kUnopenedLine, kCtrlC, kEscape, "Escape ends vrldbg", "EXIT STATUS"}},
        PageCase{"vrlunit",
                 {"press N", "tap N", "--eeprom FILE", "--version", "owner-only permissions", "EXIT STATUS"}}),
    [](const auto& info) { return std::string(info.param.page); });

// ---- the desktop entry and its icons ----------------------------------------

std::string DesktopKey(const std::string& entry, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(entry, m, std::regex("(^|\n)" + key + "=([^\n]*)"))) return "";
  return m[2].str();
}

TEST(DesktopEntry, ValidatesAndNamesTheInstalledCommandIconAndWindowClass) {
  fs::path file = kUsr / "share/applications/vrlgui.desktop";
  auto r = Shell("desktop-file-validate " + Quoted(file) + " 2>&1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  std::string entry = ReadAll(file);
  EXPECT_TRUE(fs::exists(kUsr / "bin" / DesktopKey(entry, "Exec")));
  EXPECT_TRUE(fs::exists(kUsr / "share/icons/hicolor/48x48/apps" / (DesktopKey(entry, "Icon") + ".png")));
  EXPECT_EQ(DesktopKey(entry, "StartupWMClass"), "vrlgui");
  EXPECT_NE(DesktopKey(entry, "Categories").find("Settings;"), std::string::npos);
}

uint32_t Big32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint8_t(b[at + 3]);
}

TEST(DesktopEntry, EveryIconIsAPngOfItsFoldersSize) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    std::string s = std::to_string(size);
    std::string png = ReadAll(kUsr / "share/icons/hicolor" / (s + "x" + s) / "apps/vrlgui.png");
    ASSERT_GE(png.size(), 24u) << s;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << s;
    EXPECT_EQ(png.substr(12, 4), "IHDR") << s;
    EXPECT_EQ(Big32(png, 16), uint32_t(size)) << s;
    EXPECT_EQ(Big32(png, 20), uint32_t(size)) << s;
  }
}

// ---- the installed programs -------------------------------------------------

TEST(InstalledPrograms, VersionsAreTheProjectVersion) {
  for (const char* command : {"vrlgui", "vrlscr", "vrldbg", "vrlunit"}) {
    EXPECT_EQ(Shell(Quoted(kUsr / "bin" / command) + " --version </dev/null").out,
              std::string(command) + " " + kVersion + "\n");
  }
  if (fs::exists(kUsr / "bin/vrlcfg")) {
    EXPECT_EQ(Shell(Quoted(kUsr / "bin/vrlcfg") + " --version").out, "vrlcfg " + kVersion + "\n");
  }
}

TEST(InstalledPrograms, ScriptRunnerShowsItsHelpAndRunsTheInstalledSample) {
  auto help = Shell(Quoted(kUsr / "bin/vrlscr") + " \"/?\" </dev/null");
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.out, scripttest::kHelpPage);
  // The sample, with its CR LF line ends, against the simulated unit.
  auto sample = Shell("cd " + Quoted(kUsr / "share/vorrel/dos") + " && " + Quoted(kUsr / "bin/vrlscr") +
                      " SAMPLE.SCR </dev/null");
  EXPECT_EQ(sample.status, 0) << sample.out;
  EXPECT_EQ(sample.out, scripttest::kBanner + "-> 0xC2\r\n<- 0xC2\r\n-> 0x14\r\n<- 0xC2\r\n");
}

// The console tools carry no SDL2: their unit panel is a module of theirs in
// the package's private folder, loaded only with VORREL_UNIT_PANEL=1.
TEST(InstalledPrograms, ConsoleToolsLoadTheUnitPanelModuleOnlyWhenAsked) {
  for (const char* program : {"bin/vrlscr", "bin/vrldbg"}) {
    auto needed = Shell("readelf -d " + Quoted(kUsr / program));
    EXPECT_NE(needed.out.find("(NEEDED)"), std::string::npos) << needed.out;
    EXPECT_EQ(needed.out.find("libSDL2"), std::string::npos) << program << ":\n" << needed.out;
  }
  EXPECT_NE(Shell("readelf -d " + Quoted(kUsr / "lib/vorrel/modules/vrlpanel.so")).out.find("libSDL2"),
            std::string::npos);

  testsupport::TempDir dir;
  std::ofstream(dir / "empty.scr").close();
  auto run = [&](const std::string& program) {
    return Shell("cd " + Quoted(dir.Path()) + " && env -u DISPLAY VORREL_UNIT_PANEL=1 " + Quoted(program) +
                 " /S empty.scr </dev/null 2>&1");
  };
  // Installed: the module is found, binds to the program and opens the panel,
  // which finds no display; the script runs on.
  auto installed = run(kUsr / "bin/vrlscr");
  EXPECT_EQ(installed.status, 0) << installed.out;
  EXPECT_NE(installed.out.find("unit panel: no display to open it on\n"), std::string::npos) << installed.out;
  // A copy away from the module says so in one line, and runs on.
  fs::copy_file(kUsr / "bin/vrlscr", dir / "vrlscr");
  auto alone = run(dir / "vrlscr");
  EXPECT_EQ(alone.status, 0) << alone.out;
  std::regex said(R"(^unit panel: .*$)", std::regex::multiline);
  auto lines = std::distance(std::sregex_iterator(alone.out.begin(), alone.out.end(), said), std::sregex_iterator());
  EXPECT_EQ(lines, 1) << alone.out;
  EXPECT_NE(alone.out.find("unit panel: cannot load its module: "), std::string::npos) << alone.out;
}

TEST(InstalledPrograms, MonitorShowsTheButtonsOfTheInstalledUnit) {
  testsupport::TempDir dir;
  std::string socket = dir / "line";
  testsupport::ChildOptions u;
  u.program = (kUsr / "bin/vrlunit").string();
  u.args = {socket};
  u.input = testsupport::ChildInput::Pipe;
  testsupport::Child unit(u);
  ASSERT_TRUE(unit.WaitError("serving"));
  testsupport::ChildOptions m;
  m.program = (kUsr / "bin/vrldbg").string();
  m.dir = dir.Path();
  m.env = {"VORREL_LINE=unix:" + socket};
  m.input = testsupport::ChildInput::Pipe;
  testsupport::Child monitor(m);
  ASSERT_TRUE(monitor.WaitOutput("press Esc to Quit.")) << monitor.Output();
  // The monitor takes the line 100 ms after its banner: tap R until it shows.
  bool seen = false;
  for (int i = 0; i < 20 && !seen; ++i) {
    unit.Write("tap 9\n");
    seen = monitor.WaitOutput("+ Make  20", 300ms);
  }
  ASSERT_TRUE(seen) << monitor.Output();
  unit.Write("tap 21\n");  // Escape
  EXPECT_EQ(monitor.Wait(5000ms), 0) << monitor.Output();
}

TEST(InstalledPrograms, ConfiguratorOpensItsWindowWithTheDesktopEntrysClass) {
  if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool") || !testsupport::OnPath("xprop"))
    GTEST_SKIP() << "Xvfb, xdotool or xprop missing";
  testsupport::Xvfb display;
  ASSERT_TRUE(display.Running());
  testsupport::TempDir dir;
  testsupport::ChildOptions o;
  o.program = (kUsr / "bin/vrlgui").string();
  o.dir = dir.Path();
  o.env = {"DISPLAY=" + display.Name(), "VORREL_LINE", "SDL_VIDEO_X11_WMCLASS"};
  o.outputFile = "stdout.txt";
  testsupport::Child vrlgui(o);
  std::string window;
  for (auto end = std::chrono::steady_clock::now() + 20s; window.empty() && std::chrono::steady_clock::now() < end;) {
    std::string found = testsupport::Xdotool(display, "search --name '^VRLGUI$'");
    window = found.substr(0, found.find('\n'));
    if (window.empty()) std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(window.empty()) << ReadAll(dir / "stdout.txt");
  if (!window.empty()) {
    auto wmClass = Shell("DISPLAY=" + display.Name() + " xprop -id " + window + " WM_CLASS");
    EXPECT_EQ(wmClass.out, "WM_CLASS(STRING) = \"vrlgui\", \"vrlgui\"\n");
  }
  vrlgui.Signal(SIGTERM);
  EXPECT_GE(vrlgui.Finish(5000ms), 0) << "vrlgui did not end at SIGTERM";
}

}  // namespace
