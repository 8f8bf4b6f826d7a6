// A small SDL2 window that shows a framebuffer of palette indexes at a whole
// scale: the unit panel's window, and any other picture our own code
// composes. It draws into the window's surface in plain memory (no renderer,
// no GL driver) and writes exact PNG captures of the framebuffer.
//
// One process may hold it beside the hosted PC's own window: SDL is started
// once per window with SDL_InitSubSystem (counted, so the last one out stops
// it), and an event filter hands every event carrying one of these windows'
// IDs to that window's own queue, so the other window's event loop never
// sees them. pumpsEvents says whether this window also fetches events from
// the display itself (no other window does) or only receives those another
// loop's fetching hands it. Once the program ends, the window asks nothing
// more of its display (sdl/display_watch.h): it goes with the process.
#pragma once

#include <stdint.h>
#include <deque>
#include <string>

#include <SDL2/SDL_events.h>

#include "sdl/window_capture.h"

struct SDL_Window;

namespace hosted {

struct FrameWindowOptions {
  std::string title;
  int width = 0, height = 0;  // the framebuffer's
  int scale = 2;              // lowered until the window fits the screen
  CaptureNames captures;
  bool placed = false;  // at (x, y) on the screen, else where the window manager puts it
  int x = 0, y = 0;
};

class FrameWindow {
 public:
  explicit FrameWindow(FrameWindowOptions options);
  ~FrameWindow();
  FrameWindow(const FrameWindow&) = delete;
  FrameWindow& operator=(const FrameWindow&) = delete;

  bool Open(bool pumpsEvents);  // false when there is no display
  // Puts the window's top left corner at (x, y) with the picture at scale:
  // where it opens, or where it goes now when it is open.
  void PlaceAt(int x, int y, int scale);
  void Close();
  bool IsOpen() const { return window_ != nullptr; }
  // Readable on display input; -1 without one, and once the display is
  // left alone (sdl/display_watch.h).
  int Descriptor() const;

  // Fetches from the display when this window pumps and input waits (or a
  // while has passed); then the next event for this window, if any.
  bool NextEvent(SDL_Event& e);
  // A window pixel as a framebuffer pixel (may lie outside it).
  void ToFrame(int windowX, int windowY, int& x, int& y) const;

  // Shows the framebuffer; palette: 256 entries of 8-bit red, green, blue.
  void Show(const uint8_t* pixels, const uint8_t* palette);
  // Writes the framebuffer as an exact palette PNG under the next free
  // capture name (CaptureWrite); its path, empty on failure.
  std::string Capture(const uint8_t* pixels, const uint8_t* palette) const;

  uint32_t presents = 0;

 private:
  friend int FrameWindowFilter(void*, SDL_Event*);
  static constexpr size_t kQueueMax = 512;

  FrameWindowOptions options_;
  SDL_Window* window_ = nullptr;
  uint32_t id_ = 0;
  bool pumps_ = false;
  int displayFd_ = -1;
  uint64_t nextPumpMs_ = 0;
  std::deque<SDL_Event> queue_;
};

}  // namespace hosted
