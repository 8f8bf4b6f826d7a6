/*
 * Starts a program with fork and execve, connects its standard streams to pipes, a
 * pseudo-terminal, a descriptor or a file, and follows it until it is reaped. The constructor
 * prepares everything before the fork and leaves the test's own ends non-blocking. Output is read
 * only in Pump, which the waits other than WaitUnread, and the writes, call in short slices, so a
 * child blocked on a full pipe keeps moving. Reaped alone collects the status, and ended_ then
 * keeps later calls from using a pid that is free again. ChildRun joins these into one whole run;
 * ChildCall forks without an exec and stands apart.
 */
#include "tests/support/child.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>
#include "tests/support/fork_gate.h"

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Never negative, because poll takes a negative timeout as "wait for ever". Part of a millisecond
// rounds down to 0, so the callers' loops check the clock themselves.
int MillisLeft(Clock::time_point end) {
  auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
  return int(std::max<long long>(0, left));
}

// The -1 makes a second close harmless, and poll skips a negative descriptor, so a closed stream
// can stay in Pump's list.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A name without a slash, as the shell finds it on PATH; the path as given
// when there is none, so that exec fails and the child ends with 127.
std::string FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // An empty entry means the current folder: "/bin::/opt" tries /bin/x, ./x and /opt/x. The test
  // is <= so that an empty entry after a trailing colon is seen too; the step past the end then
  // stops the loop.
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = std::min(dirs.find(':', at), dirs.size());
    std::string candidate = (end > at ? dirs.substr(at, end - at) : ".") + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return program;
}

// The test's environment with the options' changes.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (const std::string& change : changes) {
    std::string name = change.substr(0, change.find('='));
    // The comparison includes the '=', so a change to PATH leaves a variable such as PATHEXT
    // alone. Removing before adding keeps one entry for a name, and of two changes to the same
    // name the later wins.
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; }),
              env.end());
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

// The pseudo-terminal's path relative to dir: up to the root, then down.
std::string RelativeToDir(const std::string& dir, const std::string& path) {
  std::string relative;
  char* here = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  for (const char* c = here; c != nullptr && *c != '\0'; ++c) {
    // One step up for each slash: from /tmp/a the terminal /dev/pts/3 becomes ../../dev/pts/3. For
    // the root itself the single "../" does no harm, since the root's parent is the root. realpath
    // comes first because ".." follows the real folders, not symbolic links.
    if (*c == '/') relative += "../";
  }
  free(here);
  return relative + path.substr(1);
}

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until the exec. The null at the end is what execve stops at.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildOptions ChildCommand(const std::vector<std::string>& argv, ChildInput input) {
  ChildOptions o;
  if (!argv.empty()) o.program = argv[0];
  if (argv.size() > 1) o.args.assign(argv.begin() + 1, argv.end());
  o.input = input;
  return o;
}

Child::Child(const ChildOptions& o) {
  signal(SIGPIPE, SIG_IGN);  // a child that ended must not end the test with it
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  int slave = -1;
  // A destructor does not run for an object whose constructor throws, so the descriptors already
  // opened are closed here by hand. It may be called only up to the fork, before the parent closes
  // its copies below.
  auto fail = [&](const char* what) {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], slave}) {
      if (fd >= 0) close(fd);
    }
    CloseFd(inFd_);
    CloseFd(terminalFd_);
    throw std::runtime_error(std::string("starting ") + o.program + ": " + what);
  };
  // A file takes both standard output and error, whatever output and error ask for.
  const bool onFile = !o.outputFile.empty();
  const bool outPipe = !onFile && o.output == ChildOutput::Pipe;
  const bool errPipe = !onFile && o.error == ChildOutput::Pipe;
  // A session needs a terminal to control it even when no stream is on one.
  const bool pty = o.input == ChildInput::Terminal || o.session || (!onFile && o.output == ChildOutput::Terminal) ||
                   (!onFile && o.error == ChildOutput::Terminal);
  if (o.input == ChildInput::Descriptor && o.inputFd < 0) fail("no descriptor for standard input");
  if (o.jobControl && !o.session) fail("job control needs a session");
  // Close-on-exec keeps the pipe ends out of every program started, this one and others. A stray
  // copy of a write end would keep the reader from ever seeing the end.
  if (o.input == ChildInput::Pipe && pipe2(in, O_CLOEXEC) != 0) fail("pipe");
  if (pty) {
    char name[256] = "";
    winsize size{24, o.terminalColumns, 0, 0};
    if (openpty(&terminalFd_, &slave, name, nullptr, o.terminalColumns > 0 ? &size : nullptr) != 0) fail("openpty");
    fcntl(terminalFd_, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Read before the child exists, so these are the settings no program has changed yet.
    tcgetattr(slave, &terminalAtStart_);
    terminal_ = name;
  }
  if (outPipe && pipe2(out, O_CLOEXEC) != 0) fail("pipe");
  if (errPipe && pipe2(err, O_CLOEXEC) != 0) fail("pipe");

  // Everything the child needs is made here: between fork and exec only
  // async-signal-safe calls, since the test may run threads.
  std::string program = FindProgram(o.program);
  std::vector<std::string> argStore{o.argv0.empty() ? o.program : o.argv0};
  for (const std::string& a : o.args) argStore.push_back(a == kTerminalArg ? RelativeToDir(o.dir, terminal_) : a);
  std::vector<std::string> envStore = ChildEnvironment(o.env);
  std::vector<char*> argv = Pointers(argStore), envp = Pointers(envStore);
  std::string outputFile = o.outputFile;
  const char* dir = o.dir.empty() ? nullptr : o.dir.c_str();

  // Taken before the fork, for the child to compare with its parent later.
  pid_t parent = getpid();
  start_ = Clock::now();
  pid_ = ForkGated();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Exit code 126 stands for a setup step that failed in the child, 127 for a failed exec.
    if (getppid() != parent) _exit(126);  // the test ended before the line above
    // An ignored signal stays ignored across exec, so without this the program would inherit the
    // test's setting.
    signal(SIGPIPE, SIG_DFL);
    // The groups go first: once setuid has given up root, the process may no longer change them.
    if (o.group >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(o.group)) != 0)) _exit(126);
    if (o.user >= 0 && setuid(uid_t(o.user)) != 0) _exit(126);
    if (dir != nullptr && chdir(dir) != 0) _exit(126);
    // Only a session leader without a terminal can take one as its controlling terminal, so setsid
    // has to come before the ioctl.
    if (o.session && (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0)) _exit(126);
    int input = o.input == ChildInput::Pipe         ? in[0]
                : o.input == ChildInput::Terminal   ? slave
                : o.input == ChildInput::Descriptor ? o.inputFd
                                                    : open("/dev/null", O_RDONLY);
    int output = outPipe ? out[1] : slave, error = errPipe ? err[1] : slave;
    // Opened after the chdir, which makes a relative name relative to the child's folder. Both
    // streams share one descriptor, so their writes land in the file in the order they are made.
    if (onFile) output = error = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The copies dup2 makes are not close-on-exec: these three survive the exec while the
    // originals vanish.
    if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(error, 2) < 0) _exit(126);
    if (o.jobControl) {
      // The stand-in shell: the program in the foreground group of its own,
      // this process the session leader in another group, waiting.
      signal(SIGTTOU, SIG_IGN);
      const pid_t job = fork();
      if (job < 0) _exit(126);
      if (job > 0) {
        // Parent and child both set the group and the foreground, since either may run first;
        // whichever comes second finds it done. SIGTTOU is ignored meanwhile because a background
        // process that calls tcsetpgrp would be stopped by it.
        setpgid(job, job);
        tcsetpgrp(slave, job);
        int status = 0;
        // Without WUNTRACED a stopped program is not reported, so the shell waits on through a
        // stop until the real end.
        while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      const pid_t shell = getppid();
      // The death signal is not inherited over a fork, so it is set again: when the shell is
      // killed, the program goes with it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != shell) _exit(126);
      setpgid(0, 0);
      tcsetpgrp(slave, getpid());
      signal(SIGTTOU, SIG_DFL);
    }
    if (o.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (o.input == ChildInput::Pipe) {
    // The child's ends are closed here and below because a write end or slave still open in the
    // test would hide the end of the output.
    close(in[0]);
    inFd_ = in[1];
  }
  if (slave >= 0) close(slave);
  if (outPipe) {
    close(out[1]);
    outFd_ = out[0];
    // Pump reads until EAGAIN, so a blocking descriptor would hang it.
    fcntl(outFd_, F_SETFL, O_NONBLOCK);
  }
  if (errPipe) {
    close(err[1]);
    errFd_ = err[0];
    fcntl(errFd_, F_SETFL, O_NONBLOCK);
  }
  // The flag belongs to the test's end alone; the program's own end of the pipe or terminal still
  // blocks as usual.
  if (inFd_ >= 0) fcntl(inFd_, F_SETFL, fcntl(inFd_, F_GETFL) | O_NONBLOCK);
  if (terminalFd_ >= 0) fcntl(terminalFd_, F_SETFL, fcntl(terminalFd_, F_GETFL) | O_NONBLOCK);
  terminalOutput_ = !onFile && o.output == ChildOutput::Terminal;
  if (o.input == ChildInput::Terminal) inputOnTerminal_ = true;
}

Child::~Child() {
  // An ended child is left alone, as its pid may already belong to another process. The blocking
  // wait after the kill leaves no zombie.
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    Reaped(true);
  }
  CloseFd(inFd_);
  CloseFd(outFd_);
  CloseFd(errFd_);
  CloseFd(terminalFd_);
}

bool Child::Write(const std::string& bytes) { return WriteTo(inputOnTerminal_ ? terminalFd_ : inFd_, bytes); }

bool Child::Type(const std::string& keys) { return WriteTo(terminalFd_, keys); }

// Five seconds cover the whole write and are not renewed by progress, though the clock is looked
// at only when a write takes nothing. With no descriptor, only an empty string counts as written.
bool Child::WriteTo(int fd, const std::string& bytes) {
  auto end = Clock::now() + std::chrono::seconds(5);
  size_t done = 0;
  while (done < bytes.size() && fd >= 0) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (Clock::now() >= end) return false;
    // The child may be waiting for its own output to be taken first.
    Pump(0);
    // At most 10 ms at a time, so that Pump soon gets another turn.
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 10);
  }
  return done == bytes.size();
}

// The program reads the end of its input after this. Input from the terminal is not affected, as
// inFd_ is -1 then.
void Child::CloseInput() { CloseFd(inFd_); }

void Child::CloseOutput() { CloseFd(outFd_); }

bool Child::TerminalNow(termios& now) const { return terminalFd_ >= 0 && tcgetattr(terminalFd_, &now) == 0; }

pid_t Child::TerminalForeground() const { return terminalFd_ >= 0 ? tcgetpgrp(terminalFd_) : -1; }

void Child::Signal(int sig) {
  if (!ended_) kill(pid_, sig);
}

// False means that no bytes came, not that the output is over; OutputOpen tells that.
bool Child::Pump(int timeoutMs) {
  pollfd fds[3] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}, {TerminalReadable() ? terminalFd_ : -1, POLLIN, 0}};
  if (!OutputOpen()) {
    // With no stream left to poll, a short sleep keeps the callers' loops from spinning while they
    // wait for the child to end.
    if (timeoutMs > 0) std::this_thread::sleep_for(milliseconds(std::min(timeoutMs, 5)));
    return false;
  }
  if (poll(fds, 3, timeoutMs) <= 0) return false;
  bool got = false;
  char buffer[4096];
  // Each open pipe is emptied whether or not poll named it, since a read without data just gives
  // EAGAIN.
  for (auto [fd, into] : {std::pair<int*, std::string*>{&outFd_, &out_}, {&errFd_, &err_}}) {
    if (*fd < 0) continue;
    for (;;) {
      ssize_t n = read(*fd, buffer, sizeof buffer);
      if (n > 0) {
        into->append(buffer, size_t(n));
        got = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno != EAGAIN) CloseFd(*fd);  // the end, or a pipe that cannot be read
      break;
    }
  }
  // The master stays open after the slave's last end (its settings are read
  // there): EIO marks the end of what the terminal showed.
  while (TerminalReadable()) {
    ssize_t n = read(terminalFd_, buffer, sizeof buffer);
    if (n > 0) {
      out_.append(buffer, size_t(n));
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) terminalEnded_ = true;
    break;
  }
  return got;
}

bool Child::WaitOutput(const std::string& text, milliseconds timeout, size_t from) {
  auto end = Clock::now() + timeout;
  // The search covers all the output collected so far, so a text split between two reads is still
  // found. An offset beyond the end is simply not found yet.
  auto found = [&] { return out_.size() >= from && out_.find(text, from) != std::string::npos; };
  while (!found() && OutputReadable() && Clock::now() < end) Pump(std::min(MillisLeft(end), 50));
  return found();
}

bool Child::WaitError(const std::string& text, milliseconds timeout) {
  auto end = Clock::now() + timeout;
  while (err_.find(text) == std::string::npos && errFd_ >= 0 && Clock::now() < end) Pump(std::min(MillisLeft(end), 50));
  return err_.find(text) != std::string::npos;
}

// Each arrival starts the quiet time anew.
void Child::WaitQuiet(milliseconds quiet) {
  while (OutputOpen() && Pump(int(quiet.count()))) {
  }
}

bool Child::Reaped(bool block) {
  if (ended_) return true;
  int status = 0;
  rusage usage{};
  // False covers both a child still running and a failed wait. wait4 is used because it also
  // returns this child's own resource usage.
  if (wait4(pid_, &status, block ? 0 : WNOHANG, &usage) != pid_) return false;
  end_ = Clock::now();
  ended_ = true;
  // An exit code of 3 stays 3, while an end by SIGKILL (9) becomes 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Seconds and microseconds both become milliseconds: 1 s and 250000 µs give 1250.
  cpuMs_ = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  // Linux gives ru_maxrss in kilobytes, so 20480 becomes 20.
  peakMb_ = double(usage.ru_maxrss) / 1024.0;
  return true;
}

bool Child::Running() {
  if (Reaped(false)) return false;
  Pump(0);  // a child blocked on a full pipe would never end
  return true;
}

void Child::Collect() {
  // What it wrote before its end is in the pipes now; a program it started
  // itself may hold them open, so nothing is waited for. A terminal hands
  // its last bytes on a moment later, up to the slave's last close.
  auto end = Clock::now() + std::chrono::seconds(1);
  while (TerminalReadable() && Clock::now() < end) Pump(20);
  // Nothing is waited for here: the first call that brings no bytes ends it.
  while (Pump(0)) {
  }
}

// The end is checked before the clock, so even a zero timeout reports a child that is already
// done. After -1 the child still runs and may be waited for again; after an end the same code is
// returned each time.
int Child::Wait(milliseconds timeout) {
  auto end = Clock::now() + timeout;
  while (!Reaped(false)) {
    if (Clock::now() >= end) return -1;
    Pump(std::min(MillisLeft(end), 20));
  }
  Collect();
  return status_;
}

int Child::WaitUnread(milliseconds timeout) {
  auto end = Clock::now() + timeout;
  while (!Reaped(false)) {
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(milliseconds(std::min(MillisLeft(end), 5)));
  }
  Collect();
  return status_;
}

int Child::Finish(milliseconds limit) {
  int code = Wait(limit);
  if (code >= 0) return code;
  // Wait has not reaped the child at this point, so the pid is still its own. The -1 returned
  // below tells this kill from a SIGKILL that came from elsewhere, which gives 137.
  kill(pid_, SIGKILL);
  Reaped(true);
  Collect();
  return -1;
}

double Child::WallMs() const {
  // end_ is the moment the child was reaped, which can be a polling slice later than its real end.
  return std::chrono::duration<double, std::milli>((ended_ ? end_ : Clock::now()) - start_).count();
}

double Child::CpuMs() const { return cpuMs_; }

ChildResult ChildRun(ChildOptions options, const std::string& stdinBytes, milliseconds limit) {
  // Bytes to write need a pipe, so the default /dev/null gives way to one.
  if (options.input == ChildInput::Null && !stdinBytes.empty()) options.input = ChildInput::Pipe;
  Child child(options);
  ChildResult result;
  if (!stdinBytes.empty()) child.Write(stdinBytes);
  // Closed even when there was nothing to write; a program that reads to the end of its input
  // would otherwise wait until the limit.
  if (options.input == ChildInput::Pipe) child.CloseInput();
  result.exitCode = child.Finish(limit);
  result.out = child.Output();
  result.err = child.Error();
  result.wallMs = child.WallMs();
  result.cpuMs = child.CpuMs();
  result.peakMb = child.PeakMb();
  return result;
}

int ChildCall(const std::function<void()>& body, milliseconds limit) {
  // Text still in the buffers would be copied by the fork and could then be printed twice.
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = ForkGated();
  if (pid < 0) return -1;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    body();
    // _exit skips the exit handlers and static destructors, which belong to the test process.
    _exit(0);
  }
  int status = 0;
  const auto end = Clock::now() + limit;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= end) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be held off, so this blocking wait is short and leaves no zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testsupport
