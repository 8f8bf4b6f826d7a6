// The keys of the 101/102-key keyboard in scan code set 1. A break code is
// the make code with bit 7 set, after the same prefix. Print Screen and Pause
// send sequences of their own: Print Screen as the extended keyboard sends it
// without Shift or Ctrl, Pause only on the way down and never repeated.
// Facts: IBM PC AT Technical Reference, keyboard scan code set 1; USB HID
// Usage Tables, keyboard page; UI Events KeyboardEvent code values.
#include "front/key_set1.h"

#include <string.h>

#include "line/scan_codes.h"

namespace hosted {
namespace {

// Turns a key, named by a usage number or a text code, into the bytes it sends when pressed or
// released. A caller finds the key's row with one of the two lookups, then hands that row, null
// included, to KeySet1Bytes, which fills the caller's buffer and returns the count. Rows are
// constants that last as long as the program, so a row pointer may be kept. Nothing here remembers
// which keys are down.
constexpr uint16_t kPrintScreenUsage = 0x46;
// The table row and the test in KeySet1Bytes share this value. The row's make code 0x45 is also
// NumLock's, so without that test Pause would send NumLock's bytes.
constexpr uint16_t kPauseUsage = 0x48;

// Two positions (0x31 on US keyboards, 0x32 on ISO ones) are the one PC key
// 0x2B; browsers call both "Backslash".
constexpr KeySet1Row kKeys[] = {
    {0x29, "Escape", 0x01, false},
    {0x1E, "Digit1", 0x02, false},
    {0x1F, "Digit2", 0x03, false},
    {0x20, "Digit3", 0x04, false},
    {0x21, "Digit4", 0x05, false},
    {0x22, "Digit5", 0x06, false},
    {0x23, "Digit6", 0x07, false},
    {0x24, "Digit7", 0x08, false},
    {0x25, "Digit8", 0x09, false},
    {0x26, "Digit9", 0x0A, false},
    {0x27, "Digit0", 0x0B, false},
    {0x2D, "Minus", 0x0C, false},
    {0x2E, "Equal", 0x0D, false},
    {0x2A, "Backspace", 0x0E, false},
    {0x2B, "Tab", 0x0F, false},
    {0x14, "KeyQ", 0x10, false},
    {0x1A, "KeyW", 0x11, false},
    {0x08, "KeyE", 0x12, false},
    {0x15, "KeyR", 0x13, false},
    {0x17, "KeyT", 0x14, false},
    {0x1C, "KeyY", 0x15, false},
    {0x18, "KeyU", 0x16, false},
    {0x0C, "KeyI", 0x17, false},
    {0x12, "KeyO", 0x18, false},
    {0x13, "KeyP", 0x19, false},
    {0x2F, "BracketLeft", 0x1A, false},
    {0x30, "BracketRight", 0x1B, false},
    {0x28, "Enter", 0x1C, false},
    {0xE0, "ControlLeft", 0x1D, false},
    {0x04, "KeyA", 0x1E, false},
    {0x16, "KeyS", 0x1F, false},
    {0x07, "KeyD", 0x20, false},
    {0x09, "KeyF", 0x21, false},
    {0x0A, "KeyG", 0x22, false},
    {0x0B, "KeyH", 0x23, false},
    {0x0D, "KeyJ", 0x24, false},
    {0x0E, "KeyK", 0x25, false},
    {0x0F, "KeyL", 0x26, false},
    {0x33, "Semicolon", 0x27, false},
    {0x34, "Quote", 0x28, false},
    {0x35, "Backquote", 0x29, false},
    {0xE1, "ShiftLeft", 0x2A, false},
    {0x31, "Backslash", 0x2B, false},
    {0x32, "Backslash", 0x2B, false},
    {0x1D, "KeyZ", 0x2C, false},
    {0x1B, "KeyX", 0x2D, false},
    {0x06, "KeyC", 0x2E, false},
    {0x19, "KeyV", 0x2F, false},
    {0x05, "KeyB", 0x30, false},
    {0x11, "KeyN", 0x31, false},
    {0x10, "KeyM", 0x32, false},
    {0x36, "Comma", 0x33, false},
    {0x37, "Period", 0x34, false},
    {0x38, "Slash", 0x35, false},
    {0xE5, "ShiftRight", 0x36, false},
    {0x55, "NumpadMultiply", 0x37, false},
    {0xE2, "AltLeft", 0x38, false},
    {0x2C, "Space", 0x39, false},
    {0x39, "CapsLock", 0x3A, false},
    {0x3A, "F1", 0x3B, false},
    {0x3B, "F2", 0x3C, false},
    {0x3C, "F3", 0x3D, false},
    {0x3D, "F4", 0x3E, false},
    {0x3E, "F5", 0x3F, false},
    {0x3F, "F6", 0x40, false},
    {0x40, "F7", 0x41, false},
    {0x41, "F8", 0x42, false},
    {0x42, "F9", 0x43, false},
    {0x43, "F10", 0x44, false},
    {0x53, "NumLock", 0x45, false},
    {0x47, "ScrollLock", 0x46, false},
    {0x5F, "Numpad7", 0x47, false},
    {0x60, "Numpad8", 0x48, false},
    {0x61, "Numpad9", 0x49, false},
    {0x56, "NumpadSubtract", 0x4A, false},
    {0x5C, "Numpad4", 0x4B, false},
    {0x5D, "Numpad5", 0x4C, false},
    {0x5E, "Numpad6", 0x4D, false},
    {0x57, "NumpadAdd", 0x4E, false},
    {0x59, "Numpad1", 0x4F, false},
    {0x5A, "Numpad2", 0x50, false},
    {0x5B, "Numpad3", 0x51, false},
    {0x62, "Numpad0", 0x52, false},
    {0x63, "NumpadDecimal", 0x53, false},
    {0x64, "IntlBackslash", 0x56, false},
    {0x44, "F11", 0x57, false},
    {0x45, "F12", 0x58, false},
    {0x58, "NumpadEnter", 0x1C, true},
    {0xE4, "ControlRight", 0x1D, true},
    {0x54, "NumpadDivide", 0x35, true},
    {0xE6, "AltRight", 0x38, true},
    {0x4A, "Home", 0x47, true},
    {0x52, "ArrowUp", 0x48, true},
    {0x4B, "PageUp", 0x49, true},
    {0x50, "ArrowLeft", 0x4B, true},
    {0x4F, "ArrowRight", 0x4D, true},
    {0x4D, "End", 0x4F, true},
    {0x51, "ArrowDown", 0x50, true},
    {0x4E, "PageDown", 0x51, true},
    {0x49, "Insert", 0x52, true},
    {0x4C, "Delete", 0x53, true},
    {0xE3, "MetaLeft", 0x5B, true},
    {0xE7, "MetaRight", 0x5C, true},
    {0x65, "ContextMenu", 0x5D, true},
    {kPrintScreenUsage, "PrintScreen", 0x37, true},
    {kPauseUsage, "Pause", 0x45, false},
};

// The key's own E0 37 comes second, after left Shift's code 2A behind a prefix, which the table
// row alone could not express.
constexpr uint8_t kPrintScreenMake[] = {line::ExtendedPrefix, 0x2A, line::ExtendedPrefix, 0x37};
// Undoes the make in reverse order: E0 B7, then E0 AA.
constexpr uint8_t kPrintScreenBreak[] = {line::ExtendedPrefix, 0x37 | line::BreakBit, line::ExtendedPrefix,
                                         0x2A | line::BreakBit};
// The second half is the first with bit 7 set in 1D and 45, so the press already carries its own
// release. At six bytes this is the longest sequence, and kKeySet1BytesMax must grow with any
// longer one.
constexpr uint8_t kPauseMake[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};

// N is deduced from the array, so the count returned follows the sequence's length. The room in
// out is not checked.
template <size_t N>
int CopyBytes(const uint8_t (&from)[N], uint8_t* out) {
  for (size_t i = 0; i < N; i++) out[i] = from[i];
  return int(N);
}

}  // namespace

// A plain scan; no usage stands in two rows, so the order of the table does not matter here.
const KeySet1Row* KeySet1ByUsage(uint16_t usage) {
  for (const KeySet1Row& row : kKeys)
    if (row.usage == usage) return &row;
  return nullptr;
}

// The match is exact, case included. "Backslash" stands in two rows and the first, usage 0x31, is
// returned; both give make code 0x2B, so the bytes are the same.
const KeySet1Row* KeySet1ByCode(const char* code) {
  // strcmp must not be given a null pointer.
  if (!code) return nullptr;
  for (const KeySet1Row& row : kKeys)
    if (strcmp(row.code, code) == 0) return &row;
  return nullptr;
}

int KeySet1Bytes(const KeySet1Row* row, bool down, uint8_t out[kKeySet1BytesMax]) {
  // Lets a failed lookup be passed straight in; out is left untouched.
  if (!row) return 0;
  // Tested by usage, since NumpadMultiply has make code 0x37 too, and before the general path,
  // which would send only E0 37.
  if (row->usage == kPrintScreenUsage)
    return down ? CopyBytes(kPrintScreenMake, out) : CopyBytes(kPrintScreenBreak, out);
  // A release writes nothing and returns 0.
  if (row->usage == kPauseUsage) return down ? CopyBytes(kPauseMake, out) : 0;
  int n = 0;
  // The prefix goes before make and break alike: ArrowUp sends E0 48 and E0 C8, while Numpad8,
  // with the same make code, sends 48 and C8.
  if (row->extended) out[n++] = line::ExtendedPrefix;
  // Every make code in the table is below 0x80, so bit 7 is free to mark the release: KeyA's 1E
  // becomes 9E.
  out[n++] = down ? row->make : uint8_t(row->make | line::BreakBit);
  return n;
}

}  // namespace hosted
