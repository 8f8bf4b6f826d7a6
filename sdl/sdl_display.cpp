#include "sdl/sdl_display.h"

#include <SDL2/SDL.h>
#include <stdlib.h>
#include <string.h>
#include <initializer_list>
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
}  // namespace

bool SdlDisplayNamed(bool orDriver) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* v = getenv(name);
    if (v && *v && (orDriver || strcmp(name, "SDL_VIDEODRIVER") != 0)) return true;
  }
  return false;
}

bool SdlStartVideo() {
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
