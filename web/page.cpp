// main() of the configurator in a web page: the hosted PC on real time with
// the simulated unit on its keyboard line (or, while the page has a bridge
// connected, the serial line to it) and the page as its front end, and
// the calls the page's script (web/vrlgui_page.js) makes into it. The
// program's idle sleeps through Asyncify, so the browser runs between its
// polls, and through the timer ticks the program does not look at, so an
// idle tab wakes only for its input or a due moment of the machine. Input
// comes while the program sleeps, when the machine's time is that of its
// last wake: it is stamped with the host's present (Machine::PresentTime).
#include <emscripten.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "configurator/config.h"
#include "configurator/vrlgui_main.h"
#include "front/key_set1.h"
#include "pc/hosted/machine.h"
#include "pc/hosted/page_wait.h"
#include "pc/hosted/program_image.h"
#include "front/window_picture.h"
#include "line/bridge_serial.h"
#include "web/page_panel.h"
#include "web/page_screen.h"
#include "web/page_serial_line.h"
#include "runtime/program.h"
#include "unit/simulated_unit.h"

namespace {

constexpr uint8_t kDriverButtons = 0x03;  // left and right, as PointerEvent.buttons has them
constexpr double kForever = -1;           // a sleep nothing ends
constexpr const char* kUnitEeprom = "/unit/eeprom";

hosted::Machine* machine = nullptr;
hosted::PageScreen* screen = nullptr;
unit::SimulatedUnit* unitOnLine = nullptr;
hosted::PageSerialLine* bridgeLine = nullptr;
hosted::PagePanel* panel = nullptr;
std::vector<uint8_t> capture;

// The machine loads the program image from the image library; naming it here
// makes the linker take that library before the machine needs it.
__attribute__((used)) const auto kImage = &hosted::ProgramImage;

// The bridge's port, held by the page's script (Module.vrlSerialTake,
// Module.vrlSerialSend in web/vrlgui_page.js, web/page_bridge.js).
class PageScriptPort : public hosted::SerialPortSide {
 public:
  int Take(uint8_t* to, int max) override {
    return EM_ASM_INT({ return Module.vrlSerialTake($0, $1); }, to, max);
  }
  int Send(uint8_t byte) override {
    return EM_ASM_INT({ return Module.vrlSerialSend($0); }, byte);
  }
};

// The keyboard line to the simulated unit or to the bridge. The one left is
// unplugged: what was on its way is lost, as when a cable is pulled.
void UseBridge(hosted::Machine& m, bool on) {
  if (on) {
    unitOnLine->Unplug();
    bridgeLine->Plug();
    m.SetLine(bridgeLine);
  } else {
    m.SetLine(unitOnLine);
  }
}

}  // namespace

// Sleeps for ms (for good when negative) or until the page's input calls the
// waker; 1 for input.
// The page's script owns the timers (Module.vrlSleep).
EM_JS(int, vrl_page_sleep, (double ms),
      { return Asyncify.handleSleep(function(wakeUp) { Module.vrlSleep(ms, wakeUp); }); });

namespace hosted {

bool PageWait(uint64_t ns) { return vrl_page_sleep(double(ns) / 1e6) != 0; }

}  // namespace hosted

extern "C" {

// A key of the page: its KeyboardEvent.code, down or up, a typematic repeat.
EMSCRIPTEN_KEEPALIVE void vrl_key(const char* code, int down, int repeat) {
  if (!machine) return;
  const hosted::KeySet1Row* row = hosted::KeySet1ByCode(code);
  if (!row) return;
  if (repeat && strcmp(row->code, "Pause") == 0) return;  // Pause has no repeat
  uint8_t bytes[hosted::kKeySet1BytesMax];
  int n = hosted::KeySet1Bytes(row, down != 0, bytes);
  if (n > 0) machine->HostKeyBytes(bytes, size_t(n), machine->PresentTime());
}

// The pointer at (x, y) on a canvas shown width x height, with its buttons.
EMSCRIPTEN_KEEPALIVE void vrl_pointer(int x, int y, int width, int height, int buttons) {
  if (!machine || width <= 0 || height <= 0) return;
  int driverX = 0, driverY = 0;
  hosted::PictureToDriver(hosted::PicturePlace{0, 0, width, height}, x, y, driverX, driverY);
  machine->mouse.MoveTo(driverX, driverY);
  machine->mouse.SetButtons(uint8_t(buttons) & kDriverButtons, machine->PresentTime());
}

// The PNG of the picture shown now; its size by vrl_capture_size.
EMSCRIPTEN_KEEPALIVE const uint8_t* vrl_capture() {
  capture = machine && screen ? screen->Capture(*machine) : std::vector<uint8_t>();
  return capture.data();
}
EMSCRIPTEN_KEEPALIVE int vrl_capture_size() { return int(capture.size()); }

// Saves the settings as Exit would, for a page about to go away or a
// download of the current settings: 1 saved a change, 2 saved settings this
// run has not changed (always: save unchanged settings too), 0 nothing to
// save, -1 failed. The page stores only a change, so a tab that changed
// nothing never writes over what another tab saved.
EMSCRIPTEN_KEEPALIVE int vrl_keep_settings(int always) {
  if (!machine || SettingsSaved || (!ConfigChanged && !always)) return 0;
  if (!SaveConfig(CurrentConfig, ConfigFileName)) return -1;
  return ConfigChanged ? 1 : 2;
}

// The unit's buttons 1..64, for a panel of the page.
EMSCRIPTEN_KEEPALIVE void vrl_unit_button(int button, int down) {
  if (!machine || !unitOnLine || button < 1 || button > unit::ButtonCount) return;
  if (down) unitOnLine->Press(button, machine->PresentTime());
  else unitOnLine->Release(button, machine->PresentTime());
}
EMSCRIPTEN_KEEPALIVE int vrl_unit_key(int button) { return unitOnLine ? unitOnLine->KeyAt(button) : 0; }
EMSCRIPTEN_KEEPALIVE int vrl_unit_bounce() { return unitOnLine ? unitOnLine->KeyBounce() : 0; }

// The panel's canvas: a pointer button pressed at the panel picture's pixel
// (x, y) and let go, the left or the right one; its keys (the order of
// unit::PanelKey: Tab, Shift+Tab, Left, Right, Up, Down, Space); letting go of
// what the pointer and the keys hold, when the canvas loses the focus.
EMSCRIPTEN_KEEPALIVE void vrl_panel_press(int x, int y, int right) {
  if (machine && panel) panel->control.PointerDown(x, y, right != 0, machine->PresentTime());
}
EMSCRIPTEN_KEEPALIVE void vrl_panel_release(int right) {
  if (machine && panel) panel->control.PointerUp(right != 0, machine->PresentTime());
}
EMSCRIPTEN_KEEPALIVE void vrl_panel_key(int key, int down) {
  if (!machine || !panel || key < 0 || key > int(unit::PanelKey::Space)) return;
  if (down) panel->control.KeyDown(unit::PanelKey(key), machine->PresentTime());
  else panel->control.KeyUp(unit::PanelKey(key), machine->PresentTime());
}
EMSCRIPTEN_KEEPALIVE void vrl_panel_let_go() {
  if (machine && panel) panel->control.LetGo(machine->PresentTime());
}
// The button with the focus ring, 0 for none; the pictures put up so far.
EMSCRIPTEN_KEEPALIVE int vrl_panel_focus() { return panel ? panel->control.Focus() : 0; }
EMSCRIPTEN_KEEPALIVE int vrl_panel_presents() { return panel ? int(panel->presents) : 0; }

// The page's bridge (web/page_bridge.js): its port's rate; the line to it
// (1, a port just opened) or back to the simulated unit (0); bytes from the
// port waiting in the page.
EMSCRIPTEN_KEEPALIVE int vrl_bridge_rate() { return int(line::BridgeSerialRate); }
EMSCRIPTEN_KEEPALIVE void vrl_bridge(int on) {
  if (machine) UseBridge(*machine, on != 0);
}
EMSCRIPTEN_KEEPALIVE void vrl_bridge_arrived() {
  if (bridgeLine) bridgeLine->Arrived();
}

}  // extern "C"

// emcc builds the page without exception catching (-fignore-exceptions): a
// throw aborts the program wherever it is, so none can be caught here.
int main() {  // NOLINT(bugprone-exception-escape): no catching in this build
  hosted::MachineOptions options;
  options.time = hosted::TimeMode::Real;
  options.sleepThroughUnseenTicks = true;
  static hosted::Machine m(options);  // lives until the page goes
  static hosted::PageScreen page;
  static unit::SimulatedUnit simulated;
  static PageScriptPort port;
  static hosted::PageSerialLine serial(port);
  unitOnLine = &simulated;
  bridgeLine = &serial;
  // The unit keeps what it is programmed with in its EEPROM image, which the
  // page's script puts here before the start and takes back for the next run.
  if (!unitOnLine->KeepIn(kUnitEeprom))
    EM_ASM({ Module.vrlUnitReset(UTF8ToString($0)); }, unitOnLine->EepromError().c_str());
  // A run started while the page has a bridge connected speaks to it.
  UseBridge(m, EM_ASM_INT({ return Module.vrlBridged(); }) != 0);
  m.AddFrontEnd(&page);
  static hosted::PagePanel unitPanel(*unitOnLine);
  m.AddFrontEnd(&unitPanel);
  panel = &unitPanel;
  m.vga.displayPresent = true;
  // The page takes the end from here and offers a new run; this one sleeps
  // for good rather than unwinding the browser's event out of the C library.
  m.exitHook = [](uint8_t code) {
    EM_ASM({ Module.vrlEnded($0); }, code);
    for (;;) vrl_page_sleep(kForever);
  };
  m.dos.SetCommandTail("");
  machine = &m;
  screen = &page;
  static hosted::MachineScope scope(m);
  RuntimeInit();
  ProgramMain();
}
