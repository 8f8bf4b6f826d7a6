// The configurator's two exchanges over the keyboard line: programming the
// unit with the current settings, and capturing a key for one button.
#pragma once

#include <stdint.h>

constexpr uint8_t KeyBounceCommand = 0xC2;  // also the echo of every byte of its exchange
constexpr uint8_t KeyTableCommand = 0xC1;   // likewise
constexpr int32_t EchoTimeout = 2000;       // ms, per acknowledgement
constexpr uint8_t kKeyTableCount = 0x40;    // the 64 key numbers that follow
constexpr uint8_t kExtendedPrefix = 0xE0;

bool WaitEcho(uint8_t expected);  // the link must be open
bool SendKeyBounce();
bool SendKeyTable();
bool ProgramUnit();
void RunProgramming();
void CaptureKey(uint8_t button);  // 1..64
