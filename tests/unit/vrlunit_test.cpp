// vrlunit as a process: its socket, a PC exchanging bytes with it, and the
// buttons worked from its standard input.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "line/line_timing.h"
#include "tests/support/socket_pc.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/vrlunit_process.h"

namespace unittest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

using testsupport::TempDir;

// The PC's end of the line, as the hosted PC's unix: wiring is.
using Pc = testsupport::SocketPc;

TEST(Vrlunit, SocketIsOwnerOnlyAndRemovedAtQuit) {
  VrlunitOnSocket unit;
  ASSERT_TRUE(unit.Serving());
  struct stat st;
  // lstat looks at the name itself, so a symbolic link left at the path would fail the socket
  // check instead of being followed.
  ASSERT_EQ(lstat(unit.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask drops the file type and keeps the nine permission bits, and 0600 is read and write
  // for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  unit.Write("quit\n");
  EXPECT_EQ(unit.Wait(), 0);
  // symlink_status does not follow links, so even a dangling link under this name would count as
  // something left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(unit.path)));
}

class VrlunitSignal : public ::testing::TestWithParam<int> {};

// A signal has to end the unit the way "quit" does, with exit status 0 and no socket name left.
TEST_P(VrlunitSignal, RemovesTheSocketAndEndsCleanly) {
  VrlunitOnSocket unit;
  ASSERT_TRUE(unit.Serving());
  unit.Signal(GetParam());
  EXPECT_EQ(unit.Wait(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(unit.path)));
}

// Whatever is not SIGINT gets the name "Terminate", so a third signal needs a branch of its own
// here: gtest requires the names within a suite to differ.
INSTANTIATE_TEST_SUITE_P(Signals, VrlunitSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return i.param == SIGINT ? "Interrupt" : "Terminate";
                         });

TEST(Vrlunit, RefusesToReplaceAFileThatIsNoSocket) {
  TempDir dir;
  std::string path = dir / "line";
  { std::ofstream(path) << "precious"; }
  // The stream in the braces above is already destroyed, so its text is in the file before the
  // process looks at the path.
  VrlunitProcess unit({path});
  // A start that is refused ends in 1, which the tests keep apart from the 2 of a wrong command
  // line.
  EXPECT_EQ(unit.Wait(), 1);
  EXPECT_NE(unit.Error().find("not a socket"), std::string::npos) << unit.Error();
  std::ifstream in(path);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "precious");
}

TEST(Vrlunit, RefusesASocketAnotherUnitServes) {
  VrlunitOnSocket first;
  ASSERT_TRUE(first.Serving());
  // The second unit gets the path that the first is serving. It must give up without removing the
  // name, or the connection made below could not succeed.
  VrlunitProcess second({first.path});
  EXPECT_EQ(second.Wait(), 1);
  // The first still serves, once it has seen the second's probe go.
  ASSERT_TRUE(first.WaitError("PC disconnected"));
  Pc pc(first.path);
  ASSERT_TRUE(pc.Connected());
  // 0xEE is the keyboard's Echo command, answered by the same byte, so one byte back shows that
  // the first unit still answers on its line.
  pc.Send({0xEE});
  EXPECT_EQ(pc.Read(1), (Bytes{0xEE}));
}

TEST(Vrlunit, ReplacesASocketLeftOverFromAnEarlierRun) {
  TempDir dir;
  std::string path = dir / "line";
  // bind makes the name in the file system and close does not take it away, so what stays is a
  // socket that refuses connections, as after a run that was killed.
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // snprintf keeps the name within sun_path and always ends it with a NUL, but a longer path would
  // be bound under a shortened name.
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(stale);  // the name stays, nobody listens
  VrlunitProcess unit({path});
  ASSERT_TRUE(unit.Serving());
  // Connecting by the same name shows that it now leads to the new unit and not to the stale
  // socket.
  Pc pc(path);
  ASSERT_TRUE(pc.Connected());
}

TEST(Vrlunit, UsageErrors) {
  // The lists are no path, two paths, an option without its file name, an unknown option and the
  // other option without its file name. The first one spells out its type because the type of the
  // whole braced list is deduced from it.
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"a", "b"}, {"a", "--eeprom"}, {"a", "--bogus"}, {"a", "--trace"}}) {
    VrlunitProcess unit(args);
    EXPECT_EQ(unit.Wait(), 2);
    EXPECT_NE(unit.Error().find("usage"), std::string::npos);
  }
}

TEST(Vrlunit, ProgrammingRunAtWireSpeedThenShow) {
  VrlunitOnSocket unit;
  ASSERT_TRUE(unit.Serving());
  Pc pc(unit.path);
  ASSERT_TRUE(pc.Connected());

  // The run is 0xC2 with the key bounce, then 0xC1 with 0x40, which is 64, and the 64 key numbers:
  // 2 + 2 + 64 = 68 bytes.
  Bytes run = {0xC2, 33, 0xC1, 0x40};
  // Button b gets key number b + 1, so buttons 57 to 64 hold 58 to 65, the row waited for after
  // "show".
  for (int b = 1; b <= 64; ++b) run.push_back(static_cast<uint8_t>(b + 1));
  Bytes echoes;
  auto start = std::chrono::steady_clock::now();
  // The next byte goes out only after the echo of the one before, so a lost echo stops the run at
  // the byte concerned.
  for (uint8_t b : run) {
    pc.Send({b});
    Bytes got = pc.Read(1);
    ASSERT_EQ(got.size(), 1u) << "no echo for a byte";
    echoes.push_back(got[0]);
  }
  // Only a lower limit is put on this time, so a slow machine cannot fail the test: 68 bytes in
  // and 68 echoes out make 136 wire times.
  auto elapsed = std::chrono::steady_clock::now() - start;
  // The echo is the command byte in force, not the byte sent: 0xC2 for itself and the bounce, then
  // 0xC1 for itself, the 0x40 and the 64 keys, 66 times.
  Bytes expected = {0xC2, 0xC2};
  expected.insert(expected.end(), 66, 0xC1);
  EXPECT_EQ(echoes, expected);
  // Each byte in and its echo out took their wire time.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count(),
            static_cast<long long>(68 * 2 * line::WireByteTime));

  unit.Write("show\n");
  // The key bounce is looked for without waiting afterwards, so its line must come out no later
  // than this row.
  ASSERT_TRUE(unit.WaitOutput("buttons 57..64:  58  59  60  61  62  63  64  65\n")) << unit.Output();
  EXPECT_NE(unit.Output().find("key bounce 33 ms"), std::string::npos);
}

// The commands are written to the unit in one go, and bytes is the complete answer expected on the
// line, where an empty list means silence.
struct ButtonCommandCase {
  const char* name;
  std::string commands;
  Bytes bytes;
};

class VrlunitButtons : public ::testing::TestWithParam<ButtonCommandCase> {};

TEST_P(VrlunitButtons, CommandsBecomeCodesOnTheLine) {
  VrlunitOnSocket unit;
  ASSERT_TRUE(unit.Serving());
  Pc pc(unit.path);
  ASSERT_TRUE(unit.Connect(pc));
  unit.Write(GetParam().commands);
  // One byte more than expected is asked for, so a surplus code makes the comparison fail instead
  // of staying unread. With an empty expectation this still listens for one byte.
  EXPECT_EQ(pc.Read(GetParam().bytes.size() + 1, milliseconds(400)), GetParam().bytes);
}

// A break code is the make code plus 0x80, as in 0x13 and 0x93. A press released at once, within
// the key bounce, sends nothing, while the same press held sends its code. The bad commands cover
// a button beyond 64, a missing number, an unknown word and a number that is none.
INSTANTIATE_TEST_SUITE_P(
    Commands, VrlunitButtons,
    ::testing::Values(ButtonCommandCase{"TapOfALetter", "tap 9\n", {0x13, 0x93}},
                      ButtonCommandCase{"PressAndReleaseOfAnExtendedKey", "press 1\nrelease 1\n", {}},
                      ButtonCommandCase{"HeldPressOfAnExtendedKey", "press 1\n", {0xE0, 0x48}},
                      ButtonCommandCase{"BadCommandsSendNothing", "press 65\npress\njump 3\ntap x\n", {}}),
    [](const ::testing::TestParamInfo<ButtonCommandCase>& i) { return std::string(i.param.name); });

TEST(Vrlunit, ReleaseAfterTheBounceSendsTheBreak) {
  VrlunitOnSocket unit;
  ASSERT_TRUE(unit.Serving());
  Pc pc(unit.path);
  ASSERT_TRUE(unit.Connect(pc));
  unit.Write("press 1\n");
  // Reading both make bytes first makes sure that the bounce time is over. A release typed earlier
  // would cancel the press and leave nothing to read.
  EXPECT_EQ(pc.Read(2), (Bytes{0xE0, 0x48}));
  unit.Write("release 1\n");
  // The prefix 0xE0 is sent again, and 0x48 + 0x80 gives 0xC8.
  EXPECT_EQ(pc.Read(2), (Bytes{0xE0, 0xC8}));
}

// The trace names every byte both ways with what the unit makes of it.
TEST(Vrlunit, TraceFileHasEveryByteWithItsMeaning) {
  TempDir dir;
  std::string path = dir / "line", trace = dir / "trace.txt";
  VrlunitProcess unit({path, "--trace", trace});
  ASSERT_TRUE(unit.Serving());
  Pc pc(path);
  ASSERT_TRUE(unit.Connect(pc));
  pc.Send({0xC2});
  // Waiting for each echo before sending on fixes the order of the lines in the trace.
  EXPECT_EQ(pc.Read(1), Bytes{0xC2});
  // 25 is 0x19, which is why the trace shows "19" as the byte and "25 ms" as its meaning.
  pc.Send({25});
  EXPECT_EQ(pc.Read(1), Bytes{0xC2});
  unit.Write("press 1\n");
  EXPECT_EQ(pc.Read(2), (Bytes{0xE0, 0x48}));
  unit.Write("quit\n");
  // The trace is read only after the process has ended, when nothing more can be added to it.
  EXPECT_EQ(unit.Wait(), 0);

  std::ifstream in(trace);
  std::vector<std::string> tails;
  for (std::string line; std::getline(in, line);) {
    ASSERT_GT(line.size(), 10u) << line;
    // The time takes five places, the point, three digits and a blank, 10 characters in all. It
    // differs from run to run, so only the rest of the line is compared.
    EXPECT_EQ(line[5], '.') << "seconds.milliseconds first: " << line;
    tails.push_back(line.substr(10));
  }
  EXPECT_EQ(tails,
            (std::vector<std::string>{"PC>UNIT C2 key-bounce command", "UNIT>PC C2 echo", "PC>UNIT 19 key bounce 25 ms",
                                      "UNIT>PC C2 echo", "UNIT>PC E0 prefix", "UNIT>PC 48 make UP ARROW"}));
}

TEST(Vrlunit, TraceNeverReplacesAFile) {
  TempDir dir;
  std::string trace = dir / "trace.txt";
  { std::ofstream(trace) << "kept\n"; }
  VrlunitProcess unit({dir / "line", "--trace", trace});
  EXPECT_EQ(unit.Wait(), 1);
  EXPECT_NE(unit.Error().find("cannot make the trace file"), std::string::npos) << unit.Error();
  std::ifstream in(trace);
  // The extra parentheses keep this from being parsed as a function declaration. The whole file is
  // read, blanks and line ends included, so text added to it would show as well.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "kept\n");
  EXPECT_FALSE(fs::exists(dir / "line")) << "the socket goes with the failed start";
}

TEST(Vrlunit, BadCommandsAreNamed) {
  VrlunitOnSocket unit;
  ASSERT_TRUE(unit.Serving());
  // The bad commands come before "quit" in one write, so exit status 0 also shows that none of
  // them ended the unit or swallowed what followed.
  unit.Write("press 65\njump\nshow me\nquit\n");
  EXPECT_EQ(unit.Wait(), 0);
  const std::string& out = unit.Output();
  EXPECT_NE(out.find("error: button must be a number from 1 to 64, not '65'"), std::string::npos) << out;
  EXPECT_NE(out.find("error: unknown command 'jump'"), std::string::npos) << out;
  EXPECT_NE(out.find("error: 'show' takes no argument"), std::string::npos) << out;
}

TEST(Vrlunit, OnePcAtATimeAndTheNextAfterADisconnect) {
  VrlunitOnSocket unit;
  ASSERT_TRUE(unit.Serving());
  // Held by pointer so that the connection can be closed in the middle of the test with reset.
  auto first = std::make_unique<Pc>(unit.path);
  ASSERT_TRUE(unit.Connect(*first));
  Pc second(unit.path);
  // The bytes do not matter here: the read gives the unit up to a second to close the connection,
  // which Closed then reports.
  second.Read(1, milliseconds(1000));
  EXPECT_TRUE(second.Closed()) << "a second PC was let on the line";

  first->Send({0xEE});
  EXPECT_EQ(first->Read(1), (Bytes{0xEE}));
  first.reset();
  // Without this wait the third PC could arrive while the unit still counts the first as
  // connected, and be turned away like the second.
  ASSERT_TRUE(unit.WaitError("PC disconnected"));
  Pc third(unit.path);
  ASSERT_TRUE(third.Connected());
  third.Send({0xFF});
  // 0xFF is the keyboard's Reset command, answered by 0xFA as acknowledgement and 0xAA for a
  // passed self-test.
  EXPECT_EQ(third.Read(2), (Bytes{0xFA, 0xAA}));
}

TEST(Vrlunit, EepromFileKeepsTheSettingsAcrossRuns) {
  TempDir dir;
  std::string path = dir / "line";
  std::string eeprom = dir / "unit.eeprom";
  {
    // The first run lives in a block of its own, so it has ended and let go of the socket and the
    // file before the second run uses both.
    VrlunitProcess unit({path, "--eeprom", eeprom});
    ASSERT_TRUE(unit.Serving());
    Pc pc(path);
    for (uint8_t b : Bytes{0xC2, 55}) {
      pc.Send({b});
      ASSERT_EQ(pc.Read(1), (Bytes{0xC2}));
    }
    unit.Write("quit\n");
    EXPECT_EQ(unit.Wait(), 0);
  }
  // 65 is as many bytes as there are buttons, 64, plus one for the key bounce.
  EXPECT_EQ(fs::file_size(eeprom), 65u);
  VrlunitProcess again({path, "--eeprom", eeprom});
  ASSERT_TRUE(again.Serving());
  again.Write("show\n");
  // No PC has sent anything in this run, so the 55 can only come from the file.
  EXPECT_TRUE(again.WaitOutput("key bounce 55 ms")) << again.Output();
}

TEST(Vrlunit, UnreadableEepromIsAnError) {
  TempDir dir;
  std::string eeprom = dir / "unit.eeprom";
  { std::ofstream(eeprom) << "short"; }
  // The file holds five bytes where a written one holds 65. The unit must refuse to start and
  // leave no socket name behind.
  VrlunitProcess unit({dir / "line", "--eeprom", eeprom});
  EXPECT_EQ(unit.Wait(), 1);
  EXPECT_NE(unit.Error().find("EEPROM"), std::string::npos) << unit.Error();
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "line")));
}

// ---- in the background of an interactive shell ----------------------------

// An interactive bash on a pty of its own (its controlling terminal), so
// that it runs jobs with job control as a user's shell does.
class ShellOnPty {
 public:
  // forkpty gives the child the new terminal as its standard input, output and error. The child
  // leaves only through execl or _exit, so it never returns into the test or runs the parent's
  // exit handlers. A failed chdir or execl shows in the parent as a prompt that does not come.
  explicit ShellOnPty(const std::string& dir) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      // WaitFor looks for this exact prompt, and the two "no" options below keep start-up files
      // from changing it.
      setenv("PS1", "$ ", 1);
      setenv("TERM", "dumb", 1);
      // A value inherited from the environment of the test run would otherwise reach every program
      // started in this shell.
      unsetenv("VORREL_LINE");
      execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ShellOnPty() {
    if (pid_ > 0) {
      // An interactive bash ignores SIGTERM, so SIGKILL is used, and waitpid then collects the
      // child so that no zombie stays. Jobs of the shell are not killed here.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool Started() const { return pid_ > 0; }
  // A failed ASSERT in here returns from Type only, and the calling test goes on with the failure
  // recorded.
  void Type(const std::string& text) {
    ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Reads what the terminal shows until it holds text after offset from.
  bool WaitFor(const std::string& text, size_t from = 0, milliseconds limit = milliseconds(5000)) {
    // At least one search is made even with no time left, and from lets a caller pass over text
    // that was on the screen before.
    auto end = std::chrono::steady_clock::now() + limit;
    while (shown.find(text, from) == std::string::npos && std::chrono::steady_clock::now() < end) ReadSome(20);
    return shown.find(text, from) != std::string::npos;
  }
  // Reads for the whole time given.
  void Watch(milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) ReadSome(20);
  }

  // Text is only ever appended, so an offset taken from its size stays valid for later searches.
  std::string shown;

 private:
  // A time-out, an error and the end of the terminal all just return without text, so the callers
  // rely on their own deadlines to stop.
  void ReadSome(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) shown.append(buffer, static_cast<size_t>(n));
  }

  pid_t pid_ = -1;
  int master_ = -1;
};

// A process's state letter (T: stopped) and its processor time in clock
// ticks, from /proc; state '?' when it is gone.
struct ProcState {
  char state = '?';
  long ticks = 0;
};
ProcState StateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ProcState s;
  // The program name stands in parentheses and may itself hold blanks or a ')', so the fields are
  // counted from the last one.
  size_t paren = all.rfind(')');
  if (paren == std::string::npos) return s;
  std::istringstream fields(all.substr(paren + 2));
  std::string field;
  std::vector<std::string> f;
  while (fields >> field) f.push_back(field);
  // The list starts at the state, the third field of the line, so indexes 11 and 12 are fields 14
  // and 15. A shorter line leaves the state at '?'.
  if (f.size() < 13) return s;
  s.state = f[0][0];
  s.ticks = std::stol(f[11]) + std::stol(f[12]);  // utime, stime
  return s;
}

// The manual's example: "vrlunit /tmp/unit &" typed into an interactive
// shell. In the background vrlunit leaves the terminal alone (a read there
// would stop it for terminal input), serves a PC and waits without
// spinning; after "fg" it takes its commands from the terminal again.
TEST(VrlunitInAShell, InTheBackgroundItServesAndInTheForegroundItTakesCommands) {
  TempDir dir;
  const std::string path = dir / "line";
  ShellOnPty shell(dir.Path());
  ASSERT_TRUE(shell.Started());
  ASSERT_TRUE(shell.WaitFor("$ ")) << shell.shown;
  shell.Type(std::string(VRLUNIT_PATH) + " " + path + " &\n");
  ASSERT_TRUE(shell.WaitFor("serving unix:")) << shell.shown;
  // The full stop after the number marks its end: without it, a read that ends in the middle of
  // the digits could pass for the whole process number.
  shell.Type("echo pid=$!.\n");
  ASSERT_TRUE(shell.WaitFor("\npid=")) << shell.shown;  // the answer, not the typed line
  // The 5 is the length of "\npid=", so at is the first digit, and stol stops at the full stop.
  const size_t at = shell.shown.find("\npid=") + 5;
  ASSERT_TRUE(shell.WaitFor(".", at)) << shell.shown;
  const pid_t unit = static_cast<pid_t>(std::stol(shell.shown.substr(at)));
  ASSERT_GT(unit, 0);

  // What the user types next is the shell's; the unit must not try to read it.
  const size_t before = shell.shown.size();
  shell.Type("echo typed-at-the-shell\n");
  ASSERT_TRUE(shell.WaitFor("\ntyped-at-the-shell", before)) << shell.shown;
  const ProcState start = StateOf(unit);
  shell.Watch(milliseconds(1000));
  const ProcState later = StateOf(unit);
  EXPECT_NE(later.state, 'T') << "stopped: " << shell.shown;
  // A quarter of the ticks in a second is allowed over the second watched, for instance 25 where
  // there are 100.
  EXPECT_LT(later.ticks - start.ticks, sysconf(_SC_CLK_TCK) / 4) << "it spins in the background";
  shell.Type("jobs\n");
  ASSERT_TRUE(shell.WaitFor("Running", before)) << shell.shown;

  {
    // The PC is connected in its own block, so it is gone before the unit is brought to the
    // foreground.
    Pc pc(path);
    ASSERT_TRUE(pc.Connected());
    for (uint8_t b : Bytes{0xC2, 33}) {
      pc.Send({b});
      ASSERT_EQ(pc.Read(1), (Bytes{0xC2})) << "no echo from the unit in the background";
    }
  }

  // In the foreground (bash sends no signal to a running job it brings
  // there) the unit takes its commands again.
  const size_t foreground = shell.shown.size();
  shell.Type("fg\n");
  // bash shows the command line of the job it resumes, which holds the path, so "show" is typed
  // only after "fg" has been taken up.
  ASSERT_TRUE(shell.WaitFor(path, foreground)) << shell.shown;
  shell.Type("show\n");
  EXPECT_TRUE(shell.WaitFor("key bounce 33 ms", foreground)) << shell.shown;
  shell.Type("quit\n");
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The unit is the shell's child, so this process cannot wait for it. A zombie the shell has not
  // collected still answers kill with 0, hence the look at its state, and Watch keeps the terminal
  // drained meanwhile.
  while (kill(unit, 0) == 0 && StateOf(unit).state != 'Z' && std::chrono::steady_clock::now() < end)
    shell.Watch(milliseconds(20));
  EXPECT_TRUE(kill(unit, 0) != 0 || StateOf(unit).state == 'Z') << "quit typed in the foreground: " << shell.shown;
  // The destructor of the shell object kills only bash, so a unit that did not quit is ended here.
  if (kill(unit, 0) == 0 && StateOf(unit).state != 'Z') kill(unit, SIGKILL);
}

}  // namespace
}  // namespace unittest
