// The configurator's settings: one ButtonConfig in memory, its built-in
// defaults, the changed flag, and the text file that keeps it between runs.
#pragma once

#include <stdint.h>
#include <array>
#include "runtime/str.h"

// Byte 0 is the key bounce (0..127), bytes 1..64 the key numbers of buttons
// 1..64 (any byte; 0 means no key).
using ButtonConfig = std::array<uint8_t, 65>;
static_assert(sizeof(ButtonConfig) == 65, "a ButtonConfig is 65 bytes");

constexpr uint8_t kKeyBounce = 0;     // index of the key bounce
constexpr uint8_t kButtonCount = 64;  // buttons are indices 1..64
constexpr uint8_t kBounceMax = 127;

extern const ButtonConfig DefaultConfig;
extern ButtonConfig CurrentConfig;   // starts as DefaultConfig
extern bool ConfigChanged;           // set by key capture and AdjustBounce only
extern const char ConfigFileName[];  // "VRLGUI.CFG", in the current directory

// Reads the file over config. True when it was opened, read and closed
// without an I/O error; lines that break the number rules are skipped. When
// the file is missing but a stopped save left the old settings under the
// backup name, those are read where they are; no file is changed.
bool LoadConfig(ButtonConfig& config, const Str& fileName);
bool LoadConfig(ButtonConfig& config, const char* fileName);

// Writes 65 lines of unsigned decimal text (buttons 1..64, then the key
// bounce). The new text goes to a temporary file beside the target, created
// exclusively, which then takes the target's name: in one rename where a
// rename replaces, else with the old file kept under the backup name until
// the new one has its name. A failed or stopped save leaves the old settings
// or the new ones whole, where LoadConfig finds them.
bool SaveConfig(const ButtonConfig& config, const Str& fileName);
bool SaveConfig(const ButtonConfig& config, const char* fileName);

// Steps the key bounce of CurrentConfig within 0..127; true when it changed.
bool AdjustBounce(int16_t delta);

// The number rules of one line: true when valid, with the line's value (the
// low 16 bits of the 32-bit number, as signed). Visible for tests.
bool ConfigLineValue(const Str& line, int16_t& value);

// The name SaveConfig writes first: the target's extension replaced by "$$$"
// (".$$$" appended when it has none; "$$_" for a target that is a "$$$" file).
// False when it would be longer than the 79 characters a file name may have.
bool ConfigTempName(const Str& target, Str& temp);
// The name the old file has while the new one takes its place: extension
// "$$B" ("$B_" for a target that is a "$$B" file), as ConfigTempName forms it.
bool ConfigBackupName(const Str& target, Str& backup);
