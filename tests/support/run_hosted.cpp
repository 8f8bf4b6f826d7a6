/*
 * Runs the linked program in a forked child and gathers what it did over two pipes: one carries
 * the raw standard output, the other a single Report. RunHosted prepares the pipes and the chosen
 * standard input, forks, then polls until both pipes reach their end or the real time limit
 * passes. It reaps the child before it reads the Report. The child sends that Report from the
 * machine's exit hook, or earlier when a setup step fails.
 */
#include "tests/support/run_hosted.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include "front/line_wiring.h"
#include "pc/hosted/machine.h"
#include "front/run_program.h"
#include "runtime/program.h"
#include "tests/support/fork_gate.h"

namespace hostedtest {

namespace {
// The program may exit with 125 too; a lineError that is not empty marks the setup failure.
constexpr int kChildSetupFailed = 125;

// What the child sends back beside its output.
struct Report {
  // Nanoseconds: 2500000 here becomes a machineMs of 2.5.
  uint64_t machineNs;
  char lineError[200];
};

// Loops because write may take only part of the data. An error other than an interruption ends it
// silently, so the reader has to check the size that came.
void WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

[[noreturn]] void RunChild(const RunOptions& o, int outFd, int reportFd, int inFd) {
  if (inFd < 0) inFd = open("/dev/null", O_RDONLY);
  dup2(inFd, STDIN_FILENO);
  dup2(outFd, STDOUT_FILENO);
  // When the descriptor already is standard input, dup2 changed nothing and closing it would lose
  // the input.
  if (inFd != STDIN_FILENO) close(inFd);
  close(outFd);
  Report report{};
  if (!o.dir.empty() && chdir(o.dir.c_str()) != 0) {
    snprintf(report.lineError, sizeof report.lineError, "cannot enter %s", o.dir.c_str());
    WriteAll(reportFd, &report, sizeof report);
    _exit(kChildSetupFailed);
  }
  hosted::LineWiring wiring = hosted::WireLine(o.lineSetting.c_str());
  if (!wiring.line) {
    snprintf(report.lineError, sizeof report.lineError, "%s", wiring.error.c_str());
    WriteAll(reportFd, &report, sizeof report);
    _exit(kChildSetupFailed);
  }
  hosted::MachineOptions options;
  options.time = hosted::TimeMode::Virtual;
  options.startTick = o.startTick;
  hosted::Machine* machine = new hosted::Machine(options);  // ends with the child
  machine->SetLine(std::move(wiring.line));
  std::vector<char*> argv;
  std::string program = "PROGRAM";
  argv.push_back(program.data());
  // A copy, because argv needs mutable pointers; the strings must not change while argv points
  // into them.
  std::vector<std::string> args = o.args;
  for (std::string& a : args) argv.push_back(a.data());
  machine->dos.SetCommandTail(hosted::CommandTailOf(int(argv.size()), argv.data()));
  // The report has to go out before _exit, which also keeps the test binary's own exit handlers
  // from running in the child.
  machine->exitHook = [machine, reportFd](uint8_t code) {
    Report r{};
    r.machineNs = machine->Now();
    WriteAll(reportFd, &r, sizeof r);
    _exit(code);
  };
  if (o.setup) o.setup(*machine);
  static hosted::MachineScope scope(*machine);
  RuntimeInit();
  ProgramMain();
}
}  // namespace

RunResult RunHosted(const RunOptions& o) {
  RunResult result;
  int out[2], report[2], in[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) return result;
  std::string inFile;
  int inFd = -1;
  if (o.input == Input::Pipe) {
    if (pipe2(in, O_CLOEXEC) != 0) return result;
    inFd = in[0];
  } else if (o.input == Input::File) {
    char name[] = "/tmp/run_hosted_stdin_XXXXXX";
    inFd = mkstemp(name);
    if (inFd < 0) return result;
    inFile = name;
    WriteAll(inFd, o.stdinBytes.data(), o.stdinBytes.size());
    // The child shares this file offset and would otherwise start reading at the end.
    lseek(inFd, 0, SEEK_SET);
  }
  // Text still buffered at the fork would exist in the child too and could turn up in its captured
  // output.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = testsupport::ForkGated();
  if (pid == 0) {
    close(out[0]);
    close(report[0]);
    if (in[1] >= 0) close(in[1]);
    RunChild(o, out[1], report[1], inFd);
  }
  // While the parent held these write ends, the reads below would never see the end of either
  // pipe.
  close(out[1]);
  close(report[1]);
  if (inFd >= 0) close(inFd);
  if (!inFile.empty()) unlink(inFile.c_str());

  int inWrite = in[1];
  size_t inSent = 0;
  // A child that does not read its input must not block the loop that drains its output.
  if (inWrite >= 0) fcntl(inWrite, F_SETFL, O_NONBLOCK);
  if (inWrite >= 0 && o.stdinBytes.empty()) {
    close(inWrite);
    inWrite = -1;
  }
  std::string reportBytes;
  bool outOpen = true, reportOpen = true;
  auto deadline = std::chrono::steady_clock::now() + o.realTimeLimit;
  while (outOpen || reportOpen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (outOpen) fds[n++] = pollfd{out[0], POLLIN, 0};
    if (reportOpen) fds[n++] = pollfd{report[0], POLLIN, 0};
    if (inWrite >= 0) fds[n++] = pollfd{inWrite, POLLOUT, 0};
    if (poll(fds, n, int(std::min<int64_t>(left.count(), 100))) < 0 && errno != EINTR) break;
    char buffer[4096];
    for (nfds_t i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inWrite) {
        ssize_t w = write(inWrite, o.stdinBytes.data() + inSent, o.stdinBytes.size() - inSent);
        if (w > 0) inSent += size_t(w);
        // A full pipe (EAGAIN) is tried again on a later pass; closing after the last byte gives
        // the child its end of input.
        if ((w < 0 && errno != EAGAIN) || inSent == o.stdinBytes.size()) {
          close(inWrite);
          inWrite = -1;
        }
        continue;
      }
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      if (r > 0) {
        (fds[i].fd == out[0] ? result.out : reportBytes).append(buffer, size_t(r));
      } else if (r == 0 || errno != EINTR) {
        (fds[i].fd == out[0] ? outOpen : reportOpen) = false;
      }
    }
  }
  if (inWrite >= 0) close(inWrite);
  close(out[0]);
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // A child that died before its exit hook leaves no whole Report, and machineMs stays -1.
  if (reportBytes.size() >= sizeof(Report)) {
    Report rep;
    std::memcpy(&rep, reportBytes.data(), sizeof rep);
    result.lineError = rep.lineError;
    if (result.lineError.empty()) result.machineMs = double(rep.machineNs) / 1e6;
  }
  // The child may have ended by itself just before the kill; a timed-out run still gives -1.
  if (result.timedOut) result.exitCode = -1;
  return result;
}

}  // namespace hostedtest
