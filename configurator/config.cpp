// Button configuration and its file "VRLGUI.CFG".
#include "configurator/config.h"

#include "link/hexbyte.h"
#include "link/keys.h"
#include "pc/pc.h"
#include "runtime/exit.h"
#include "runtime/textfile.h"

// Key bounce 10, then buttons 1..64 as the main screen lays them out, row by row.
// clang-format off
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
// clang-format on

ButtonConfig CurrentConfig = DefaultConfig;
bool ConfigChanged = false;
const char ConfigFileName[] = "VRLGUI.CFG";

namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

void ApplyLine(ButtonConfig& config, uint32_t number, int16_t value) {
  if (number <= kButtonCount) {
    config[number] = uint8_t(uint16_t(value) & 0xFF);  // no range check on key numbers
  } else if (value >= 0 && value <= kBounceMax) {
    config[kKeyBounce] = uint8_t(value);  // every later line is applied: the last wins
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
      if (number != 0 || d != 0) ++significant;  // leading zeros do not count
      if (significant > 8) return false;
      number = (number << 4) | uint32_t(d);
    }
    if (negative) number = 0u - number;  // wrapping 32-bit negation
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

namespace {

constexpr uint16_t kFileNotFound = 2;

// The target's name with its extension (from the last dot of the last path
// component) replaced by ext, or by other when the target has ext already.
// False when it would be longer than the 79 characters a file name may have.
bool SideName(const Str& target, const char* ext, const char* other, Str& side) {
  int16_t dot = -1;
  for (uint8_t i = 0; i < target.length; ++i) {
    const char c = target.chars[i];
    if (c == '.') dot = i;
    if (c == '\\' || c == '/' || c == ':') dot = -1;
  }
  side = target;
  if (dot >= 0) side.length = uint8_t(dot);
  bool clash = dot >= 0 && target.length - dot == 4;
  for (uint8_t i = 0; i < 3 && clash; ++i) clash = target.chars[dot + 1 + i] == ext[i];
  StrAppend(side, ".");
  StrAppend(side, clash ? other : ext);
  return side.length <= kLongestFileName;
}

// The three names of one settings file, as the file system is handed them:
// the first 79 characters of each.
struct SaveNames {
  char target[256];
  char temp[256];    // the new text until it is whole
  char backup[256];  // the old file while the target's name is free (DOS only)
};

bool MakeNames(const Str& fileName, SaveNames& names) {
  Str target = fileName;
  if (target.length > kLongestFileName) target.length = kLongestFileName;
  Str temp, backup;
  if (!ConfigTempName(target, temp) || !ConfigBackupName(target, backup)) return false;
  StrToAsciiz(target, names.target);
  StrToAsciiz(temp, names.temp);
  StrToAsciiz(backup, names.backup);
  return true;
}

// A file that may be replaced: it opens for writing, so it is no directory
// and not read-only (DOS would not delete it either).
bool Replaceable(const char* name) {
  uint16_t handle;
  if (pc::DosOpen(name, pc::OpenMode::ReadWrite, handle) != 0) return false;
  pc::DosClose(handle);
  return true;
}

// Moves the old settings to the backup name. A backup left by an earlier
// stopped save is dropped first when it is in the way: the target holds
// settings that are as new or newer.
bool MoveAside(const SaveNames& names) {
  if (!Replaceable(names.target)) return false;
  if (pc::DosRename(names.target, names.backup) == 0) return true;
  pc::DosDelete(names.backup);
  return pc::DosRename(names.target, names.backup) == 0;
}

bool WriteRecord(const ButtonConfig& config, const char* temp) {
  TextFile file;
  if (TextCreateNew(file, StrFrom(temp)) != 0) return false;
  bool written = true;
  for (uint8_t b = 1; b <= kButtonCount && written; ++b) {
    written = TextWriteLine(file, NumberText(config[b]));
  }
  if (written) written = TextWriteLine(file, NumberText(config[kKeyBounce]));
  return TextClose(file) == 0 && written;
}

}  // namespace

bool LoadConfig(ButtonConfig& config, const Str& fileName) {
  TextFile file;
  uint16_t error = TextOpen(file, fileName);
  if (error == kFileNotFound && fileName.length > 0) {
    // A save stopped while the old settings were under the backup name (DOS
    // renames in two steps): they are read where they are. Loading changes
    // no file, so a program that then cannot open its screen has written
    // nothing; the next save puts its settings under the file's name and
    // removes the backup.
    SaveNames names;
    if (!MakeNames(fileName, names)) return false;
    error = TextOpen(file, StrFrom(names.backup));
  }
  if (error != 0) return false;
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

bool LoadConfig(ButtonConfig& config, const char* fileName) { return LoadConfig(config, StrFrom(fileName)); }

bool ConfigTempName(const Str& target, Str& temp) { return SideName(target, "$$$", "$$_", temp); }

bool ConfigBackupName(const Str& target, Str& backup) { return SideName(target, "$$B", "$B_", backup); }

namespace {

// At every moment of a save, whatever call fails and wherever the program is
// stopped, the settings under the target's name (or, on DOS, under the
// backup name while the target's is free) are whole: the old or the new.
bool WriteAndRename(const ButtonConfig& config, const SaveNames& names) {
  // A temporary file left by a stopped save, or a link planted under its
  // name, is removed by name (never followed) before the exclusive create.
  pc::DosDelete(names.temp);
  if (!WriteRecord(config, names.temp)) {
    pc::DosDelete(names.temp);
    return false;
  }

  // Where a rename replaces (the hosted PC), this one step is the save.
  if (pc::DosRename(names.temp, names.target) == 0) {
    pc::DosDelete(names.backup);  // a leftover of an earlier stopped save
    return true;
  }
  // DOS does not rename onto an existing name: the old file steps aside under
  // the backup name, the new one takes the target's, then the old one goes.
  if (!MoveAside(names)) {
    pc::DosDelete(names.temp);
    return false;
  }
  if (pc::DosRename(names.temp, names.target) != 0) {
    pc::DosRename(names.backup, names.target);  // if this fails too, LoadConfig finds the backup
    pc::DosDelete(names.temp);
    return false;
  }
  pc::DosDelete(names.backup);
  return true;
}

}  // namespace

// An end asked for from outside while the save runs (a second signal, the
// display lost) waits for it: cut short before the rename, the save would
// leave the new settings under the temporary name and the old ones in place.
bool SaveConfig(const ButtonConfig& config, const Str& fileName) {
  SaveNames names;
  if (!MakeNames(fileName, names)) return false;
  ExitHoldBegin();
  const bool saved = WriteAndRename(config, names);
  ExitHoldEnd();
  return saved;
}

bool SaveConfig(const ButtonConfig& config, const char* fileName) { return SaveConfig(config, StrFrom(fileName)); }

bool AdjustBounce(int16_t delta) {
  const uint8_t bounce = CurrentConfig[kKeyBounce];
  const int16_t s = int16_t(uint16_t(bounce) + uint16_t(delta));  // signed 16-bit arithmetic
  const uint8_t next = s < 0 ? 0 : s > kBounceMax ? kBounceMax : uint8_t(s);
  if (next == bounce) return false;
  ConfigChanged = true;
  CurrentConfig[kKeyBounce] = next;
  return true;
}
