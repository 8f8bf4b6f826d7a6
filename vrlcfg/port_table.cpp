/*
 * Lays out rows of text cells in two passes: the first finds each column's width, the second
 * writes the padded lines.
 */
#include "vrlcfg/port_table.h"

#include <algorithm>

namespace vrlcfg {

std::string PortTable(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size());
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  for (const auto& row : rows) {
    size_t cells = row.size();
    while (cells > 0 && row[cells - 1].empty()) --cells;
    for (size_t i = 0; i < cells; ++i) {
      text += row[i];
      // In a column 6 wide, a cell of 4 characters gets 6 - 4 + 2 = 4 spaces.
      if (i + 1 < cells) text += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    text += "\n";
  }
  return text;
}

}  // namespace vrlcfg
