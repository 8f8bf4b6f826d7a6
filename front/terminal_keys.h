// Terminal bytes to PC keyboard scan codes (set 1). A terminal reports no
// releases, so every key gives its make code and then its break code; a
// shifted character is wrapped in Left Shift make/break, a control character
// in Left Ctrl around the key of the character 0x40 above it (Ctrl-\ is
// Left Ctrl + \, Ctrl-Z Left Ctrl + Z: the terminal's signal characters are
// keys like the others). Escape sequences (CSI and SS3) give the extended
// keys with their 0xE0 prefixes; ESC with a character right behind it is
// that key with Left Alt; a lone ESC is the Escape key once nothing has
// followed it for kEscapeWaitNs.
//
// One byte is the host's own and never reaches the PC: Ctrl-] (0x1D), the
// escape that ends the program. Ctrl-] is the escape of terminal clients of
// old (telnet), sits where no PC key of the tools' use is lost (a terminal
// sends it for no key but Ctrl+]), and is not typed by accident.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

namespace hosted {

class TerminalKeys {
 public:
  static constexpr uint64_t kEscapeWaitNs = 10000000;  // 10 ms
  static constexpr uint8_t kHostEscape = 0x1D;         // Ctrl-]
  static constexpr size_t kLongestSequence = 32;       // the longest held back, ESC included

  // Takes bytes typed at machine time now; appends the scan codes they give.
  // Stops at the host escape and returns true: what follows it is not taken.
  bool Feed(const uint8_t* bytes, size_t count, uint64_t now, std::vector<uint8_t>& codes);
  // Ends a sequence that has waited long enough (a lone ESC becomes Escape).
  void Flush(uint64_t now, std::vector<uint8_t>& codes);
  uint64_t NextDue() const { return pending_.empty() ? UINT64_MAX : pendingSince_ + kEscapeWaitNs; }

  // The codes of one character, none when the PC keyboard has no key for it.
  static void CodesOfChar(uint8_t c, std::vector<uint8_t>& codes);

 private:
  void Sequence(std::vector<uint8_t>& codes);  // pending_ holds a whole sequence
  bool Complete() const;

  std::string pending_;  // an escape sequence not yet complete
  uint64_t pendingSince_ = 0;
};

}  // namespace hosted
