// The settings as the configurator's main screen lays them out: 8 rows of 8
// buttons, button 1 at the top left, each with its key number and KeyName;
// buttons that share a key and buttons without one are marked.
#pragma once

#include <stdint.h>
#include <cstddef>
#include <map>
#include <string>
#include <vector>
#include "configurator/config.h"

namespace vrlcfg {

constexpr int kGridSide = 8;

// Key numbers held by more than one button, with those buttons in order.
std::map<uint8_t, std::vector<int>> SharedKeys(const ButtonConfig& config);
std::vector<int> ButtonsWithoutKey(const ButtonConfig& config);

// The grid as text for a terminal, with the key bounce and the marks' legend;
// narrower cells when the grid would not fit in columns.
std::string ShowText(const ButtonConfig& config, const std::string& fileName, size_t columns = SIZE_MAX);

// The words of a key name wrapped into lines of at most width characters
// (a longer word stands on a line of its own).
std::vector<std::string> WrapName(const std::string& name, size_t width);

}  // namespace vrlcfg
