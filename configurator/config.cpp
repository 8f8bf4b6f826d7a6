// Button configuration and its file "VRLGUI.CFG".
#include "configurator/config.h"

#include "link/keys.h"
#include "pc/pc.h"
#include "runtime/textfile.h"

// Key bounce 10, then buttons 1..64 as the main screen lays them out, row by row.
constexpr ButtonConfig DefaultConfig = {{
    10,
    83, 84, 79, 89, 58, 60, 61, 44,     // arrows, left control, left alt, space, left shift
    20, 34, 33, 35, 31, 32, 17, 18,     // R F D G A S Q W
    2, 3, 4, 5, 110, 43, 16, 26,        // 1 2 3 4, escape, enter, tab, P
    21, 46, 47, 64, 6, 7, 8, 9,         // T Z X, right control, 5 6 7 8
    11, 10, 48, 49, 24, 37, 38, 39,     // 0 9 C V I J K L
    19, 57, 50, 36, 52, 51, 25, 23,     // E, right shift, B H M N O U
    22, 75, 76, 80, 81, 85, 86, 101,    // Y, insert, delete, home, end, page up/down, num 9
    93, 98, 103, 92, 97, 102, 91, 96,   // num 1 2 3 4 5 6 7 8
}};

ButtonConfig CurrentConfig = DefaultConfig;
bool ConfigChanged = false;
const char ConfigFileName[] = "VRLGUI.CFG";

namespace {

constexpr uint8_t kLongestName = 79;   // what the file system is handed of a name

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The digit's value, or -1 when c is not a hexadecimal digit.
int8_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return int8_t(c - '0');
  if (c >= 'A' && c <= 'F') return int8_t(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return int8_t(c - 'a' + 10);
  return -1;
}

void ApplyLine(ButtonConfig& config, uint32_t number, int16_t value) {
  if (number <= kButtonCount) {
    config[number] = uint8_t(uint16_t(value) & 0xFF);   // no range check on key numbers
  } else if (value >= 0 && value <= kBounceMax) {
    config[kKeyBounce] = uint8_t(value);                 // every later line is applied: the last wins
  }
}

}  // namespace

bool ConfigLineValue(const Str& line, int16_t& value) {
  uint8_t i = 0;
  const uint8_t n = line.length;
  while (i < n && line.chars[i] == ' ') ++i;

  bool negative = false;
  if (i < n && (line.chars[i] == '+' || line.chars[i] == '-')) {
    negative = line.chars[i] == '-';
    ++i;
  }

  uint32_t number = 0;
  if (i < n && line.chars[i] == '$') {
    ++i;
    if (i >= n) return false;
    uint8_t significant = 0;
    for (; i < n; ++i) {
      const int8_t d = HexDigitValue(line.chars[i]);
      if (d < 0) return false;
      if (number != 0 || d != 0) ++significant;   // leading zeros do not count
      if (significant > 8) return false;
      number = (number << 4) | uint32_t(d);
    }
    if (negative) number = 0u - number;           // wrapping 32-bit negation
  } else {
    if (i >= n) return false;
    // The magnitude may reach 2^31 only with a minus sign.
    const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    for (; i < n; ++i) {
      const char c = line.chars[i];
      if (!IsDecimalDigit(c)) return false;
      const uint32_t d = uint32_t(c - '0');
      if (number > (limit - d) / 10) return false;
      number = number * 10 + d;
    }
    if (negative) number = 0u - number;
  }
  value = int16_t(uint16_t(number & 0xFFFF));
  return true;
}

bool LoadConfig(ButtonConfig& config, const Str& fileName) {
  TextFile file;
  if (TextOpen(file, fileName) != 0) return false;
  uint32_t valid = 0;
  Str line;
  while (TextReadLine(file, line)) {
    int16_t value;
    if (!ConfigLineValue(line, value)) continue;
    if (valid < 0xFFFFFFFFu) ++valid;
    ApplyLine(config, valid, value);
  }
  return TextClose(file) == 0;
}

bool LoadConfig(ButtonConfig& config, const char* fileName) {
  return LoadConfig(config, StrFrom(fileName));
}

bool ConfigTempName(const Str& target, Str& temp) {
  // The extension starts at the last dot of the last path component.
  int16_t dot = -1;
  for (uint8_t i = 0; i < target.length; ++i) {
    const char c = target.chars[i];
    if (c == '.') dot = i;
    if (c == '\\' || c == '/' || c == ':') dot = -1;
  }
  temp = target;
  if (dot >= 0) temp.length = uint8_t(dot);
  // A target that is itself a "$$$" file gets another temporary name.
  const bool clash = dot >= 0 && target.length - dot == 4 && target.chars[dot + 1] == '$' &&
                     target.chars[dot + 2] == '$' && target.chars[dot + 3] == '$';
  StrAppend(temp, clash ? ".$$_" : ".$$$");
  return temp.length <= kLongestName;
}

bool SaveConfig(const ButtonConfig& config, const Str& fileName) {
  // Every name is handed to the file system as the text files hand it: its
  // first 79 characters. The temporary name must survive that cut too.
  Str targetName = fileName;
  if (targetName.length > kLongestName) targetName.length = kLongestName;
  Str tempName;
  if (!ConfigTempName(targetName, tempName)) return false;
  char target[256];
  char temp[256];
  StrToAsciiz(targetName, target);
  StrToAsciiz(tempName, temp);

  TextFile file;
  if (TextCreate(file, tempName) != 0) return false;
  bool written = true;
  for (uint8_t b = 1; b <= kButtonCount && written; ++b) {
    written = TextWriteLine(file, NumberText(config[b]));
  }
  if (written) written = TextWriteLine(file, NumberText(config[kKeyBounce]));
  if (TextClose(file) != 0 || !written) {
    pc::DosDelete(temp);
    return false;
  }

  // A DOS rename does not replace an existing file: make room and try again.
  if (pc::DosRename(temp, target) == 0) return true;
  if (pc::DosDelete(target) != 0) {
    pc::DosDelete(temp);      // the old file is still there; drop the new text
    return false;
  }
  // The old file is gone now; a new text that cannot take its name stays as the temporary file.
  return pc::DosRename(temp, target) == 0;
}

bool SaveConfig(const ButtonConfig& config, const char* fileName) {
  return SaveConfig(config, StrFrom(fileName));
}

bool AdjustBounce(int16_t delta) {
  const uint8_t bounce = CurrentConfig[kKeyBounce];
  const int16_t s = int16_t(uint16_t(bounce) + uint16_t(delta));   // signed 16-bit arithmetic
  const uint8_t next = s < 0 ? 0 : s > kBounceMax ? kBounceMax : uint8_t(s);
  if (next == bounce) return false;
  ConfigChanged = true;
  CurrentConfig[kKeyBounce] = next;
  return true;
}
