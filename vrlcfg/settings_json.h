// The settings as JSON and CSV, and JSON read back (docs/vrlcfg-schema.json).
//
//   {"vrlcfg": 1, "bounce": 10,
//    "buttons": {"1": {"key": 83, "name": "UP ARROW"}, ..., "64": {...}}}
//
// "key" is the stored byte (0 no key; a hand-edited file may hold any byte),
// "name" its KeyName. On import a button may give "key", "name" or both (they
// must agree), or just a number or a name in place of the object.
#pragma once

#include <string>
#include <nlohmann/json.hpp>
#include "configurator/config.h"

namespace vrlcfg {

constexpr int kSchemaVersion = 1;

nlohmann::ordered_json ExportJson(const ButtonConfig& config);
std::string ExportCsv(const ButtonConfig& config);
// The export's fields and, beside them, the layout and marks of "show".
nlohmann::ordered_json ShowJson(const ButtonConfig& config, const std::string& fileName);

// The whole text checked before anything is taken: false with one line
// naming the first fault; config is changed only on success. Text that is
// not JSON, a number beyond a double, nesting deeper than the settings need
// and a field given twice are refused before anything is built, so no input
// of any size or shape can end the program.
bool ImportJson(const std::string& text, ButtonConfig& config, std::string& error);

}  // namespace vrlcfg
