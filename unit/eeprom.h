// The unit's EEPROM kept in a host file: a 65-byte image, the key bounce
// followed by the key numbers of buttons 1..64.
// A save writes a new image beside the file ("<path>.new") and renames it
// over the old one, so a save that fails at any point leaves the previous
// image as it was.
#pragma once

#include <string>
#include "unit/settings.h"

namespace unit {

constexpr int EepromSize = 1 + ButtonCount;

enum class EepromLoadResult { Loaded, Absent, Unreadable };

// Reads the image into settings when the file holds one; otherwise settings
// stay as they were and error says why (empty when the file is just absent).
EepromLoadResult EepromLoad(const std::string& path, UnitSettings& settings, std::string& error);

bool EepromSave(const std::string& path, const UnitSettings& settings, std::string& error);

}  // namespace unit
