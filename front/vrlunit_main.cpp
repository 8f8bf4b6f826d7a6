// vrlunit: the simulated Vorrel unit on its own, serving a Unix stream socket.
//
//   vrlunit SOCKET_PATH [--eeprom FILE] [--trace FILE] [--window]
//   vrlunit --help | --version
//
// A hosted PC reaches it with VORREL_LINE=unix:SOCKET_PATH. One PC at a
// time; another that connects meanwhile is turned away, and the next one is
// taken after the first disconnects. The unit runs in real time: every byte
// takes its wire time. Buttons are worked from standard input (see help).
// Nothing waits on the PC: bytes for it go into a bounded buffer that is
// written out as the socket takes them, and a PC that leaves more than
// OutBufferMax of them unread is disconnected, so the unit goes on serving
// its console, its signals and the next PC. A PC that floods the line is
// held off by the unit itself (its 16 bytes toward the PC are full), and one
// that shuts its side after its last byte still gets the answers to it; the
// line is closed once they are out.
// Status lines go to standard error, answers to commands to standard output,
// neither of them ever waited on (host/console_output.h): answers that are
// not read hold the console back (it reads no further command until they are
// taken), status lines that are not read are dropped and counted.
// A unit started in the background of a terminal ("vrlunit PATH &") leaves
// the terminal alone: it reads its console only while it is in the
// terminal's foreground process group (or when standard input is no
// terminal), since a read from the background would stop it for terminal
// input, and the PC with it. No signal says when a running job is brought to
// the foreground, so there it looks again a few times a second (and at once
// when it is continued).
// --trace FILE writes every byte on the line with its time, direction and
// meaning to a new FILE ("-": standard error); --window shows the unit's
// panel (buttons, state, the same traffic) in a window.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/console_output.h"
#include "host/monotonic_clock.h"
#include "host/wake_lateness.h"
#include "unit/simulated_unit.h"
#include "unit/unit_console.h"
#if VRL_UNIT_PANEL
#include "panel/unit_panel_window.h"
#include "sdl/display_watch.h"
#endif

namespace {

constexpr uint64_t TapExtraHold = 50 * line::Millisecond;  // beyond the key bounce
constexpr int ListenBacklog = 4;
// At the line's pace (about a byte a millisecond) a second of bytes beyond
// what the socket itself holds.
constexpr size_t OutBufferMax = 1024;
// Bytes taken from a PC ahead of the unit, as a keyboard buffers 16: the
// socket holds the rest, so a PC that floods the line costs no memory.
constexpr size_t FromPcAhead = 16;
// The longest console command kept while its newline has not come.
constexpr size_t ConsoleLineMax = 4096;
// Answers not yet taken from standard output beyond which the console reads
// no further command; what one command answers fits in the buffer beyond it.
constexpr size_t AnswersAhead = 4096;
constexpr size_t AnswersKept = 64 * 1024;
// Status lines (and a trace to standard error) not yet taken, beyond which
// they are dropped.
constexpr size_t StatusKept = 64 * 1024;
// How long "quit" waits for its last answers to be taken.
constexpr uint64_t QuitFlushLimit = 1000 * line::Millisecond;
// How often a unit in the background of its terminal looks whether it is
// in the foreground again.
constexpr uint64_t ForegroundRecheck = 250 * line::Millisecond;
// A wait for the unit's next byte ends early by the host's lateness seen
// lately, plus a margin, within bounds (host::Lateness, see Sleep). A PC
// that answers the unit's bytes (it sent one since the unit's last) sends
// its next one soon after the unit's answer is out; the unit looks for it
// without sleeping for a while then, so the host's lateness in waking the
// unit to it does not delay the answer that follows (see LookForPc): as
// long as the PC's answers took lately, plus a margin, within the same
// bounds. On a host busy with other work both give way to plain sleeps for
// a while (host::SpinGate).

int signalPipe[2] = {-1, -1};
constexpr char EndByte = 's';       // a signal that ends the unit
constexpr char ContinueByte = 'c';  // SIGCONT: the terminal may be ours again

void Notify(char c) {
  const int saved = errno;  // a handler must leave errno as it found it
  ssize_t ignored = write(signalPipe[1], &c, 1);
  (void)ignored;
  errno = saved;
}
void OnSignal(int) {
#if VRL_UNIT_PANEL
  const int saved = errno;
  hosted::SdlDisplayEnd();  // a panel stuck on its display lets go of it
  errno = saved;
#endif
  Notify(EndByte);
}
void OnContinue(int) { Notify(ContinueByte); }

uint64_t NowNs() {
  static const uint64_t start = host::MonotonicNs();
  return host::MonotonicNs() - start;
}

// The console's two streams while the unit serves; before that a status
// line is written to standard error as it comes.
std::unique_ptr<host::ConsoleOutput> answersOut, statusOut;

void Status(const std::string& text) {
  const std::string line = "vrlunit: " + text + "\n";
  if (statusOut) {
    statusOut->Add(line);
  } else {
    std::fputs(line.c_str(), stderr);
  }
}

void StartConsole() {
  answersOut = std::make_unique<host::ConsoleOutput>(STDOUT_FILENO, AnswersKept, nullptr);
  statusOut = std::make_unique<host::ConsoleOutput>(STDERR_FILENO, StatusKept, [](uint64_t dropped) {
    return "vrlunit: " + std::to_string(dropped) + " lines not written: standard error was not read\n";
  });
}

constexpr const char* kUsage =
    "usage: vrlunit SOCKET_PATH [--eeprom FILE] [--trace FILE] [--window]\n"
    "       vrlunit --help | --version\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "The simulated Vorrel unit on its own, serving one PC at a time on the Unix\n"
      "stream socket SOCKET_PATH (the PC's VORREL_LINE=unix:SOCKET_PATH).\n"
      "  --eeprom FILE  keep the key table and the key bounce in FILE across runs\n"
      "  --trace FILE   write every byte on the line, with its time and meaning, to\n"
      "                 a new FILE (-: standard error)\n"
      "  --window       show the unit's panel in a window\n"
      "Commands on standard input: press N, release N, tap N, show, help, quit.\n"
      "In the background of a terminal (vrlunit PATH &) it leaves the terminal\n"
      "alone and takes commands again once brought to the foreground (fg).\n"
      "See vrlunit(1).\n",
      stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

struct Options {
  std::string socketPath;
  std::string eepromPath;
  std::string tracePath;
  bool window = false;
  bool help = false;     // --help: the usage, whatever else was given
  bool version = false;  // --version: likewise, the version
};

// False on a usage error; true also when --help or --version was asked for,
// which outweighs any error.
bool ParseArgs(int argc, char** argv, Options& o) {
  bool bad = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--eeprom" || a == "--trace") {
      if (++i >= argc) {
        bad = true;
        break;
      }
      (a == "--eeprom" ? o.eepromPath : o.tracePath) = argv[i];
    } else if (a == "--window") {
      o.window = true;
    } else if (a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if ((!a.empty() && a[0] == '-') || !o.socketPath.empty()) {
      bad = true;
    } else {
      o.socketPath = a;
    }
  }
  return o.help || o.version || (!bad && !o.socketPath.empty());
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A socket at path that nobody serves is left over from an earlier run and
// may go; a live one, or anything that is not a socket, stays.
bool ClearStaleSocket(const std::string& path, const sockaddr_un& addr) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    Status("cannot use " + path + ": " + strerror(errno));
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    Status(path + " exists and is not a socket; not replacing it");
    return false;
  }
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool live = probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (probe >= 0) close(probe);
  if (live) {
    Status(path + " is served by another unit");
    return false;
  }
  if (unlink(path.c_str()) != 0) {
    Status("cannot remove the stale socket " + path + ": " + strerror(errno));
    return false;
  }
  return true;
}

int Listen(const std::string& path, ino_t& inode) {
  sockaddr_un addr;
  if (!FillAddress(path, addr)) {
    Status("socket path too long: " + path);
    return -1;
  }
  if (!ClearStaleSocket(path, addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Status(std::string("cannot make a socket: ") + strerror(errno));
    return -1;
  }
  // Owner only from the first moment the name exists.
  mode_t old = umask(077);
  int rc = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (rc != 0) {
    Status("cannot bind " + path + ": " + strerror(errno));
    close(fd);
    return -1;
  }
  struct stat st;
  if (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &st) != 0 || listen(fd, ListenBacklog) != 0) {
    Status("cannot serve " + path + ": " + strerror(errno));
    close(fd);
    unlink(path.c_str());
    return -1;
  }
  inode = st.st_ino;
  return fd;
}

void RemoveSocket(const std::string& path, ino_t inode) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode) {
    unlink(path.c_str());
  }
}

// A new trace file; "-" is standard error. Null (with a status line) when it cannot be made.
FILE* OpenTrace(const std::string& path) {
  if (path == "-") return stderr;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    Status("cannot make the trace file " + path + ": " + strerror(errno));
    if (fd >= 0) close(fd);
  }
  return f;
}

struct Tap {
  int button;
  uint64_t releaseAt;
};

class Server {
 public:
  Server(const Options& o, int listenFd) : options_(o), listenFd_(listenFd) {}

  bool StartTrace() {
    if (options_.tracePath.empty()) return true;
    trace_ = OpenTrace(options_.tracePath);
    if (!trace_) return false;
    unit_.onTraffic = [this](const unit::TrafficEntry& e) {
      if (trace_ != stderr) {
        std::fprintf(trace_, "%s\n", unit::TrafficLine(e).c_str());
        std::fflush(trace_);
      } else if (statusOut) {
        statusOut->Add(unit::TrafficLine(e) + "\n");  // with the status lines, never waited on
      }
    };
    return true;
  }

  // The panel, when asked for; without a display the unit serves on without it.
  void OpenPanel() {
    if (!options_.window) return;
#if VRL_UNIT_PANEL
    panel_ = std::make_unique<hosted::UnitPanelWindow>(unit_);
    if (!panel_->Open(true)) {
      Status("no display for the panel; serving without it");
      panel_.reset();
    }
#else
    Status("built without SDL2: no panel");
#endif
  }

  bool KeepEeprom() {
    if (options_.eepromPath.empty()) return true;
    if (!unit_.KeepIn(options_.eepromPath)) {
      Status("EEPROM: " + unit_.EepromError());
      return false;
    }
    return true;
  }

  void Run() {
    answersOut->Add(unit::ConsoleHelp());
    while (!quit_) {
      WaitForEvent();
      RunCommands();
      uint64_t now = NowNs();
      ReleaseTaps(now);
      Deliver(now);
      ServicePanel();
    }
    FinishConsole();
  }

 private:
  void WaitForEvent() {
    pollfd fds[7];
    int n = 0;
    fds[n++] = {signalPipe[0], POLLIN, 0};
    fds[n++] = {listenFd_, POLLIN, 0};
    int clientAt = -1, stdinAt = -1, outputsAt = n;
    for (const auto* out : {answersOut.get(), statusOut.get()}) {
      if (out->PollDescriptor() >= 0) fds[n++] = {out->PollDescriptor(), POLLOUT, 0};
    }
    const int outputsEnd = n;
    // A PC whose bytes the unit cannot take yet is looked at again when the
    // unit has taken one (its NextDue), not woken for. One that has sent all
    // it will is watched for its close (POLLHUP comes unasked).
    const short fromPc = !pcSentAll_ && FromPcRoom() > 0 ? POLLIN : 0;
    const short toPc = toPc_.empty() ? 0 : POLLOUT;
    if (client_ >= 0 && ((fromPc | toPc) != 0 || pcSentAll_)) {
      clientAt = n;
      fds[n++] = {client_, static_cast<short>(fromPc | toPc), 0};
    }
    const bool console = ConsoleOurs();
    if (console && ConsoleTakesCommands()) {
      stdinAt = n;
      fds[n++] = {STDIN_FILENO, POLLIN, 0};
    }

    uint64_t due = unit_.NextDue();
    if (stdinOpen_ && !console) due = std::min(due, NowNs() + ForegroundRecheck);
    for (const Tap& t : taps_) due = std::min(due, t.releaseAt);
#if VRL_UNIT_PANEL
    if (panel_) due = std::min(due, panel_->NextDue());
    if (panel_ && panel_->Descriptor() >= 0) fds[n++] = {panel_->Descriptor(), POLLIN, 0};
#endif
    if (clientAt >= 0 && fromPc != 0 && LookForPc(due)) return;
    if (Sleep(fds, n, due) <= 0) return;

    if (fds[0].revents) {
      TakeSignals();
      if (quit_) return;
    }
    bool writable = false;
    for (int i = outputsAt; i < outputsEnd; ++i) writable = writable || fds[i].revents != 0;
    if (writable) {
      answersOut->Flush();
      statusOut->Flush();
    }
    if (fds[1].revents & POLLIN) Accept();
    if (clientAt >= 0 && (fds[clientAt].revents & POLLOUT)) Flush();
    const short fromPcEvents = clientAt >= 0 ? static_cast<short>(fds[clientAt].revents & ~POLLOUT) : 0;
    if (client_ >= 0 && fromPcEvents != 0) {
      if (pcSentAll_) {
        Disconnect();  // closed for good: the answers have nowhere to go
      } else {
        FromPc();
      }
    }
    if (stdinAt >= 0 && fds[stdinAt].revents) FromConsole();
  }

  // Waits for an event of fds until due (UINT64_MAX: none due); returns as ppoll does.
  int Sleep(pollfd* fds, int n, uint64_t due) {
    timespec timeout{};
    timespec* limit = nullptr;
    uint64_t asked = 0;  // when a wait toward the unit's next byte was asked to end
    if (due != UINT64_MAX) {
      uint64_t now = NowNs();
      uint64_t wait = due > now ? due - now : 0;
      if (due == unit_.NextDue() && spinGate_.Allowed(now)) {
        // The host wakes a sleeper late; the unit's byte leaves on time:
        // the wait ends early by the lateness seen lately and spins the rest.
        const uint64_t early = wakeLate_.Span();
        if (wait <= early) {
          for (uint64_t last = now, t; (t = NowNs()) < due; last = t) {
            if (spinGate_.BusySeen(last, t)) break;
          }
          return 0;  // the byte is due: what else came is seen at the next wait
        }
        wait -= early;
        asked = now + wait;
      }
      timeout.tv_sec = static_cast<time_t>(wait / 1000000000ull);
      timeout.tv_nsec = static_cast<long>(wait % 1000000000ull);
      limit = &timeout;
    }
    int rc = ppoll(fds, static_cast<nfds_t>(n), limit, nullptr);
    if (rc == 0 && asked > 0) {
      const uint64_t woke = NowNs();
      if (!spinGate_.BusySeen(asked, woke)) wakeLate_.Saw(woke > asked ? woke - asked : 0);
    }
    return rc;
  }

  // While the PC's answer to the unit's last byte is awaited, reads the PC
  // without waiting until its byte comes, the look's bound passes or the
  // unit's next moment (due) comes; true when the PC's side changed (bytes
  // in, its close). Nothing else is looked at meanwhile, a few hundred
  // microseconds at most. A PC that does not answer within the bound is no
  // longer looked for (the next look is then as long as any), and one that
  // answers is timed: the bound follows its answers as wakeLate_ follows the
  // host's wakes.
  bool LookForPc(uint64_t due) {
    if (awaitPcFrom_ == 0 || !spinGate_.Allowed(NowNs())) return false;
    const uint64_t giveUp = awaitPcFrom_ + pcLate_.Span();
    const uint64_t end = std::min(giveUp, due);
    uint64_t now = NowNs();
    for (uint64_t last = now;; last = now) {
      if (FromPc(MSG_DONTWAIT)) return true;
      now = NowNs();
      if (spinGate_.BusySeen(last, now)) return false;  // slept for from here on
      if (now >= end || client_ < 0) break;
    }
    if (now >= giveUp) {
      awaitPcFrom_ = 0;
      pcLate_.Missed();
    }
    return false;
  }

  // The console reads commands while the answers before them have mostly
  // been taken and none it read is still waiting to run.
  bool ConsoleTakesCommands() const {
    return answersOut->Pending() < AnswersAhead && line_.find('\n') == std::string::npos;
  }

  // The console may be read now without the terminal stopping the unit:
  // standard input is no terminal, or not the unit's controlling one, or the
  // unit's process group is that terminal's foreground.
  bool ConsoleOurs() const {
    if (!stdinOpen_) return false;
    if (!stdinTerminal_) return true;
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground < 0) return errno == ENOTTY;
    return foreground == getpgrp();
  }

  void TakeSignals() {
    char got[16];
    ssize_t n;
    while ((n = read(signalPipe[0], got, sizeof got)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        if (got[i] == EndByte) quit_ = true;
      }
    }
  }

  void ServicePanel() {
#if VRL_UNIT_PANEL
    if (!panel_) return;
    uint64_t now = NowNs();
    panel_->Control().SetConnection(client_ >= 0 ? "PC connected" : "no PC connected");
    panel_->Service(now);
    if (!panel_->IsOpen()) {
      Status("panel closed; the unit serves on");
      panel_.reset();
    }
#endif
  }

  void Accept() {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (client_ >= 0) {
      Status("a PC is already connected; turned another away");
      close(fd);
      return;
    }
    client_ = fd;
    pcSentAll_ = false;
    toPc_.clear();
    Status("PC connected");
  }

  // What was on its way to or from the PC goes with it.
  void Disconnect(const char* why = "PC disconnected") {
    close(client_);
    client_ = -1;
    pcSentAll_ = false;
    toPc_.clear();
    awaitPcFrom_ = 0;
    pcSentSinceOurs_ = false;
    unit_.Unplug();
    Status(why);
  }

  // Writes what the socket takes now.
  void Flush() {
    while (client_ >= 0 && !toPc_.empty()) {
      ssize_t n = send(client_, toPc_.data(), toPc_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        toPc_.erase(toPc_.begin(), toPc_.begin() + n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        Disconnect();
      }
    }
  }

  size_t FromPcRoom() const {
    const size_t waiting = unit_.FromPcWaiting();
    return waiting < FromPcAhead ? FromPcAhead - waiting : 0;
  }

  // False when nothing came (flags: MSG_DONTWAIT for a look).
  bool FromPc(int flags = 0) {
    uint8_t buffer[FromPcAhead];
    const size_t room = FromPcRoom();
    if (room == 0) return false;  // a read of nothing would look like the PC gone
    ssize_t n = recv(client_, buffer, room, flags);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n == 0) {
      // The PC has shut its side: it sends no more, and may still read
      // what is due to it (Deliver closes the line once that is out).
      pcSentAll_ = true;
      return true;
    }
    if (n < 0) {
      Disconnect();
      return true;
    }
    uint64_t now = NowNs();
    if (awaitPcFrom_ != 0) {
      pcLate_.Saw(now > awaitPcFrom_ ? now - awaitPcFrom_ : 0);
      awaitPcFrom_ = 0;
    }
    pcSentSinceOurs_ = true;
    for (ssize_t i = 0; i < n; ++i) {
      unit_.Send(buffer[i], now);
    }
    return true;
  }

  void FromConsole() {
    char buffer[512];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // Sent to the background between the look and the read: terminal input
    // is ignored, so the read fails (EIO) instead of stopping the unit, and
    // the console is looked at again later. EIO in the foreground is a
    // terminal gone.
    if (n < 0 && errno == EIO && !ConsoleOurs()) return;
    if (n <= 0) {
      // No more commands; the unit serves on until it is stopped.
      stdinOpen_ = false;
      return;
    }
    line_.append(buffer, static_cast<size_t>(n));
    RunCommands();
  }

  // The commands read, one after another while their answers are taken:
  // the rest wait in line_, and no more is read meanwhile.
  void RunCommands() {
    size_t end;
    while (!quit_ && answersOut->Pending() < AnswersAhead && (end = line_.find('\n')) != std::string::npos) {
      std::string one = line_.substr(0, end);
      line_.erase(0, end + 1);
      if (skippingLongLine_) {
        skippingLongLine_ = false;  // the end of an overlong command, said already
        continue;
      }
      Command(one);
    }
    if (line_.size() > ConsoleLineMax && line_.find('\n') == std::string::npos) {
      line_.clear();
      if (!skippingLongLine_) {
        answersOut->Add("error: command longer than " + std::to_string(ConsoleLineMax) + " characters\n");
      }
      skippingLongLine_ = true;
    }
  }

  void Command(const std::string& line) {
    unit::ConsoleCommand c = unit::ConsoleParse(line);
    uint64_t now = NowNs();
    switch (c.verb) {
      case unit::ConsoleVerb::None:
        if (!c.error.empty()) answersOut->Add("error: " + c.error + "\n");
        break;
      case unit::ConsoleVerb::Press: unit_.Press(c.button, now); break;
      case unit::ConsoleVerb::Release: unit_.Release(c.button, now); break;
      case unit::ConsoleVerb::Tap:
        unit_.Press(c.button, now);
        taps_.push_back({c.button, now + unit_.KeyBounce() * line::Millisecond + TapExtraHold});
        break;
      case unit::ConsoleVerb::Show:
        unit_.Advance(now);
        answersOut->Add(unit::ConsoleShow(unit_.Settings()));
        break;
      case unit::ConsoleVerb::Help: answersOut->Add(unit::ConsoleHelp()); break;
      case unit::ConsoleVerb::Quit:
        quit_ = true;
        quitAsked_ = true;
        break;
    }
  }

  // At the end: what the console has not written yet goes now, as far as it
  // is taken. After "quit" its last answers are waited for a little (a
  // signal cuts that short); after a signal nothing is waited for.
  void FinishConsole() {
    const uint64_t until = NowNs() + (quitAsked_ ? QuitFlushLimit : 0);
    for (;;) {
      answersOut->Flush();
      statusOut->Flush();
      pollfd fds[3];
      int n = 0;
      for (const auto* out : {answersOut.get(), statusOut.get()}) {
        if (out->PollDescriptor() >= 0) fds[n++] = {out->PollDescriptor(), POLLOUT, 0};
      }
      const uint64_t now = NowNs();
      if (n == 0 || now >= until) return;
      fds[n++] = {signalPipe[0], POLLIN, 0};
      const uint64_t left = until - now;
      timespec timeout{static_cast<time_t>(left / 1000000000ull), static_cast<long>(left % 1000000000ull)};
      if (ppoll(fds, static_cast<nfds_t>(n), &timeout, nullptr) > 0 && fds[n - 1].revents != 0) return;
    }
  }

  void ReleaseTaps(uint64_t now) {
    for (size_t i = 0; i < taps_.size();) {
      if (taps_[i].releaseAt <= now) {
        unit_.Release(taps_[i].button, taps_[i].releaseAt);
        taps_.erase(taps_.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
  }

  // Bytes whose frames have ended go to the PC; with no PC on the line they
  // are dropped, as a keyboard unplugged from its PC loses them.
  void Deliver(uint64_t now) {
    uint8_t b;
    bool delivered = false;
    while (unit_.Receive(now, b)) {
      if (client_ < 0) continue;
      delivered = true;
      toPc_.push_back(b);
      if (toPc_.size() > OutBufferMax) Disconnect("PC does not read the line; disconnected");
    }
    Flush();
    // Out to a PC that sent a byte since the unit's last: its next is looked for.
    if (delivered && client_ >= 0) {
      awaitPcFrom_ = pcSentSinceOurs_ && toPc_.empty() ? NowNs() : 0;
      pcSentSinceOurs_ = false;
    }
    // A PC that has sent all it will is let go once its answers are out.
    if (client_ >= 0 && pcSentAll_ && toPc_.empty() && unit_.FromPcWaiting() == 0 && unit_.ToPcWaiting() == 0) {
      Disconnect();
    }
    if (unit_.SaveFailures() != reportedSaveFailures_) {
      reportedSaveFailures_ = unit_.SaveFailures();
      Status("EEPROM not saved: " + unit_.EepromError());
    }
  }

  const Options& options_;
  int listenFd_;
  int client_ = -1;
  bool stdinOpen_ = true;
  const bool stdinTerminal_ = isatty(STDIN_FILENO) != 0;
  bool quit_ = false;
  bool quitAsked_ = false;        // by the console's "quit", not by a signal
  bool pcSentAll_ = false;        // the PC has shut its side of the line
  host::Lateness wakeLate_;       // how late the host woke the unit lately, see Sleep
  host::SpinGate spinGate_;       // whether the waits may spin, see LookForPc
  bool pcSentSinceOurs_ = false;  // the PC sent a byte since the unit's last went out
  uint64_t awaitPcFrom_ = 0;      // the PC's answer is looked for since then (0: not)
  host::Lateness pcLate_;         // how long after the unit's byte the PC answered lately
  std::string line_;
  bool skippingLongLine_ = false;  // the rest of a command too long to keep
  std::vector<uint8_t> toPc_;      // bytes for the PC the socket has not taken yet
  std::vector<Tap> taps_;
  uint32_t reportedSaveFailures_ = 0;
  unit::SimulatedUnit unit_;
  FILE* trace_ = nullptr;
#if VRL_UNIT_PANEL
  std::unique_ptr<hosted::UnitPanelWindow> panel_;
#endif
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArgs(argc, argv, options)) return Usage();
  if (options.help) return Help();
  if (options.version) {
    std::printf("vrlunit %s\n", VRL_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  sa.sa_handler = OnContinue;
  sigaction(SIGCONT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);

  ino_t inode = 0;
  int listenFd = Listen(options.socketPath, inode);
  if (listenFd < 0) return 1;

  Server server(options, listenFd);
  if (!server.KeepEeprom() || !server.StartTrace()) {
    close(listenFd);
    RemoveSocket(options.socketPath, inode);
    return 1;
  }
  StartConsole();
  Status("serving unix:" + options.socketPath);
  server.OpenPanel();
  server.Run();
#if VRL_UNIT_PANEL
  hosted::SdlDisplayEnd();  // the panel goes with the process
#endif
  close(listenFd);
  RemoveSocket(options.socketPath, inode);
  return 0;
}
