// The window front end of the hosted PC (SDL2): shows the VGA picture with the
// mouse pointer over it, turns host keys into set 1 scan codes on the
// machine's keyboard input and the host mouse into the mouse driver's state,
// and saves the picture as a PNG on Ctrl+F5. Closing the window ends the
// program through its exit chain; so does losing the display (the X server
// going away), without a further word to the dead connection. At every end
// the window goes with the process: nothing is asked of a display that may
// have stopped answering (sdl/display_watch.h).
//
// Host shortcuts reach the PC as nothing: a Control make is held back until
// the next key shows it is not the start of Ctrl+F5 (then it goes first) or
// Control is released (then its make and break go together); after Ctrl+F5
// neither Control's make nor its break reaches the PC.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "pc/hosted/front_end.h"
#include "front/window_picture.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace hosted {

struct WindowOptions {
  std::string title = "VRLGUI";
  int scale = 3;           // lowered until the window fits the screen
  bool aspect = false;     // 4:3: 200 lines shown as 240
  std::string captureDir;  // empty: the current directory
};

class Window : public FrontEnd {
 public:
  explicit Window(WindowOptions options = WindowOptions());
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Opens the window; false when there is no display to open it on.
  bool Open();
  bool IsOpen() const { return window_ != nullptr; }

  void Service(Machine& machine, uint64_t now) override;
  uint64_t NextDue() const override;
  int WaitDescriptor() const override { return window_ && !closing_ && !DisplayLost() ? displayFd_ : -1; }
  void Restore() override;

  // Saves the picture shown now, without the pointer, as an exact 320x200 PNG
  // under the first free name vrlgui_NNN.png (CaptureWrite; the numbers go
  // on past 999). The file's path, empty on failure.
  std::string Capture(Machine& machine);

  // The window as SDL has it (none while closed) and the height of its
  // picture at scale 1, for a window placed beside it.
  SDL_Window* SdlWindow() const { return window_; }
  int PictureLines() const { return options_.aspect ? kPictureAspectHeight : kPictureHeight; }

  uint32_t presents = 0;  // pictures put on the screen so far

  // Nothing more is asked of the display: its connection broke, or the
  // program is ending (sdl/display_watch.h).
  static bool DisplayLost();

 private:
  void Close();   // takes the window down and stops SDL: Open's failure
  void Forget();  // lets go of the window without a word to the display
  void SendKey(Machine& machine, int scancode, bool down);
  bool CheckConnection();
  void TakeEvents(Machine& machine);
  bool InputWaiting() const;
  void Key(Machine& machine, int scancode, bool down, bool repeat, bool ctrl);
  void PointerTo(Machine& machine, int windowX, int windowY);
  bool PictureChanged(const Machine& machine) const;
  void Present(Machine& machine);

  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool sdlStarted_ = false;
  bool closing_ = false;
  bool exposed_ = true;             // the window needs drawing whatever changed
  bool captureKeyDown_ = false;     // the F5 of Ctrl+F5 is not passed on
  int heldControl_ = -1;            // a Control make held back (its scan code), -1 none
  uint32_t swallowedControls_ = 0;  // Controls whose break is not passed on (bit 0 left, 1 right)
  uint64_t nextPresent_ = 0;
  uint64_t nextEvents_ = 0;
  PictureStamp checked_{};      // the stamp when the picture was last looked at
  bool presentWaiting_ = true;  // the picture may have changed since
  int displayFd_ = -1;          // the display connection, readable on host input

  PictureShown shown_;                                                  // what was put on the screen last
  std::vector<uint8_t> picture_ = std::vector<uint8_t>(kPictureBytes);  // without the pointer
  std::vector<uint8_t> output_ = std::vector<uint8_t>(kPictureBytes);   // with it
};

// Opens a window for machine and makes it one of its front ends; without a
// display the machine's VGA reports that no display is there. The window
// must live as long as the machine uses it.
bool WindowAttach(Window& window, Machine& machine);

}  // namespace hosted
