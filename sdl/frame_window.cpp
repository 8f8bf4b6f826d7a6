/*
 * Shows a framebuffer of palette indexes in an SDL window and gives that window its own input.
 * Open starts SDL's video, creates the window and adds it to a list shared by the process; one
 * event filter, set by the first Open, looks events up there by window ID and moves them into that
 * window's queue, from which NextEvent takes them. Show and ToFrame place the picture with the
 * same fitting function, so a window pixel maps back to the framebuffer pixel drawn there. Close
 * takes the window off the list and undoes the video start.
 */
#include "sdl/frame_window.h"

#include <SDL2/SDL.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "host/png.h"
#include "sdl/display_watch.h"
#include "sdl/sdl_display.h"
#include "sdl/window_fit.h"

namespace hosted {

namespace {

// Input that arrived before the display connection was readable again (read
// into the client's queue by someone else) is fetched at least this often.
constexpr uint64_t kPumpEveryMs = 100;

// The open windows, not owned: Open adds each and Close, which the destructor calls, removes it,
// so the filter meets no dead pointer.
std::vector<FrameWindow*>& Windows() {
  static std::vector<FrameWindow*> windows;
  return windows;
}

// The filter in place before ours, saved once; events for other windows still go through it.
SDL_EventFilter previousFilter = nullptr;
void* previousData = nullptr;
bool filterSet = false;

// The window an event is for; 0 for events of the whole application.
uint32_t EventWindow(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: return 0;
  }
}

}  // namespace

// Runs inside SDL's event push, in whatever loop fetched the event.
int FrameWindowFilter(void*, SDL_Event* e) {
  uint32_t id = EventWindow(*e);
  if (id != 0) {
    for (FrameWindow* w : Windows()) {
      if (w->id_ != id) continue;
      // A full queue keeps what matters: presses, releases, keys, closing.
      if (w->queue_.size() < FrameWindow::kQueueMax || e->type != SDL_MOUSEMOTION) w->queue_.push_back(*e);
      // Motion is refused from 512 entries on, other events still enter; past 1024 the oldest
      // entry goes, which bounds the queue.
      if (w->queue_.size() > 2 * FrameWindow::kQueueMax) w->queue_.pop_front();
      // 0 keeps the event out of SDL's own queue, so another window's loop does not get it.
      return 0;
    }
  }
  return previousFilter ? previousFilter(previousData, e) : 1;
}

FrameWindow::FrameWindow(FrameWindowOptions options) : options_(std::move(options)) {}

FrameWindow::~FrameWindow() { Close(); }

bool FrameWindow::Open(bool pumpsEvents) {
  if (window_) return true;
  if (!SdlDisplayNamed(true) || SdlDisplayLeftAlone()) return false;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the program handles its signals itself
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window surface in plain memory
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (!SdlStartVideo()) return false;
  int usableWidth = 0, usableHeight = 0;
  SdlUsableSize(usableWidth, usableHeight);
  int scale = WindowFitScale(options_.scale, options_.width, options_.height, usableWidth, usableHeight);
  int x = options_.placed ? options_.x : int(SDL_WINDOWPOS_UNDEFINED);
  int y = options_.placed ? options_.y : int(SDL_WINDOWPOS_UNDEFINED);
  window_ = SDL_CreateWindow(options_.title.c_str(), x, y, options_.width * scale, options_.height * scale,
                             SDL_WINDOW_RESIZABLE);
  if (!window_) {
    // Takes back the count SdlStartVideo added, as Close does for a window that opened.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  id_ = SDL_GetWindowID(window_);
  pumps_ = pumpsEvents;
  displayFd_ = SdlDisplayDescriptor(window_);
  if (!filterSet) {
    // Setting a filter drops the events queued so far; at start-up that
    // loses nothing anyone is waiting for.
    SDL_GetEventFilter(&previousFilter, &previousData);
    SDL_SetEventFilter(FrameWindowFilter, nullptr);
    filterSet = true;
  }
  Windows().push_back(this);
  SdlDisplayWatch(window_, nullptr);
  return true;
}

// An open window takes scale as given; only Open lowers it to fit the screen.
void FrameWindow::PlaceAt(int x, int y, int scale) {
  options_.placed = true;
  options_.x = x;
  options_.y = y;
  options_.scale = scale;
  if (!window_) return;
  SDL_SetWindowSize(window_, options_.width * scale, options_.height * scale);
  SDL_SetWindowPosition(window_, x, y);
}

void FrameWindow::Close() {
  if (!window_) return;
  // Off the list first, so events raised by the destruction below no longer reach this queue.
  Windows().erase(std::remove(Windows().begin(), Windows().end(), this), Windows().end());
  // The hosted PC's window may have stopped SDL altogether already; at the
  // program's end the window goes with the process.
  if (SDL_WasInit(SDL_INIT_VIDEO) && !SdlDisplayLeftAlone()) {
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  window_ = nullptr;
  id_ = 0;
  displayFd_ = -1;
  queue_.clear();
}

int FrameWindow::Descriptor() const { return SdlDisplayLeftAlone() ? -1 : displayFd_; }

bool FrameWindow::NextEvent(SDL_Event& e) {
  if (!window_ || SdlDisplayLeftAlone()) return false;
  if (pumps_ && queue_.empty()) {
    uint64_t now = SDL_GetTicks64();
    pollfd fd{displayFd_, POLLIN, 0};
    // Without a descriptor the clock alone decides, and pumping happens about every 100 ms.
    bool waiting = displayFd_ >= 0 && poll(&fd, 1, 0) > 0;
    if (waiting || now >= nextPumpMs_) {
      nextPumpMs_ = now + kPumpEveryMs;
      // Pumping runs FrameWindowFilter, which fills queue_ before it is looked at again below.
      SDL_PumpEvents();
      // Nobody else takes SDL's events: those of the whole application go.
      SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
  }
  if (queue_.empty()) return false;
  e = queue_.front();
  queue_.pop_front();
  return true;
}

void FrameWindow::ToFrame(int windowX, int windowY, int& x, int& y) const {
  int w = options_.width, h = options_.height;
  if (window_) SDL_GetWindowSize(window_, &w, &h);
  WindowFitPlace p = WindowFitPlaceIn(w, h, options_.width, options_.height);
  // Division truncates towards zero, so a point left of the picture needs one less: with p.x = 10
  // and scale 2, windowX 9 gives -1 / 2 = 0, then -1, not column 0.
  x = (windowX - p.x) / p.scale - (windowX < p.x ? 1 : 0);
  y = (windowY - p.y) / p.scale - (windowY < p.y ? 1 : 0);
}

void FrameWindow::Show(const uint8_t* pixels, const uint8_t* palette) {
  if (!window_ || SdlDisplayLeftAlone()) return;
  // Fetched at each call, since a resize makes the earlier surface invalid.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  uint32_t colour[256];
  for (int i = 0; i < 256; i++)
    colour[i] = SDL_MapRGB(surface->format, palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
  WindowFitPlace p = WindowFitPlaceIn(surface->w, surface->h, options_.width, options_.height);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  int bytes = surface->format->BytesPerPixel;
  for (int y = 0; y < options_.height; y++) {
    int top = p.y + y * p.scale;
    // Skips rows not wholly inside the surface: a picture 100 high in a window 80 high has p.y =
    // -10, so rows 0 to 9 and 90 to 99 are left out.
    if (top < 0 || top + p.scale > surface->h) continue;
    uint8_t* row = static_cast<uint8_t*>(surface->pixels) + top * surface->pitch;
    for (int x = 0; x < options_.width; x++) {
      int left = p.x + x * p.scale;
      if (left < 0 || left + p.scale > surface->w) continue;
      uint32_t c = colour[pixels[y * options_.width + x]];
      for (int s = 0; s < p.scale; s++) memcpy(row + (left + s) * bytes, &c, bytes);
    }
    // The first line of a scaled row is complete, margins included, so the other scale - 1 lines
    // are plain copies of it.
    for (int s = 1; s < p.scale; s++) memcpy(row + s * surface->pitch, row, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window_);
  presents++;
}

// Encodes the framebuffer itself, so the PNG has its size whatever the window's scale, and no open
// window is needed.
std::string FrameWindow::Capture(const uint8_t* pixels, const uint8_t* palette) const {
  return CaptureWrite(options_.captures, host::PngEncodePalette(options_.width, options_.height, pixels, palette, 256));
}

}  // namespace hosted
