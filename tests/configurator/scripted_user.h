// A user of the hosted configurator, scripted for the reference programs
// that write what another build must show (tests/web/web_reference.cpp,
// tests/pc/boot/hosted_reference.cpp): clicks once a screen is shown, F1 at
// the assign prompt, and the window's capture of what the screen shows.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "front/window_picture.h"
#include "host/png.h"
#include "pc/hosted/machine.h"
#include "tests/configurator/composer.h"
#include "tests/configurator/scripted_front_end.h"

namespace script {

// Where the user clicks, in driver units (two a picture column).
struct Place {
  int x, y;
};

inline expect::Picture Screen(hosted::Machine& m) {
  constexpr uint32_t kScreenMemory = 0xA0000;
  const uint8_t* s = m.memory.bytes + kScreenMemory;
  return expect::Picture(s, s + hosted::kPictureWidth * hosted::kPictureHeight);
}

// Writes png as name, replacing what is there; a failure ends the program.
inline void WritePng(const std::string& name, const std::vector<uint8_t>& png) {
  unlink(name.c_str());
  if (!host::PngWriteNew(name, png)) {
    fprintf(stderr, "cannot write %s\n", name.c_str());
    _exit(1);
  }
}

// The picture shown now as the window's Ctrl+F5 writes it.
inline void WriteCapture(hosted::Machine& m, const std::string& name) {
  std::vector<uint8_t> rgb(hosted::kPictureBytes);
  hosted::PictureCompose(m.vga, m.memory, rgb.data());
  WritePng(name, host::PngEncodeRgb(hosted::kPictureWidth, hosted::kPictureHeight, rgb.data()));
}

class ScriptedUser : public ScriptedFrontEnd {
 public:
  // A script that gets stuck ends the program with exit code 99.
  explicit ScriptedUser(std::string program) {
    onStuck = [program](const std::string& what) {
      fprintf(stderr, "%s: %s\n", program.c_str(), what.c_str());
      _exit(99);
    };
  }
  // Once shown is on the screen: before (if any), then a click at.
  void ClickWhen(const std::string& name, const expect::Picture& shown, Place at,
                 std::function<void(hosted::Machine&)> before = nullptr) {
    constexpr uint8_t kLeft = 1;
    Add({name, [shown](hosted::Machine& m) { return Screen(m) == shown; }, 5 * kMs,
         [=](hosted::Machine& m) {
           if (before) before(m);
           m.mouse.MoveTo(at.x, at.y);
           m.mouse.SetButtons(kLeft, m.Now());
         }});
    Add(Mouse(name + " released", 0, at.x, at.y, 10 * kMs));
  }
  // F1 pressed at the prompt (after before, if any) and let go, which assigns it.
  void PressF1(std::function<void(hosted::Machine&)> before = nullptr) {
    Add({"prompt", [](hosted::Machine& m) { return Screen(m) == expect::Dialog("PRESS ANY KEY TO ASSIGN...", false); },
         5 * kMs,
         [=](hosted::Machine& m) {
           if (before) before(m);
           m.HostKeyBytes({kF1Make});
         }});
    Add({"F1 released", nullptr, 100 * kMs, [](hosted::Machine& m) { m.HostKeyBytes({kF1Break}); }});
  }

  static constexpr uint8_t kF1Make = 0x3B, kF1Break = 0xBB;
};

}  // namespace script
