/*
 * Starts a program in a forked child with its standard input and output redirected, collects what
 * it prints and measures its run. Pipes and terminal are made before the fork, so both processes
 * hold every end and each must close those it does not use. The parent sends all input first, then
 * reads output until it ends or the time limit passes, and finally reaps the child for its exit
 * code and usage.
 */
#include "tests/script/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace scripttest {

ProcessResult RunProcess(const std::string& program, const ProcessRun& run) {
  ProcessResult result;
  int out[2];
  if (pipe(out) != 0) return result;
  int in[2] = {-1, -1};
  int master = -1, slave = -1;
  if (run.input == StdIn::Bytes && pipe(in) != 0) return result;
  char terminal[256] = "";
  if (run.input == StdIn::Terminal && openpty(&master, &slave, terminal, nullptr, nullptr) != 0) return result;
  std::vector<std::string> args = run.args;
  // Climbs to the root with one "../" for each slash in the real path: from /home/u, the terminal
  // /dev/pts/3 becomes ../../dev/pts/3.
  for (auto& a : args) {
    if (a != kTerminalArg) continue;
    char* here = realpath(run.dir.empty() ? "." : run.dir.c_str(), nullptr);
    a.clear();
    for (const char* c = here; c != nullptr && *c != '\0'; ++c) {
      if (*c == '/') a += "../";
    }
    a += terminal + 1;   // without its leading slash
    free(here);
  }

  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process.
    if (!run.dir.empty() && chdir(run.dir.c_str()) != 0) _exit(126);
    int input = -1;
    if (run.input == StdIn::Null) input = open("/dev/null", O_RDONLY);
    if (run.input == StdIn::Bytes) input = in[0];
    if (run.input == StdIn::Terminal) input = slave;
    dup2(input, 0);
    dup2(out[1], 1);
    // Only the child's own ends stay open, so the pipe ends when the test closes its end.
    for (int fd : {in[0], in[1], out[0], out[1], master, slave, input}) {
      // Spares the new 0 and 1, and the -1 of ends that were not made.
      if (fd > 1) close(fd);
    }
    // putenv keeps the pointer itself, hence the copy.
    for (const auto& e : run.env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Returns only on failure. A relative program path is looked up from run.dir, as chdir came
    // first.
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held this end, read would never report the end of the output.
  close(out[1]);
  if (run.input == StdIn::Bytes) {
    close(in[0]);
    size_t done = 0;
    while (done < run.stdinBytes.size()) {
      ssize_t n = write(in[1], run.stdinBytes.data() + done, run.stdinBytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    close(in[1]);
  }
  if (slave >= 0) close(slave);

  char buffer[4096];
  for (;;) {
    double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > run.killAfterMs) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    // Waking every 50 ms lets the time limit apply to a silent child too.
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.out.append(buffer, size_t(n));
  }
  int status = 0;
  rusage usage{};
  // Reaps the child and yields the usage of this one alone.
  wait4(pid, &status, 0, &usage);
  result.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  result.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  // Linux gives ru_maxrss in kilobytes.
  result.peakMb = double(usage.ru_maxrss) / 1024.0;
  // A child ended by a signal, such as the SIGKILL above, keeps -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  close(out[0]);
  if (master >= 0) close(master);
  return result;
}

}  // namespace scripttest
