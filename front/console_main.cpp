// main() of the hosted console tools (VRLSCR, VRLDBG). The command line is
// the DOS program's and goes to it whole, with two words of the Linux
// command's own: --help prints the usage and --version the version, both
// with exit code 0. No DOS parameter means them (a switch is "-" and one
// letter, so "--help" would be a switch that does nothing). The library is
// built once for each tool, VRL_TOOL naming it; without a name (the tests'
// probe) the whole command line is the program's. With VORREL_UNIT_PANEL=1
// the simulated unit's panel opens in a window beside, from the module
// vrlpanel.so, loaded only then.
#include <stdio.h>
#include <string.h>
#include "front/run_program.h"
#if VRL_UNIT_PANEL
#include "panel/unit_panel_load.h"
#endif

namespace {

struct Tool {
  const char* name;
  const char* usage;
};

constexpr Tool kTools[] = {
    {"vrlscr",
     "usage: vrlscr [/?|/H] [/S] SCRIPT\n"
     "       vrlscr --help | --version\n"
     "Plays SCRIPT on the PC's keyboard line: a line \"> XX\" sends the byte XX\n"
     "(hexadecimal), a line \"< XX\" waits up to 2000 ms for it; every byte sent\n"
     "and received is printed. The command line is the DOS program's: /? or /H\n"
     "prints its help page (exit code 1), /S is silent. SCRIPT is a DOS text file\n"
     "(CR LF line ends); a name led by \"/\" is a path when it holds a second \"/\"\n"
     "or names a file. Exit codes: 0 the script's end, 1 the help page or no line,\n"
     "2 the script cannot be opened, 3 a wait timed out.\n"
     "Keys typed in the terminal reach the line; Ctrl-] ends the program.\n"
     "VORREL_LINE=unix:PATH or a device path wires the keyboard line (unset: the\n"
     "simulated unit inside); VORREL_UNIT_PANEL=1 shows that unit's panel.\n"
     "See vrlscr(1).\n"},
    {"vrldbg",
     "usage: vrldbg\n"
     "       vrldbg --help | --version\n"
     "Prints every byte arriving from the PC's keyboard line, in hexadecimal and\n"
     "decimal, with the key number of every make and break, until Escape is\n"
     "released. Keys typed in the terminal reach the line as the PC's make and\n"
     "break codes; Ctrl-] ends the program at once (exit code 130).\n"
     "VORREL_LINE=unix:PATH or a device path wires the keyboard line (unset: the\n"
     "simulated unit inside); VORREL_UNIT_PANEL=1 shows that unit's panel.\n"
     "See vrldbg(1).\n"},
};

// Prints the usage or the version when the command line asks for one, the
// first of them that it holds; false when it asks for neither.
bool AnsweredHelpOrVersion(int argc, char** argv) {
#ifdef VRL_TOOL
  for (const Tool& tool : kTools) {
    if (strcmp(tool.name, VRL_TOOL) != 0) continue;
    for (int i = 1; i < argc; ++i) {
      if (strcmp(argv[i], "--help") == 0) {
        fputs(tool.usage, stdout);
        return true;
      }
      if (strcmp(argv[i], "--version") == 0) {
        printf("%s %s\n", tool.name, VRL_VERSION);
        return true;
      }
    }
  }
#else
  (void)argc;
  (void)argv;
#endif
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnsweredHelpOrVersion(argc, argv)) return fflush(stdout) == 0 ? 0 : 1;
#if VRL_UNIT_PANEL
  if (hosted::UnitPanelAsked())
    return hosted::RunProgram(argc, argv, nullptr, [](hosted::Machine& m) { hosted::UnitPanelLoad(m); });
#endif
  return hosted::RunProgram(argc, argv, nullptr);
}
