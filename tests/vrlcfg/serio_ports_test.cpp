// vrlcfg line list, bind and release on a sysfs tree of the test's own, with
// a small stand-in for the kernel's side of drvctl where a case needs the
// port to change (the real kernel's side: tests/qemu).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "vrlcfg/serio_ports.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vrlcfg::SerioOutcome;
using vrlcfg::SerioRoots;

// Replaces the file's whole content. A file that cannot be opened is passed over in silence, so
// its folder must exist before the call.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A missing file reads as empty, so FakeKernel sees no word there rather than an error.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// sys/bus/serio/{devices,drivers} and dev/, as the kernel lays them out.
struct FakeMachine {
  testsupport::TempDir dir{"serio_ports_"};
  // Built from dir, so it has to stay declared after it.
  SerioRoots roots{dir / "sys", dir / "dev"};

  FakeMachine() {
    fs::create_directories(Devices());
    fs::create_directories(Drivers());
    fs::create_directories(roots.dev);
    // serio_raw has no folder here; until RawDriverLoaded adds one, bind finds a kernel without
    // that driver and ends with code 1.
    for (const char* d : {"atkbd", "psmouse"}) fs::create_directories(Drivers() + "/" + d);
  }
  std::string Devices() const { return roots.sys + "/bus/serio/devices"; }
  std::string Drivers() const { return roots.sys + "/bus/serio/drivers"; }
  std::string Port(const std::string& name) const { return Devices() + "/" + name; }

  void AddPort(const std::string& name, const std::string& description, const std::string& driver) {
    fs::create_directories(Port(name));
    Write(Port(name) + "/description", description + "\n");
    Write(Port(name) + "/drvctl", "");
    SetDriver(name, driver);
  }
  void RawDriverLoaded() { fs::create_directories(Drivers() + "/serio_raw"); }
  // Puts the port in the driver's hands, or in none for an empty name. The old link goes first,
  // because making a link over an existing one fails, and misc goes with it, so that no serio_rawN
  // outlives its binding. The link is relative to the port's folder: two steps up from
  // devices/serio0 is bus/serio.
  void SetDriver(const std::string& port, const std::string& driver) {
    fs::remove(Port(port) + "/driver");
    fs::remove_all(Port(port) + "/misc");
    if (!driver.empty()) fs::create_directory_symlink("../../drivers/" + driver, Port(port) + "/driver");
  }
  // Bound to serio_raw with the device serio_rawN, its node made or not.
  void BindRaw(const std::string& port, int n, bool node = true) {
    SetDriver(port, "serio_raw");
    fs::create_directories(Port(port) + "/misc/serio_raw" + std::to_string(n));
    if (node) Write(roots.dev + "/serio_raw" + std::to_string(n), "");
  }
};

// The kernel's side of drvctl, as the real one behaves or as told to misbehave.
struct FakeKernel {
  enum class Mode { Kernel, IgnoresWrites, MakesNoNode, NoDriverTakesIt };
  // Polls the port's drvctl on a thread of its own, since SerioBind and SerioRelease hold the
  // test's thread while they wait for the change. The word serio_raw binds the port under the next
  // number; rescan hands it to atkbd, or to no driver, as the mode says.
  FakeKernel(FakeMachine& m, std::string port, Mode mode) : m_(m), port_(std::move(port)), mode_(mode) {
    thread_ = std::thread([this] {
      while (!stop_) {
        // A word whole: the write may be under way.
        std::string word = Read(m_.Port(port_) + "/drvctl");
        if (word == "serio_raw" || word == "rescan") {
          // Emptied so that one write is acted on once and not again at the next poll.
          Write(m_.Port(port_) + "/drvctl", "");
          // Recorded in every mode, IgnoresWrites too, which is why a release that fails still
          // expects "rescan;".
          written += word + ";";
          if (mode_ != Mode::IgnoresWrites && word == "serio_raw")
            m_.BindRaw(port_, next_++, mode_ != Mode::MakesNoNode);
          if (mode_ != Mode::IgnoresWrites && word == "rescan") {
            m_.SetDriver(port_, mode_ == Mode::NoDriverTakesIt ? "" : "atkbd");
          }
        }
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  // The thread works on the machine's files, so it is stopped and joined here; a test declares its
  // FakeMachine first, which then outlives the thread.
  ~FakeKernel() {
    stop_ = true;
    thread_.join();
  }
  std::string written;  // the words written to drvctl, each ended by ;

 private:
  FakeMachine& m_;
  std::string port_;
  Mode mode_;
  // The first bind makes serio_raw4, a number unlike the 0 of serio0, so the expected line shows
  // that the number is not taken from the port's name.
  int next_ = 4;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void Expect(const SerioOutcome& o, int code, const std::string& out, const std::string& err = "") {
  EXPECT_EQ(o.code, code);
  EXPECT_EQ(o.out, out);
  EXPECT_EQ(o.err, err);
}

// serio0's link leads to a driver folder that was never made, so the name serio_raw comes from the
// link alone. Its line takes the 1 from misc/serio_raw1. The stray serio_raw0 node gets a line of
// its own below the table, and a port with no driver shows a dash.
TEST(SerioPorts, TheListShowsEachPortItsDriverAndLine) {
  FakeMachine m;
  m.AddPort("serio0", "i8042 KBD port", "");
  m.BindRaw("serio0", 1);
  m.AddPort("serio1", "i8042 AUX port", "psmouse");
  m.AddPort("serio10", "i8042 AUX3 port", "");
  Write(m.roots.dev + "/serio_raw0", "");  // left by a port bound again since
  Expect(vrlcfg::SerioList(m.roots), 0,
         "PORT     DESCRIPTION      DRIVER     LINE\n"
         "serio0   i8042 KBD port   serio_raw  VORREL_LINE=" +
             m.roots.dev +
             "/serio_raw1\n"
             "serio1   i8042 AUX port   psmouse\n"
             "serio10  i8042 AUX3 port  -\n" +
             m.roots.dev + "/serio_raw0: no port of the list holds it\n");
}

// With no port bound to serio_raw the LINE column goes and a hint on binding follows the table. A
// machine without ports is a plain answer with code 0 here, whereas bind gives code 2 for the same
// state.
TEST(SerioPorts, WithoutALineTheListSaysHowToBindTheKeyboardPort) {
  FakeMachine m;
  m.AddPort("serio0", "i8042 KBD port", "atkbd");
  Expect(vrlcfg::SerioList(m.roots), 0,
         "PORT    DESCRIPTION     DRIVER\nserio0  i8042 KBD port  atkbd\n"
         "bind the keyboard port for the unit: sudo vrlcfg line bind serio0\n");
  FakeMachine none;
  Expect(vrlcfg::SerioList(none.roots), 0, "no PS/2 port on this machine (" + none.Devices() + " lists none)\n");
}

// kbd is looked up by the description "i8042 KBD port", which neither port has here, so it fails
// although there are ports. Each refusal is code 2 with nothing on out.
TEST(SerioPorts, ANameThatIsNoPortIsABadValue) {
  FakeMachine m;
  m.AddPort("serio0", "i8042 AUX port", "psmouse");
  m.AddPort("serio1", "i8042 AUX2 port", "");
  Expect(vrlcfg::SerioBind("serio7", m.roots), 2, "",
         "no PS/2 port serio7; the ports are serio0 serio1 (vrlcfg line list)");
  Expect(vrlcfg::SerioRelease("kbd", m.roots), 2, "", "no port says \"i8042 KBD port\"; name one of vrlcfg line list");
  FakeMachine none;
  Expect(vrlcfg::SerioBind("serio0", none.roots), 2, "",
         "no PS/2 port on this machine (" + none.Devices() + " lists none)");
}

TEST(SerioPorts, BindTakesThePortAndNamesItsLine) {
  FakeMachine m;
  m.AddPort("serio0", "i8042 KBD port", "atkbd");
  m.RawDriverLoaded();
  FakeKernel kernel(m, "serio0", FakeKernel::Mode::Kernel);
  // With SUDO_UID set, bind may add its advice on chown, and the exact text below would not match.
  unsetenv("SUDO_UID");
  Expect(vrlcfg::SerioBind("kbd", m.roots), 0,
         "serio0 (i8042 KBD port) is bound to serio_raw: VORREL_LINE=" + m.roots.dev +
             "/serio_raw4\n"
             "what is plugged in there no longer types into this machine until vrlcfg line release serio0\n");
  // Bound already: nothing written, the same line.
  Expect(vrlcfg::SerioBind("serio0", m.roots), 0,
         "serio0 (i8042 KBD port) was bound to serio_raw already: VORREL_LINE=" + m.roots.dev + "/serio_raw4\n");
  EXPECT_EQ(kernel.written, "serio_raw;");
}

TEST(SerioPorts, BindUnderSudoSaysHowToOpenTheDeviceAsOneself) {
  FakeMachine m;
  m.AddPort("serio0", "i8042 KBD port", "");
  m.BindRaw("serio0", 0);
  chmod((m.roots.dev + "/serio_raw0").c_str(), 0600);
  // A uid other than the test's own, which owns the node: with mode 0600 that other user could not
  // open it, and the advice appears.
  setenv("SUDO_UID", std::to_string(getuid() + 1000).c_str(), 1);
  setenv("SUDO_USER", "someone", 1);
  const SerioOutcome o = vrlcfg::SerioBind("serio0", m.roots);
  unsetenv("SUDO_UID");
  unsetenv("SUDO_USER");
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.out.find("\nonly root may open it; to run the programs as yourself: sudo chown someone " + m.roots.dev +
                       "/serio_raw0\n"),
            std::string::npos)
      << o.out;
}

TEST(SerioPorts, BindFailsClearlyWhenTheKernelDoesNotFollow) {
  const std::string port = "serio0";
  {
    FakeMachine m;  // no serio_raw driver, and no modprobe for a tree of the test's
    m.AddPort(port, "i8042 KBD port", "atkbd");
    Expect(vrlcfg::SerioBind(port, m.roots), 1, "",
           "this kernel has no serio_raw driver, and modprobe serio_raw loaded none: it comes with the kernel's "
           "modules (CONFIG_SERIO_RAW)");
  }
  struct Case {
    FakeKernel::Mode mode;
    std::string err;
  } cases[] = {
      {FakeKernel::Mode::IgnoresWrites, "serio_raw did not take serio0 (it is atkbd's)"},
      {FakeKernel::Mode::MakesNoNode, "serio_raw took serio0 but no device node came in DEV (is devtmpfs mounted?)"},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    m.AddPort(port, "i8042 KBD port", "atkbd");
    m.RawDriverLoaded();
    FakeKernel kernel(m, port, c.mode);
    std::string err = c.err;
    if (err.find("DEV") != std::string::npos) err.replace(err.find("DEV"), 3, m.roots.dev);
    const auto start = std::chrono::steady_clock::now();
    // 200 ms caps the wait for a change that comes in neither mode.
    Expect(vrlcfg::SerioBind(port, m.roots, 200ms), 1, "", err);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the wait is bounded";
  }
}

TEST(SerioPorts, ReleaseGivesThePortBack) {
  struct Case {
    FakeKernel::Mode mode;
    int code;
    std::string out, err;
  } cases[] = {
      {FakeKernel::Mode::Kernel, 0, "serio0 (i8042 KBD port) is given back to atkbd\n", ""},
      {FakeKernel::Mode::NoDriverTakesIt, 0,
       "serio0 (i8042 KBD port) is released; no driver took it (nothing plugged in?)\n", ""},
      {FakeKernel::Mode::IgnoresWrites, 1, "", "serio_raw still holds serio0"},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    m.AddPort("serio0", "i8042 KBD port", "");
    m.BindRaw("serio0", 0);
    FakeKernel kernel(m, "serio0", c.mode);
    Expect(vrlcfg::SerioRelease("serio0", m.roots, 300ms), c.code, c.out, c.err);
    EXPECT_EQ(kernel.written, "rescan;");
  }
  // A port that serio_raw does not hold is no error: code 0, and no FakeKernel is there to answer
  // a write.
  FakeMachine m;
  m.AddPort("serio0", "i8042 KBD port", "atkbd");
  Expect(vrlcfg::SerioRelease("serio0", m.roots), 0,
         "serio0 (i8042 KBD port) is not bound to serio_raw: it is atkbd's\n");
}

}  // namespace
