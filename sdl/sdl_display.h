// What the SDL2 windows (the PC's and the framebuffer one) ask of the display
// they were opened on, once SDL's video is started.
#pragma once

struct SDL_Window;

namespace hosted {

// The descriptor of the window's display connection, -1 where SDL gives
// none we can wait on (drivers other than X11).
int SdlDisplayDescriptor(SDL_Window* window);

// SDL falls back to drivers that draw into memory when it finds no screen
// (no X or Wayland display). Such a window shows nobody anything, so it
// counts as a display only when the user asked for that driver by name.
bool SdlOnAScreen();

// Whether the environment names a display (DISPLAY, WAYLAND_DISPLAY) or,
// with orDriver, a video driver by name (SDL_VIDEODRIVER).
bool SdlDisplayNamed(bool orDriver);

// Starts SDL's video (SDL_InitSubSystem) on a screen: false, with video not
// started, when none came up. A display server may turn a new connection
// away now and then (Xvfb resets about one new connection in a hundred, idle
// or not), so while a display is named a start that found no screen is tried
// again, a few times within a tenth of a second. Before the first start an X
// display is asked whether it answers (sdl/display_answer.h): one that says
// nothing within kDisplayAnswerMs is no screen, and SDL's error says so;
// nor is any display opened once the program is ending.
constexpr int kDisplayAnswerMs = 2000;
bool SdlStartVideo();

// The size of the first display's usable area (without the desktop's panels
// and docks), which a new window is fitted into; 1024x768 when SDL cannot
// tell. Video must be started.
void SdlUsableSize(int& width, int& height);

}  // namespace hosted
