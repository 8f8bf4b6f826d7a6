#include "front/signals.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include "host/forced_end.h"
#include "pc/hosted/machine.h"
#include "front/terminal.h"
#include "runtime/exit.h"

namespace hosted {

namespace {
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
volatile sig_atomic_t inFatal = 0;

void OnEnd(int sig) { host::RequestForcedEnd(kSignalExitBase + sig); }

void OnContinue(int) {
  int saved = errno;
  TerminalFrontEnd::RawFromSignal();
  errno = saved;
}

void OnStop(int sig);

void CatchStop() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnStop;
  sigaction(SIGTSTP, &sa, nullptr);
}

// Stops as the default action would, with the shell's terminal settings in
// place meanwhile. Where the stop does not happen (an orphaned process group
// ignores it) the program simply goes on with its terminal.
void OnStop(int sig) {
  int saved = errno;
  TerminalFrontEnd::RestoreFromSignal();
  signal(sig, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(sig);
  CatchStop();
  TerminalFrontEnd::RawFromSignal();
  errno = saved;
}

void OnFatal(int sig) {
  if (!inFatal) {
    inFatal = 1;
    // Best effort: the chain may meet the fault again; then only the
    // terminal is restored and the signal goes on.
    if (Machine::Current()) {
      ExitChainRun();
      Machine::Current()->dos.FlushConsole();  // the chain's last lines, held for the console
    }
  }
  TerminalFrontEnd::RestoreFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);
}
}  // namespace

void SignalsInstall() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnEnd;
  for (int s : kEndSignals) sigaction(s, &sa, nullptr);
  sa.sa_handler = OnContinue;
  sigaction(SIGCONT, &sa, nullptr);
  CatchStop();
  sa.sa_handler = OnFatal;
  sa.sa_flags = SA_NODEFER;  // a fault inside the chain reaches the handler again
  for (int s : kFatalSignals) sigaction(s, &sa, nullptr);
}

}  // namespace hosted
