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

#include <functional>
#include <string>
#include <vector>

#include "configurator/config.h"
#include "front/window_picture.h"
#include "host/png.h"
#include "link/keys.h"
#include "pc/hosted/machine.h"
#include "runtime/program.h"
#include "tests/configurator/composer.h"
#include "tests/configurator/scripted_front_end.h"

namespace {

using script::kMs;

constexpr uint8_t kLeft = 1;
constexpr uint8_t kF1Make = 0x3B, kF1Break = 0xBB;
constexpr uint32_t kScreenMemory = 0xA0000;

// The places the test clicks, in picture pixels (the driver's x is twice).
struct Place {
  int x, y;
};
constexpr Place kCell5{21 + 35 * 4 + 16, 30 + 5}, kProgram{200, 178}, kOk{158, 95}, kBounceUp1{184, 148},
    kExit{272, 177};

expect::Picture Screen(hosted::Machine& m) {
  const uint8_t* s = m.memory.bytes + kScreenMemory;
  return expect::Picture(s, s + hosted::kPictureWidth * hosted::kPictureHeight);
}

void WriteCapture(hosted::Machine& m, const std::string& name) {
  std::vector<uint8_t> rgb(hosted::kPictureBytes);
  hosted::PictureCompose(m.vga, m.memory, rgb.data());
  unlink(name.c_str());
  if (!host::PngWriteNew(name, host::PngEncodeRgb(hosted::kPictureWidth, hosted::kPictureHeight, rgb.data()))) {
    fprintf(stderr, "hosted_reference: cannot write %s\n", name.c_str());
    _exit(1);
  }
}

class User : public script::ScriptedFrontEnd {
 public:
  User() {
    onStuck = [](const std::string& what) {
      fprintf(stderr, "hosted_reference: %s\n", what.c_str());
      _exit(99);
    };
  }
  // Once shown is on the screen: the capture (if named), then a click at.
  void ClickWhen(const std::string& name, const expect::Picture& shown, Place at, const char* capture = nullptr) {
    Add({name, [shown](hosted::Machine& m) { return Screen(m) == shown; }, 5 * kMs,
         [=](hosted::Machine& m) {
           if (capture) WriteCapture(m, capture);
           m.mouse.MoveTo(2 * at.x, at.y);
           m.mouse.SetButtons(kLeft, m.Now());
         }});
    Add(script::Mouse(name + " released", 0, 2 * at.x, at.y, 10 * kMs));
  }
  // F1 pressed at the prompt (captured first) and let go, which assigns it.
  void PressF1() {
    Add({"prompt", [](hosted::Machine& m) { return Screen(m) == expect::Dialog("PRESS ANY KEY TO ASSIGN...", false); },
         5 * kMs,
         [](hosted::Machine& m) {
           WriteCapture(m, "prompt.png");
           m.HostKeyBytes({kF1Make});
         }});
    Add({"F1 released", nullptr, 100 * kMs, [](hosted::Machine& m) { m.HostKeyBytes({kF1Break}); }});
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0) {
    fprintf(stderr, "usage: hosted_reference DIR (an existing folder)\n");
    return 2;
  }
  unlink("VRLGUI.CFG");
  ButtonConfig assigned = DefaultConfig;
  assigned[5] = ScanToKeyNumber(kF1Make, false);
  ButtonConfig bounced = assigned;
  bounced[kKeyBounce] = uint8_t(assigned[kKeyBounce] + 1);

  static hosted::Machine m;  // no line: nothing answers the programming
  static User user;
  user.ClickWhen("cell 5", expect::MainScreen(DefaultConfig), kCell5, "main.png");
  user.PressF1();
  user.ClickWhen("program", expect::MainScreen(assigned), kProgram, "cell5.png");
  user.ClickWhen("ok", expect::Dialog("COMMUNICATION TIME OUT", true), kOk, "timeout.png");
  user.ClickWhen("bounce up", expect::MainScreen(assigned), kBounceUp1);
  user.ClickWhen("exit", expect::MainScreen(bounced), kExit, "bounce11.png");
  m.AddFrontEnd(&user);
  m.dos.SetCommandTail("");
  static hosted::MachineScope scope(m);
  RuntimeInit();
  ProgramMain();
}
