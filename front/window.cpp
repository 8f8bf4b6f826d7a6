// The SDL2 window. Everything runs in the machine's one thread, from its
// platform calls. The picture is looked at no more than once per frame of the
// VGA's 70 Hz timing, only when something it is made of moved (its stamp),
// and put on the screen only when it changed. Host events are taken when the
// display connection has input (an idle machine waits on it, so a click ends
// the wait at once), right after a picture went up, and at least every
// kEventsEveryNs while the machine runs; without a connection to wait on, the
// window asks to be serviced that often. So a program waiting for a click
// with a still picture wakes the host only for the timer's ticks.
#include "front/window.h"

#include <SDL2/SDL.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "host/forced_end.h"
#include "pc/hosted/machine.h"
#include "host/png.h"
#include "sdl/display_watch.h"
#include "sdl/sdl_display.h"
#include "sdl/window_capture.h"
#include "front/window_keys.h"
#include "pc/pc.h"

namespace hosted {
namespace {

// The X window class; the desktop entry (dist/vrlgui.desktop) names it.
constexpr const char* kWindowClass = "vrlgui";

constexpr uint8_t kGraphics320x200 = 0x13;
constexpr uint8_t kLeftButton = 0x01, kRightButton = 0x02;
// Host events are taken at least this often: quick enough for hands, and a
// busy program does not spend its time asking the X server for nothing.
constexpr uint64_t kEventsEveryNs = 4'000'000;

volatile bool displayLost = false;

// Xlib comes here (through sdl/display_watch.h) when the connection to the
// X server breaks, and ends the process when this returns. Instead the
// program ends here, as at a forced end (changed settings are saved), and
// nothing touches the dead display again: the window's teardown and
// SDL_Quit would wait on it for ever.
[[noreturn]] void OnDisplayLost() {
  displayLost = true;
  fprintf(stderr, "VRLGUI: the display went away\n");
  if (!Machine::Current()) _exit(1);
  ExitForced(0);
}

bool IsControl(int scancode) { return scancode == SDL_SCANCODE_LCTRL || scancode == SDL_SCANCODE_RCTRL; }
uint32_t ControlBit(int scancode) { return scancode == SDL_SCANCODE_LCTRL ? 1u : 2u; }

uint8_t ButtonBit(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return kLeftButton;
    case SDL_BUTTON_RIGHT: return kRightButton;
    default: return 0;
  }
}

}  // namespace

Window::Window(WindowOptions options) : options_(std::move(options)) {}

bool Window::DisplayLost() { return displayLost || SdlDisplayLeftAlone(); }

Window::~Window() { Window::Restore(); }  // this class's own, as no derived one is left

bool Window::Open() {
  if (window_) return true;
  // The machine handles signals itself: SDL must not turn them into a quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window surface in plain memory
  // The window's class (WM_CLASS) is the installed command's name, whatever
  // the file is called, so the desktop entry's StartupWMClass finds it. SDL
  // takes it from this variable (no hint sets it); a user's own value stays.
  setenv("SDL_VIDEO_X11_WMCLASS", kWindowClass, 0);
  if (!SdlStartVideo()) return false;
  sdlStarted_ = true;

  int usableWidth = 0, usableHeight = 0;
  SdlUsableSize(usableWidth, usableHeight);
  int width = 0, height = 0;
  PictureWindowSize(options_.scale, options_.aspect, usableWidth, usableHeight, width, height);
  window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_RESIZABLE);
  // SDL's software renderer draws into the window's own surface, scaling
  // with nearest-neighbour as asked. A 320x200 picture needs no GPU, and an
  // accelerated renderer (or a window surface kept by OpenGL) would load a
  // GL driver, which on a machine without one is Mesa's software rasteriser
  // and LLVM: some 90 MB more for the same picture.
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_)
    texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, kPictureWidth, kPictureHeight);
  if (!texture_) {
    Close();
    return false;
  }
  displayFd_ = SdlDisplayDescriptor(window_);
  SdlDisplayWatch(window_, OnDisplayLost);
  return true;
}

// The program ends: the window goes with the process, as the server takes a
// client's windows down when its connection closes. Nothing more is asked
// of the display, which may have stopped answering or be gone.
void Window::Restore() {
  SdlDisplayEnd();
  Forget();
}

void Window::Forget() {
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  displayFd_ = -1;
  sdlStarted_ = false;
}

void Window::Close() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  bool started = sdlStarted_;
  Forget();
  if (started) SDL_Quit();
}

void Window::Service(Machine& machine, uint64_t now) {
  if (!window_ || closing_ || !CheckConnection()) return;
  if (now >= nextEvents_ || InputWaiting()) {
    nextEvents_ = now + kEventsEveryNs;
    TakeEvents(machine);
  }
  if (closing_) return;
  // At most one picture a frame, and a look at the picture only when its
  // stamp moved: a still picture costs no wake-ups.
  PictureStamp stamp = PictureStampOf(machine.vga, machine.memory, machine.mouse);
  presentWaiting_ = exposed_ || stamp != checked_;
  if (!presentWaiting_ || now < nextPresent_) return;
  nextPresent_ = now + Vga::FrameNs();
  checked_ = stamp;
  presentWaiting_ = false;
  if (!exposed_ && !PictureChanged(machine)) return;
  Present(machine);
  // Putting the picture up reads from the connection and may leave events in
  // the client's queue, where they would not wake an idle: take them now. A
  // pointer they move is seen by the service every idle starts with.
  TakeEvents(machine);
}

uint64_t Window::NextDue() const {
  if (!window_ || closing_ || DisplayLost()) return UINT64_MAX;
  uint64_t present = presentWaiting_ ? nextPresent_ : UINT64_MAX;
  return displayFd_ >= 0 ? present : std::min(present, nextEvents_);
}

// A connection the server has closed is seen before anything is asked of
// it: the program ends at its next platform call, as when the window is
// closed.
bool Window::CheckConnection() {
  if (DisplayLost()) return false;
  if (displayFd_ < 0) return true;
  pollfd fd{displayFd_, POLLIN, 0};
  if (poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    displayLost = true;
    closing_ = true;
    fprintf(stderr, "VRLGUI: the display went away\n");
    host::RequestForcedEnd(0);
    return false;
  }
  return true;
}

// Bytes from the display server not yet read; events already read into the
// client's own queue are taken at the next kEventsEveryNs.
bool Window::InputWaiting() const {
  if (displayFd_ < 0) return false;
  pollfd fd{displayFd_, POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

void Window::TakeEvents(Machine& machine) {
  if (DisplayLost()) return;  // the end came while the picture went up
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        // The program ends at its next platform call, through ExitForced(0),
        // so its exit chain runs (the configurator saves changed settings).
        closing_ = true;
        host::RequestForcedEnd(0);
        return;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          closing_ = true;
          host::RequestForcedEnd(0);
          return;
        }
        exposed_ = true;  // shown, resized, moved onto another screen...
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        Key(machine, e.key.keysym.scancode, e.type == SDL_KEYDOWN, e.key.repeat != 0,
            (e.key.keysym.mod & KMOD_CTRL) != 0);
        break;
      case SDL_MOUSEMOTION: PointerTo(machine, e.motion.x, e.motion.y); break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        PointerTo(machine, e.button.x, e.button.y);
        uint8_t bit = ButtonBit(e.button.button);
        uint8_t bits = machine.mouse.buttons;
        machine.mouse.SetButtons(e.type == SDL_MOUSEBUTTONDOWN ? bits | bit : bits & ~bit, machine.Now());
        break;
      }
      default: break;
    }
  }
}

void Window::Key(Machine& machine, int scancode, bool down, bool repeat, bool ctrl) {
  if (IsControl(scancode)) {
    if (down) {
      if (heldControl_ == scancode || (swallowedControls_ & ControlBit(scancode))) return;  // its repeat
      if (heldControl_ >= 0) {  // the other Control: the one held back goes first
        SendKey(machine, heldControl_, true);
        heldControl_ = -1;
      } else if (!repeat) {
        heldControl_ = scancode;  // it may be the start of a shortcut
        return;
      }
    } else {
      if (swallowedControls_ & ControlBit(scancode)) {
        swallowedControls_ &= ~ControlBit(scancode);
        return;
      }
      if (heldControl_ == scancode) {  // alone after all: a Control tap
        heldControl_ = -1;
        SendKey(machine, scancode, true);
      }
    }
    SendKey(machine, scancode, down);
    return;
  }
  if (scancode == SDL_SCANCODE_F5 && (captureKeyDown_ || (down && ctrl))) {
    if (heldControl_ >= 0) {  // the shortcut: its Control never reaches the PC
      swallowedControls_ |= ControlBit(heldControl_);
      heldControl_ = -1;
    }
    if (down && !repeat) CaptureReport(Capture(machine));
    captureKeyDown_ = down;
    return;
  }
  // Another key: a Control held back was not a shortcut's, and goes first.
  if (heldControl_ >= 0) {
    SendKey(machine, heldControl_, true);
    heldControl_ = -1;
  }
  // A held key repeats its make code, as the keyboard's typematic does;
  // Pause has no repeat.
  if (repeat && scancode == SDL_SCANCODE_PAUSE) return;
  SendKey(machine, scancode, down);
}

void Window::SendKey(Machine& machine, int scancode, bool down) {
  uint8_t bytes[kWindowKeyBytesMax];
  int n = WindowKeyBytes(SDL_Scancode(scancode), down, bytes);
  if (n > 0) machine.HostKeyBytes(bytes, size_t(n));
}

void Window::PointerTo(Machine& machine, int windowX, int windowY) {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  int x = 0, y = 0;
  PictureToDriver(PicturePlaceIn(w, h, options_.aspect), windowX, windowY, x, y);
  machine.mouse.MoveTo(x, y);
}

bool Window::PictureChanged(const Machine& machine) const {
  return shown_.ChangedFrom(machine.vga, machine.memory, machine.mouse);
}

void Window::Present(Machine& machine) {
  const Vga& vga = machine.vga;
  const MouseDriver& mouse = machine.mouse;
  shown_.Take(vga, machine.memory, mouse);

  PictureCompose(vga, machine.memory, picture_.data());
  output_ = picture_;
  bool graphics = vga.mode == kGraphics320x200;
  if (graphics && shown_.pointerShown) PictureDrawPointer(output_.data(), mouse);
  // The host's own cursor stands aside while the program's picture is up.
  SDL_ShowCursor(graphics ? SDL_DISABLE : SDL_ENABLE);

  SDL_UpdateTexture(texture_, nullptr, output_.data(), kPictureWidth * 3);
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  PicturePlace p = PicturePlaceIn(w, h, options_.aspect);
  SDL_Rect to{p.x, p.y, p.width, p.height};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &to);
  SDL_RenderPresent(renderer_);
  exposed_ = false;
  presents++;
}

std::string Window::Capture(Machine& machine) {
  if (window_ && PictureChanged(machine)) Present(machine);
  if (!window_) PictureCompose(machine.vga, machine.memory, picture_.data());
  return CaptureWrite(CaptureNames{options_.captureDir, "vrlgui", kCaptureNumbersAny},
                      host::PngEncodeRgb(kPictureWidth, kPictureHeight, picture_.data()));
}

bool WindowAttach(Window& window, Machine& machine) {
  bool open = window.Open();
  machine.vga.displayPresent = open;
  if (open) machine.AddFrontEnd(&window);
  return open;
}

}  // namespace hosted
