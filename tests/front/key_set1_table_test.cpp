// The whole key table against a listing of its own: every key of the PC/AT
// 101/102-key keyboard with its USB HID usage, its KeyboardEvent.code and
// the scan code set 1 bytes it sends going down and coming up, written here
// row by row of the keyboard (E0 before the extended keys' codes). Every row
// of the table is held to it, so one wrong code, usage or prefix fails.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "front/key_set1.h"

namespace hosted {
namespace {

using Bytes = std::vector<uint8_t>;

struct Key {
  uint16_t usage;
  const char* code;
  Bytes make, brk;
};

// A key of one code: its break code is the make code with bit 7 set.
Key Plain(uint16_t usage, const char* code, uint8_t make) { return {usage, code, {make}, {uint8_t(make | 0x80)}}; }
Key Extended(uint16_t usage, const char* code, uint8_t make) {
  return {usage, code, {0xE0, make}, {0xE0, uint8_t(make | 0x80)}};
}

const std::vector<Key>& Listing() {
  static const std::vector<Key> keys = {
      // Escape and the function keys.
      Plain(0x29, "Escape", 0x01),
      Plain(0x3A, "F1", 0x3B),
      Plain(0x3B, "F2", 0x3C),
      Plain(0x3C, "F3", 0x3D),
      Plain(0x3D, "F4", 0x3E),
      Plain(0x3E, "F5", 0x3F),
      Plain(0x3F, "F6", 0x40),
      Plain(0x40, "F7", 0x41),
      Plain(0x41, "F8", 0x42),
      Plain(0x42, "F9", 0x43),
      Plain(0x43, "F10", 0x44),
      Plain(0x44, "F11", 0x57),
      Plain(0x45, "F12", 0x58),
      {0x46, "PrintScreen", {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
      Plain(0x47, "ScrollLock", 0x46),
      {0x48, "Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},  // no break code
      // The digit row.
      Plain(0x35, "Backquote", 0x29),
      Plain(0x1E, "Digit1", 0x02),
      Plain(0x1F, "Digit2", 0x03),
      Plain(0x20, "Digit3", 0x04),
      Plain(0x21, "Digit4", 0x05),
      Plain(0x22, "Digit5", 0x06),
      Plain(0x23, "Digit6", 0x07),
      Plain(0x24, "Digit7", 0x08),
      Plain(0x25, "Digit8", 0x09),
      Plain(0x26, "Digit9", 0x0A),
      Plain(0x27, "Digit0", 0x0B),
      Plain(0x2D, "Minus", 0x0C),
      Plain(0x2E, "Equal", 0x0D),
      Plain(0x2A, "Backspace", 0x0E),
      // The top letter row.
      Plain(0x2B, "Tab", 0x0F),
      Plain(0x14, "KeyQ", 0x10),
      Plain(0x1A, "KeyW", 0x11),
      Plain(0x08, "KeyE", 0x12),
      Plain(0x15, "KeyR", 0x13),
      Plain(0x17, "KeyT", 0x14),
      Plain(0x1C, "KeyY", 0x15),
      Plain(0x18, "KeyU", 0x16),
      Plain(0x0C, "KeyI", 0x17),
      Plain(0x12, "KeyO", 0x18),
      Plain(0x13, "KeyP", 0x19),
      Plain(0x2F, "BracketLeft", 0x1A),
      Plain(0x30, "BracketRight", 0x1B),
      Plain(0x31, "Backslash", 0x2B),  // above Enter on the 101-key keyboard
      // The home row; the 102-key keyboard's key left of Enter is the same PC key.
      Plain(0x39, "CapsLock", 0x3A),
      Plain(0x04, "KeyA", 0x1E),
      Plain(0x16, "KeyS", 0x1F),
      Plain(0x07, "KeyD", 0x20),
      Plain(0x09, "KeyF", 0x21),
      Plain(0x0A, "KeyG", 0x22),
      Plain(0x0B, "KeyH", 0x23),
      Plain(0x0D, "KeyJ", 0x24),
      Plain(0x0E, "KeyK", 0x25),
      Plain(0x0F, "KeyL", 0x26),
      Plain(0x33, "Semicolon", 0x27),
      Plain(0x34, "Quote", 0x28),
      Plain(0x32, "Backslash", 0x2B),
      Plain(0x28, "Enter", 0x1C),
      // The bottom letter row; the 102-key keyboard's extra key right of Left Shift.
      Plain(0xE1, "ShiftLeft", 0x2A),
      Plain(0x64, "IntlBackslash", 0x56),
      Plain(0x1D, "KeyZ", 0x2C),
      Plain(0x1B, "KeyX", 0x2D),
      Plain(0x06, "KeyC", 0x2E),
      Plain(0x19, "KeyV", 0x2F),
      Plain(0x05, "KeyB", 0x30),
      Plain(0x11, "KeyN", 0x31),
      Plain(0x10, "KeyM", 0x32),
      Plain(0x36, "Comma", 0x33),
      Plain(0x37, "Period", 0x34),
      Plain(0x38, "Slash", 0x35),
      Plain(0xE5, "ShiftRight", 0x36),
      // The space bar row, with the keys the 104-key keyboards add.
      Plain(0xE0, "ControlLeft", 0x1D),
      Extended(0xE3, "MetaLeft", 0x5B),
      Plain(0xE2, "AltLeft", 0x38),
      Plain(0x2C, "Space", 0x39),
      Extended(0xE6, "AltRight", 0x38),
      Extended(0xE7, "MetaRight", 0x5C),
      Extended(0x65, "ContextMenu", 0x5D),
      Extended(0xE4, "ControlRight", 0x1D),
      // The editing keys and the arrows.
      Extended(0x49, "Insert", 0x52),
      Extended(0x4A, "Home", 0x47),
      Extended(0x4B, "PageUp", 0x49),
      Extended(0x4C, "Delete", 0x53),
      Extended(0x4D, "End", 0x4F),
      Extended(0x4E, "PageDown", 0x51),
      Extended(0x52, "ArrowUp", 0x48),
      Extended(0x50, "ArrowLeft", 0x4B),
      Extended(0x51, "ArrowDown", 0x50),
      Extended(0x4F, "ArrowRight", 0x4D),
      // The numeric keypad.
      Plain(0x53, "NumLock", 0x45),
      Extended(0x54, "NumpadDivide", 0x35),
      Plain(0x55, "NumpadMultiply", 0x37),
      Plain(0x56, "NumpadSubtract", 0x4A),
      Plain(0x5F, "Numpad7", 0x47),
      Plain(0x60, "Numpad8", 0x48),
      Plain(0x61, "Numpad9", 0x49),
      Plain(0x57, "NumpadAdd", 0x4E),
      Plain(0x5C, "Numpad4", 0x4B),
      Plain(0x5D, "Numpad5", 0x4C),
      Plain(0x5E, "Numpad6", 0x4D),
      Plain(0x59, "Numpad1", 0x4F),
      Plain(0x5A, "Numpad2", 0x50),
      Plain(0x5B, "Numpad3", 0x51),
      Extended(0x58, "NumpadEnter", 0x1C),
      Plain(0x62, "Numpad0", 0x52),
      Plain(0x63, "NumpadDecimal", 0x53),
  };
  return keys;
}

Bytes Sent(const KeySet1Row* row, bool down) {
  uint8_t out[kKeySet1BytesMax];
  const int n = KeySet1Bytes(row, down, out);
  return Bytes(out, out + n);
}

// Each listed key, found by its usage (the window) and by its code (the web
// page), sends the listed bytes down and up.
TEST(KeySet1Table, EveryKeySendsItsSet1Codes) {
  for (const Key& k : Listing()) {
    SCOPED_TRACE(std::string(k.code) + ", usage " + std::to_string(k.usage));
    const KeySet1Row* byUsage = KeySet1ByUsage(k.usage);
    ASSERT_NE(byUsage, nullptr);
    EXPECT_STREQ(byUsage->code, k.code);
    EXPECT_EQ(Sent(byUsage, true), k.make);
    EXPECT_EQ(Sent(byUsage, false), k.brk);
    const KeySet1Row* byCode = KeySet1ByCode(k.code);
    ASSERT_NE(byCode, nullptr);
    EXPECT_EQ(Sent(byCode, true), k.make);
    EXPECT_EQ(Sent(byCode, false), k.brk);
  }
}

// The table has no row the listing lacks: every usage it answers for is a
// listed key's.
TEST(KeySet1Table, HoldsNoKeyBeyondTheListing) {
  size_t rows = 0;
  for (unsigned usage = 0; usage <= 0xFFFF; ++usage) {
    if (KeySet1ByUsage(uint16_t(usage)) == nullptr) continue;
    ++rows;
    bool listed = false;
    for (const Key& k : Listing()) listed = listed || k.usage == usage;
    EXPECT_TRUE(listed) << "usage " << usage << " (" << KeySet1ByUsage(uint16_t(usage))->code << ")";
  }
  EXPECT_EQ(rows, Listing().size());
}

}  // namespace
}  // namespace hosted
