// web_reference DIR: the hosted configurator's side of the web page's tests.
// Runs VRLGUI on a hosted PC on virtual time, in DIR, with the simulated unit
// on the line and a scripted user doing what the browser test does on the
// page, and writes the hosted build's captures (the same picture and PNG
// writer as the window's Ctrl+F5) and its VRLGUI.CFG there:
//   first.png     the main screen as first shown (the defaults)
//   cell5.png     after a click on cell 5 and F1: cell 5 holds F1
//   complete.png  after Program: "PROGRAMMING COMPLETE"
//   cell6.png     after OK, a click on cell 6 and F1: cell 6 holds F1 too
//   bounce11.png  after a click on the key bounce's one-up arrow
//   VRLGUI.CFG    after Exit, as the program saves it
// and the unit panel's pictures (panel/panel_picture.h, as RGB):
//   panel_first.png     the unit as the program starts
//   panel_complete.png  at "PROGRAMMING COMPLETE": button 5's label is F1
// Exit code 0 when the program ended by itself, 99 when the script got stuck.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "configurator/config.h"
#include "host/png.h"
#include "link/keys.h"
#include "pc/hosted/machine.h"
#include "runtime/program.h"
#include "tests/configurator/composer.h"
#include "tests/configurator/scripted_user.h"
#include "panel/panel_control.h"
#include "unit/simulated_unit.h"

namespace {

using script::Place;
using script::WriteCapture;

// Picture positions of the places the test clicks, in driver units (two per column).
Place Cell(int n) { return {2 * (21 + 35 * ((n - 1) % 8) + 16), 30 + 13 * ((n - 1) / 8) + 5}; }
const Place kBounceUp1{2 * 183, 148}, kProgram{2 * 200, 178}, kExit{2 * 270, 178}, kOk{2 * 158, 95};

// The panel's picture of the unit at machine time now, in the palette's colours.
void WritePanel(unit::SimulatedUnit& unit, uint64_t now, const std::string& name) {
  unit::PanelControl control(unit);
  control.Refresh(now);
  const std::array<uint8_t, 768> palette = unit::PanelPalette();
  std::vector<uint8_t> rgb(size_t(unit::PanelPixels) * 3);
  for (int i = 0; i < unit::PanelPixels; i++) memcpy(&rgb[3 * i], &palette[3 * control.Frame()[i]], 3);
  script::WritePng(name, host::PngEncodeRgb(unit::PanelWidth, unit::PanelHeight, rgb.data()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0) {
    fprintf(stderr, "usage: web_reference DIR (an existing folder)\n");
    return 2;
  }
  unlink("VRLGUI.CFG");
  ButtonConfig assigned = DefaultConfig;
  assigned[5] = ScanToKeyNumber(script::ScriptedUser::kF1Make, false);

  static hosted::Machine m;  // virtual time: the run repeats exactly
  static unit::SimulatedUnit* unitOnLine = new unit::SimulatedUnit();
  m.SetLine(std::unique_ptr<line::KeyboardLine>(unitOnLine));
  WritePanel(*unitOnLine, 0, "panel_first.png");
  static script::ScriptedUser user("web_reference");
  ButtonConfig both = assigned;
  both[6] = assigned[5];
  user.ClickWhen("cell 5", expect::MainScreen(DefaultConfig), Cell(5),
                 [](hosted::Machine& m) { WriteCapture(m, "first.png"); });
  user.PressF1();
  user.ClickWhen("program", expect::MainScreen(assigned), kProgram,
                 [](hosted::Machine& m) { WriteCapture(m, "cell5.png"); });
  user.ClickWhen("ok", expect::Dialog("PROGRAMMING COMPLETE", true), kOk, [](hosted::Machine& m) {
    WriteCapture(m, "complete.png");
    WritePanel(*unitOnLine, m.Now(), "panel_complete.png");
  });
  user.ClickWhen("cell 6", expect::MainScreen(assigned), Cell(6));
  user.PressF1();
  user.ClickWhen("bounce up", expect::MainScreen(both), kBounceUp1,
                 [](hosted::Machine& m) { WriteCapture(m, "cell6.png"); });
  ButtonConfig bounced = both;
  bounced[kKeyBounce] = uint8_t(both[kKeyBounce] + 1);
  user.ClickWhen("exit", expect::MainScreen(bounced), kExit,
                 [](hosted::Machine& m) { WriteCapture(m, "bounce11.png"); });
  m.AddFrontEnd(&user);
  m.dos.SetCommandTail("");
  static hosted::MachineScope scope(m);
  RuntimeInit();
  ProgramMain();
}
