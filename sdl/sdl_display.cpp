#include "sdl/sdl_display.h"

#include <SDL2/SDL.h>
#include <stdlib.h>
#include <string.h>
#include <initializer_list>

#include "host/forced_end.h"
#include "sdl/display_answer.h"
#include "sdl/display_watch.h"
// Last: the X11 headers it brings define short macro names.
#include <SDL2/SDL_syswm.h>

namespace hosted {

int SdlDisplayDescriptor(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
    return ConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
  return -1;
}

namespace {
constexpr int kVideoAttempts = 4;
constexpr Uint32 kVideoRetryMs = 30;

bool Ending() { return SdlDisplayLeftAlone() || host::ForcedEndRequested() != host::kNoForcedEnd; }

// SDL tries X first when it may choose, and keeps to it when asked for it.
const char* XDisplayToOpen() {
  const char* name = getenv("DISPLAY");
  const char* driver = getenv("SDL_VIDEODRIVER");
  if (!name || !*name || (driver && *driver && !strstr(driver, "x11"))) return nullptr;
  return name;
}

// Whether SDL may open the display: not while the program ends, nor an X
// display that does not answer. When not, SDL's error says why.
bool MayOpen() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;  // open already: SDL only counts another start
  const char* name = XDisplayToOpen();
  DisplayStart start = Ending() ? DisplayStart::Ending
                       : name   ? DisplayAnswers(DisplayPlaces(name), kDisplayAnswerMs, Ending)
                                : DisplayStart::Go;
  if (start == DisplayStart::Silent)
    SDL_SetError("the display %s did not answer within %d seconds", name, kDisplayAnswerMs / 1000);
  if (start == DisplayStart::Ending) SDL_SetError("the program is ending");
  return start == DisplayStart::Go;
}
}  // namespace

bool SdlDisplayNamed(bool orDriver) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* v = getenv(name);
    if (v && *v && (orDriver || strcmp(name, "SDL_VIDEODRIVER") != 0)) return true;
  }
  return false;
}

bool SdlStartVideo() {
  if (!MayOpen()) return false;
  for (int attempt = 1;; ++attempt) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      if (SdlOnAScreen()) return true;
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (attempt == kVideoAttempts || !SdlDisplayNamed(false)) return false;
    SDL_Delay(kVideoRetryMs);
  }
}

void SdlUsableSize(int& width, int& height) {
  SDL_Rect usable{0, 0, 1024, 768};
  SDL_GetDisplayUsableBounds(0, &usable);
  width = usable.w;
  height = usable.h;
}

bool SdlOnAScreen() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  bool headless = strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0;
  const char* asked = getenv("SDL_VIDEODRIVER");
  return !headless || (asked && strcmp(asked, driver) == 0);
}

}  // namespace hosted
