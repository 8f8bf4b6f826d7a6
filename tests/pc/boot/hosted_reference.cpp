// hosted_reference DIR: the hosted configurator's side of the QEMU boot
// test. Runs VRLGUI on a hosted PC on virtual time, in DIR, with a keyboard
// that never echoes (as QEMU's keyboard, which answers FA or FE but never the
// unit's echo), and a scripted user doing what the QEMU test does on the
// booted disk. It writes the hosted frames (the window's capture: the same
// picture and PNG writer as Ctrl+F5) and its VRLGUI.CFG there:
//   main.png      the main screen as first shown (the defaults)
//   prompt.png    after a click on cell 5: the prompt for a key
//   cell5.png     after F1: cell 5 holds F1
//   timeout.png   after Program: "COMMUNICATION TIME OUT"
//   bounce11.png  after OK and a click on the key bounce's one-up arrow
//   VRLGUI.CFG    after Exit, as the program saves it
// Exit code 0 when the program ended by itself, 99 when the script got stuck.
#include <stdio.h>
#include <unistd.h>

#include "configurator/config.h"
#include "link/keys.h"
#include "pc/hosted/machine.h"
#include "runtime/program.h"
#include "tests/configurator/composer.h"
#include "tests/configurator/scripted_user.h"

namespace {

using script::Place;
using script::WriteCapture;

// The places the test clicks, in driver units (two a picture column); the
// QEMU test clicks the same picture pixels.
constexpr Place kCell5{2 * (21 + 35 * 4 + 16), 30 + 5}, kProgram{2 * 200, 178}, kOk{2 * 158, 95},
    kBounceUp1{2 * 184, 148}, kExit{2 * 272, 177};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0) {
    fprintf(stderr, "usage: hosted_reference DIR (an existing folder)\n");
    return 2;
  }
  unlink("VRLGUI.CFG");
  ButtonConfig assigned = DefaultConfig;
  assigned[5] = ScanToKeyNumber(script::ScriptedUser::kF1Make, false);
  ButtonConfig bounced = assigned;
  bounced[kKeyBounce] = uint8_t(assigned[kKeyBounce] + 1);
  auto capture = [](const char* name) { return [name](hosted::Machine& m) { WriteCapture(m, name); }; };

  static hosted::Machine m;  // no line: nothing answers the programming
  static script::ScriptedUser user("hosted_reference");
  user.ClickWhen("cell 5", expect::MainScreen(DefaultConfig), kCell5, capture("main.png"));
  user.PressF1(capture("prompt.png"));
  user.ClickWhen("program", expect::MainScreen(assigned), kProgram, capture("cell5.png"));
  user.ClickWhen("ok", expect::Dialog("COMMUNICATION TIME OUT", true), kOk, capture("timeout.png"));
  user.ClickWhen("bounce up", expect::MainScreen(assigned), kBounceUp1);
  user.ClickWhen("exit", expect::MainScreen(bounced), kExit, capture("bounce11.png"));
  m.AddFrontEnd(&user);
  m.dos.SetCommandTail("");
  static hosted::MachineScope scope(m);
  RuntimeInit();
  ProgramMain();
}
