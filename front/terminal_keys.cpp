#include "front/terminal_keys.h"

#include <cstdlib>
#include <cstring>

#include "line/scan_codes.h"

namespace hosted {

namespace {
enum class Scan : uint8_t {
  Escape = 0x01,
  Backspace = 0x0E,
  Tab = 0x0F,
  Enter = 0x1C,
  LeftCtrl = 0x1D,
  LeftShift = 0x2A,
  LeftAlt = 0x38,
  Space = 0x39,
  F1 = 0x3B,
  F2 = 0x3C,
  F3 = 0x3D,
  F4 = 0x3E,
  F5 = 0x3F,
  F6 = 0x40,
  F7 = 0x41,
  F8 = 0x42,
  F9 = 0x43,
  F10 = 0x44,
  F11 = 0x57,
  F12 = 0x58,
  Home = 0x47,
  Up = 0x48,
  PageUp = 0x49,
  Left = 0x4B,
  Right = 0x4D,
  End = 0x4F,
  Down = 0x50,
  PageDown = 0x51,
  Insert = 0x52,
  Delete = 0x53,
};
using line::BreakBit;
using line::ExtendedPrefix;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kControlBase = 0x40;  // a control character is the character this far above, with Ctrl

// The unshifted and shifted characters of the main block, by scan code.
struct KeyChars {
  uint8_t scan;
  char plain;
  char shifted;
};
// clang-format off
constexpr KeyChars kKeyChars[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'}, {0x39, ' ', ' '},
};

// Final bytes of CSI/SS3 sequences without a number, and the numbered
// "CSI n ~" forms, to the keys they stand for.
struct SequenceKey {
  char final;
  uint8_t scan;
  bool extended;
};
constexpr SequenceKey kLetterKeys[] = {
    {'A', uint8_t(Scan::Up), true},    {'B', uint8_t(Scan::Down), true},
    {'C', uint8_t(Scan::Right), true}, {'D', uint8_t(Scan::Left), true},
    {'H', uint8_t(Scan::Home), true},  {'F', uint8_t(Scan::End), true},
    {'P', uint8_t(Scan::F1), false},   {'Q', uint8_t(Scan::F2), false},
    {'R', uint8_t(Scan::F3), false}, {'S', uint8_t(Scan::F4), false},
    {'M', uint8_t(Scan::Enter), true},  // SS3 M: keypad Enter
};
// The Linux console's F1..F5: "ESC [ [" and a letter.
constexpr SequenceKey kConsoleKeys[] = {
    {'A', uint8_t(Scan::F1), false}, {'B', uint8_t(Scan::F2), false}, {'C', uint8_t(Scan::F3), false},
    {'D', uint8_t(Scan::F4), false}, {'E', uint8_t(Scan::F5), false},
};
struct NumberKey {
  int number;
  uint8_t scan;
  bool extended;
};
constexpr NumberKey kNumberKeys[] = {
    {1, uint8_t(Scan::Home), true},    {2, uint8_t(Scan::Insert), true}, {3, uint8_t(Scan::Delete), true},
    {4, uint8_t(Scan::End), true},     {5, uint8_t(Scan::PageUp), true}, {6, uint8_t(Scan::PageDown), true},
    {7, uint8_t(Scan::Home), true},    {8, uint8_t(Scan::End), true},    {11, uint8_t(Scan::F1), false},
    {12, uint8_t(Scan::F2), false}, {13, uint8_t(Scan::F3), false}, {14, uint8_t(Scan::F4), false},
    {15, uint8_t(Scan::F5), false}, {17, uint8_t(Scan::F6), false}, {18, uint8_t(Scan::F7), false},
    {19, uint8_t(Scan::F8), false}, {20, uint8_t(Scan::F9), false}, {21, uint8_t(Scan::F10), false},
    {23, uint8_t(Scan::F11), false},   {24, uint8_t(Scan::F12), false},
};
// clang-format on

void Press(uint8_t scan, bool extended, std::vector<uint8_t>& codes) {
  if (extended) codes.push_back(ExtendedPrefix);
  codes.push_back(scan);
  if (extended) codes.push_back(ExtendedPrefix);
  codes.push_back(uint8_t(scan | BreakBit));
}

void Wrapped(uint8_t modifier, uint8_t scan, std::vector<uint8_t>& codes) {
  codes.push_back(modifier);
  Press(scan, false, codes);
  codes.push_back(uint8_t(modifier | BreakBit));
}

// The codes of a character typed without Ctrl; false for one no key types.
bool CodesOfTyped(uint8_t c, std::vector<uint8_t>& codes) {
  switch (c) {
    case '\r':
    case '\n': Press(uint8_t(Scan::Enter), false, codes); return true;
    case '\t': Press(uint8_t(Scan::Tab), false, codes); return true;
    case kDel:
    case '\b': Press(uint8_t(Scan::Backspace), false, codes); return true;
    case kEsc: Press(uint8_t(Scan::Escape), false, codes); return true;
    default: break;
  }
  for (const KeyChars& k : kKeyChars) {
    if (c == uint8_t(k.plain)) {
      Press(k.scan, false, codes);
      return true;
    }
    if (c == uint8_t(k.shifted)) {
      Wrapped(uint8_t(Scan::LeftShift), k.scan, codes);
      return true;
    }
  }
  return false;
}
}  // namespace

void TerminalKeys::CodesOfChar(uint8_t c, std::vector<uint8_t>& codes) {
  if (CodesOfTyped(c, codes) || c >= kControlBase) return;
  // A control character is Left Ctrl with the key of the character that
  // stands 0x40 above it: Ctrl-C is Ctrl+C, Ctrl-\ Ctrl+\, Ctrl-^ Ctrl+^
  // (Shift+6), Ctrl-@ (NUL) Ctrl+@; a letter unshifted.
  uint8_t key = uint8_t(c + kControlBase);
  if (key >= 'A' && key <= 'Z') key = uint8_t(key - 'A' + 'a');
  const size_t at = codes.size();
  if (!CodesOfTyped(key, codes)) return;
  codes.insert(codes.begin() + long(at), uint8_t(Scan::LeftCtrl));
  codes.push_back(uint8_t(uint8_t(Scan::LeftCtrl) | BreakBit));
}

bool TerminalKeys::Complete() const {
  // pending_[0] is ESC.
  if (pending_.size() < 2) return false;
  char second = pending_[1];
  if (second == 'O') return pending_.size() >= 3;
  if (second != '[') return true;  // ESC and some other byte: Alt+key
  if (pending_.size() < 3) return false;
  if (pending_[2] == '[') return pending_.size() >= 4;  // the Linux console's "ESC [ [ A"
  char last = pending_.back();
  return last >= 0x40 && last <= 0x7E;
}

namespace {
// A terminal sends Alt+key as ESC and the key's character.
void AltChar(uint8_t c, std::vector<uint8_t>& codes) {
  codes.push_back(uint8_t(Scan::LeftAlt));
  TerminalKeys::CodesOfChar(c, codes);
  codes.push_back(uint8_t(uint8_t(Scan::LeftAlt) | BreakBit));
}
}  // namespace

void TerminalKeys::Sequence(std::vector<uint8_t>& codes) {
  char second = pending_[1];
  if (second != '[' && second != 'O') {
    pending_.clear();
    AltChar(uint8_t(second), codes);
    return;
  }
  char final = pending_.back();
  bool console = pending_.size() == 4 && pending_[2] == '[';
  std::string params = pending_.substr(2, pending_.size() - 3);
  pending_.clear();
  if (console) {
    for (const SequenceKey& k : kConsoleKeys) {
      if (k.final == final) Press(k.scan, k.extended, codes);
    }
    return;
  }
  if (final == '~') {
    long number = std::strtol(params.c_str(), nullptr, 10);  // "3;5" (with modifiers) counts as 3
    for (const NumberKey& k : kNumberKeys) {
      if (k.number == number) {
        Press(k.scan, k.extended, codes);
        return;
      }
    }
    return;
  }
  for (const SequenceKey& k : kLetterKeys) {
    if (k.final == final) {
      Press(k.scan, k.extended, codes);
      return;
    }
  }
  // Unknown sequences give nothing.
}

bool TerminalKeys::Feed(const uint8_t* bytes, size_t count, uint64_t now, std::vector<uint8_t>& codes) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    if (b == kHostEscape) {
      pending_.clear();
      return true;
    }
    if (!pending_.empty()) {
      if (b == kEsc && pending_.size() == 1) {  // ESC ESC: the first was a lone Escape
        Press(uint8_t(Scan::Escape), false, codes);
        pendingSince_ = now;
        continue;
      }
      pending_.push_back(char(b));
      if (Complete()) {
        Sequence(codes);
      } else if (pending_.size() >= kLongestSequence) {
        Flush(pendingSince_ + kEscapeWaitNs, codes);  // no key's sequence is this long: as typed
      }
      continue;
    }
    if (b == kEsc) {
      pending_.assign(1, char(kEsc));
      pendingSince_ = now;
      continue;
    }
    CodesOfChar(b, codes);
  }
  return false;
}

void TerminalKeys::Flush(uint64_t now, std::vector<uint8_t>& codes) {
  if (pending_.empty() || now < pendingSince_ + kEscapeWaitNs) return;
  if (pending_.size() == 1) {
    Press(uint8_t(Scan::Escape), false, codes);
  } else {
    // Nothing completed the sequence: Alt with its second byte ("ESC [" is
    // Alt+[), then the rest as typed.
    std::string typed = pending_;
    AltChar(uint8_t(typed[1]), codes);
    for (size_t i = 2; i < typed.size(); ++i) CodesOfChar(uint8_t(typed[i]), codes);
  }
  pending_.clear();
}

}  // namespace hosted
