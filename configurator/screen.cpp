// Screen composition on the display services, from the picture assets.
#include "configurator/screen.h"

#include "configurator/assets.h"
#include "runtime/exit.h"

// Builds each screen off-screen in one 64000-byte frame, mostly from the background picture with
// pieces of the sprite atlas laid over it, then hands it to ScreenPresent. The main screen and the
// dialogs repaint the whole frame first, so nothing of an earlier screen has to be erased.
// ScreenInit must come before ScreenOpen, since it resets the handle and registers the exit step
// that frees the frame, and drawing needs a ScreenOpen that succeeded. Input returns through
// WaitClick as the hot-spot value under the pointer.
FrameHandle BackBuffer = kNoFrame;
uint8_t ScreenError = kScreenOpened;

namespace {

ExitStep SavedExitStep = nullptr;

// The dialog panel is put down twice; together the copies cover
// x 18..299, y 18..154 with paper.
constexpr uint16_t kPanelPlaceX = 18;
constexpr uint16_t kPanelPlaceY[] = {18, 85};

enum class Dialog : uint8_t {
  AssignPrompt,
  KeyInfo,
  Programming,
  Timeout,
  Complete,
  Version,
};

// The message (or its fixed start, for the two that go on with a text of the
// caller's) and whether the OK mark stands on it. The OK mark stands on
// exactly the dialogs that the caller follows with a wait for a click.
struct DialogRow {
  const char* message;
  bool okMark;
};
// Indexed by the value of Dialog, so the rows must stay in the order of the enumerators.
const DialogRow Dialogs[] = {
    /* AssignPrompt */ {"PRESS ANY KEY TO ASSIGN...", false},
    /* KeyInfo      */ {"BUTTON ", true},
    /* Programming  */ {"PROGRAMMING...", false},
    /* Timeout      */ {"COMMUNICATION TIME OUT", true},
    /* Complete     */ {"PROGRAMMING COMPLETE", true},
    /* Version      */ {"VRLGUI VERSION = ", true},
};

// Puts the earlier step back first, so the exit chain goes on from there. After ScreenClose the
// handle is already kNoFrame and FrameFree does nothing.
void ScreenExitStep() {
  ExitStepSet(SavedExitStep);
  FrameFree(BackBuffer);
}

// The result is the glyph's place in the atlas's top row: '7' gives 7, 'C' gives 12, and -1 means
// there is no glyph, as for a space.
int8_t GlyphIndex(char c) {
  if (c >= '0' && c <= '9') return static_cast<int8_t>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<int8_t>(10 + (c - 'A'));
  if (c == '=') return 36;
  if (c == '.') return 37;
  return -1;
}

void ShowDialog(Dialog which, const Str& message) {
  const DialogRow& row = Dialogs[static_cast<uint8_t>(which)];
  Frame back = FrameOf(BackBuffer);
  FrameCopy(BackgroundPicture(), back);
  for (uint16_t top : kPanelPlaceY)
    RectCopy(SpriteAtlas(), back, kDialogPanelX, kDialogPanelY, kPanelPlaceX, top, kDialogPanelWidth,
             kDialogPanelHeight);
  // Text and OK mark go on after the panel copies, which would otherwise cover them.
  DrawTextCentred(kDialogMessageTop, message);
  if (row.okMark)
    RectCopy(SpriteAtlas(), back, kOkMarkX, kOkMarkY, kOkMarkPlaceX, kOkMarkPlaceY, kOkMarkWidth, kOkMarkHeight);
  ScreenPresent();
}

void ShowDialog(Dialog which) { ShowDialog(which, StrFrom(Dialogs[static_cast<uint8_t>(which)].message)); }

// Waits for the button to go up again; the click is taken on its release.
void AwaitRelease(uint8_t which) {
  while (MouseButton(which)) pc::Idle();
}

}  // namespace

void ScreenInit() {
  SavedExitStep = ExitStepGet();
  ExitStepSet(ScreenExitStep);
  BackBuffer = kNoFrame;
  ScreenError = kScreenOpened;
}

void ScreenOpen() {
  ScreenError = kScreenOpened;
  // A later failure returns with the frame still allocated; the exit step frees it. The mode is
  // switched after the last check, so a failed open leaves the text screen in place for the error
  // message.
  BackBuffer = FrameAlloc(0);
  if (BackBuffer == kNoFrame) {
    ScreenError = kScreenNoMemory;
    return;
  }
  if (!VgaPresent()) {
    ScreenError = kScreenNoVga;
    return;
  }
  if (!MouseReset()) {
    ScreenError = kScreenNoMouse;
    return;
  }
  SetGraphicsMode();
  // Setting the mode loads the BIOS's own colours into the DAC, so the palette has to follow it.
  LoadPalette(ScreenPalette(), 0, 255);
  MouseShow();
}

void ScreenClose() {
  MouseHide();
  // Freeing also resets the handle to kNoFrame, which KeepSettingsStep reads as the screen being
  // closed.
  FrameFree(BackBuffer);
  SetTextMode();
}

void ScreenPresent() {
  // The driver draws its pointer into screen memory. Left visible, it would be overwritten by the
  // copy, and the driver would later put back old pixels from under it.
  MouseHide();
  FramePresent(FrameOf(BackBuffer));
  MouseShow();
}

void DrawChar(uint16_t x, uint16_t y, char c) {
  int8_t index = GlyphIndex(StrUpCase(c));
  // Nothing is drawn, but DrawText still advances a full glyph width, which is how spaces appear.
  if (index < 0) return;
  RectCopy(SpriteAtlas(), FrameOf(BackBuffer), static_cast<uint16_t>(kGlyphWidth * index), 0, x, y, kGlyphWidth,
           kGlyphHeight);
}

void DrawText(uint16_t x, uint16_t y, const Str& s) {
  for (uint16_t i = 0; i < s.length; ++i) DrawChar(static_cast<uint16_t>(x + kGlyphWidth * i), y, s.chars[i]);
}

void DrawTextCentred(uint16_t y, const Str& s) {
  // The text must be no wider than the 320-pixel frame, or the unsigned 16-bit difference wraps.
  uint16_t x = static_cast<uint16_t>(static_cast<uint16_t>(kFrameWidth - kGlyphWidth * s.length) / 2);
  DrawText(x, y, s);
}

// The right edge is exclusive: the last digit ends at rightEdge - 1, so numbers of different
// lengths line up on the right.
void DrawNumber(uint16_t rightEdge, uint16_t y, int16_t v) {
  Str t = NumberText(v);
  DrawText(static_cast<uint16_t>(rightEdge - kGlyphWidth * t.length), y, t);
}

void DrawMainScreen(const ButtonConfig& config) {
  FrameCopy(BackgroundPicture(), FrameOf(BackBuffer));
  // Eight buttons to a row, with i + 1 skipping the key bounce at index 0. Button 10 has i = 9, so
  // column 1, row 1: right edge 51 + 35 = 86, top 32 + 13 = 45.
  for (uint16_t i = 0; i < 64; ++i)
    DrawNumber(static_cast<uint16_t>(kKeyNumberRightEdge + kCellPitchX * (i % 8)),
               static_cast<uint16_t>(kKeyNumberTop + kCellPitchY * (i / 8)), config[i + 1]);
  DrawNumber(kBounceRightEdge, kBounceTop, config[0]);
  ScreenPresent();
}

void ShowAssignPrompt() { ShowDialog(Dialog::AssignPrompt); }

void ShowKeyInfo(KeyNumber k) {
  Str message = StrFrom(Dialogs[static_cast<uint8_t>(Dialog::KeyInfo)].message);
  StrAppend(message, NumberText(k));
  StrAppend(message, " = ");
  StrAppend(message, KeyName(k));
  ShowDialog(Dialog::KeyInfo, message);
}

void ShowProgramming() { ShowDialog(Dialog::Programming); }

void ShowTimeout() { ShowDialog(Dialog::Timeout); }

void ShowComplete() { ShowDialog(Dialog::Complete); }

void ShowVersion(const Str& text) {
  Str message = StrFrom(Dialogs[static_cast<uint8_t>(Dialog::Version)].message);
  StrAppend(message, text);
  ShowDialog(Dialog::Version, message);
}

void ShowCredits() {
  Frame back = FrameOf(BackBuffer);
  FrameFill(back, 0);
  RectCopy(SpriteAtlas(), back, kCreditsPanelX, kCreditsPanelY, kCreditsPlaceX, kCreditsPlaceY, kCreditsPanelWidth,
           kCreditsPanelHeight);
  ScreenPresent();
}

// A button already down on entry counts as a click, and left wins when both are down. The position
// is read after the release, so the place where the pointer is let go decides the code.
void WaitClick(uint8_t& button, uint8_t& code) {
  for (;;) {
    if (MouseButton(kMouseLeft)) {
      button = 0;
      AwaitRelease(kMouseLeft);
      break;
    }
    if (MouseButton(kMouseRight)) {
      button = 1;
      AwaitRelease(kMouseRight);
      break;
    }
    pc::Idle();
  }
  int16_t x, y;
  MousePosition(x, y);
  // In this mode the driver reports x in 0..639 but y in 0..199, so only x is halved: 501 becomes
  // pixel 250.
  code = FramePixel(HotspotMap(), static_cast<int16_t>(x / 2), y);
}

void WaitAnyClick() {
  uint8_t button, code;
  WaitClick(button, code);
}
