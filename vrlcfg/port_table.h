// The line commands' lists of ports as a table: a header row, then a row a
// port.
#pragma once

#include <string>
#include <vector>

namespace vrlcfg {

// Each column as wide as its widest cell, two spaces before the next; the
// empty cells at a row's end are left out, with the spaces before them.
std::string PortTable(const std::vector<std::vector<std::string>>& rows);

}  // namespace vrlcfg
