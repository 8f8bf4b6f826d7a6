// Screen composition: the back buffer, the main screen, the dialogs, the
// credits screen, and clicks read through the hot-spot map.
//
// Every screen is composed in the back buffer and reaches the display whole,
// at the start of a vertical retrace; nothing is drawn onto the screen itself.
#pragma once

#include <stdint.h>
#include "configurator/config.h"
#include "configurator/display.h"
#include "link/keys.h"
#include "runtime/str.h"

extern FrameHandle BackBuffer;  // kNoFrame until ScreenOpen and after ScreenClose

// Outcome of the last ScreenOpen.
enum : uint8_t {
  kScreenOpened = 0,
  kScreenNoMemory = 1,
  kScreenNoVga = 2,
  kScreenNoMouse = 3,
};
extern uint8_t ScreenError;

void ScreenInit();
void ScreenOpen();
void ScreenClose();
void ScreenPresent();

void DrawChar(uint16_t x, uint16_t y, char c);
void DrawText(uint16_t x, uint16_t y, const Str& s);
void DrawTextCentred(uint16_t y, const Str& s);
void DrawNumber(uint16_t rightEdge, uint16_t y, int16_t v);

void DrawMainScreen(const ButtonConfig& config);

void ShowAssignPrompt();
void ShowKeyInfo(KeyNumber k);
void ShowProgramming();
void ShowTimeout();
void ShowComplete();
void ShowVersion(const Str& text);
void ShowCredits();

void WaitClick(uint8_t& button, uint8_t& code);  // button 0 left, 1 right
void WaitAnyClick();

// Fixed places on the screen.
constexpr uint16_t kKeyNumberRightEdge = 51, kKeyNumberTop = 32;
constexpr uint16_t kCellPitchX = 35, kCellPitchY = 13;
constexpr uint16_t kBounceRightEdge = 168, kBounceTop = 145;
constexpr uint16_t kDialogMessageTop = 75;
constexpr uint16_t kOkMarkPlaceX = 150, kOkMarkPlaceY = 90;
constexpr uint16_t kCreditsPlaceX = 0, kCreditsPlaceY = 40;
