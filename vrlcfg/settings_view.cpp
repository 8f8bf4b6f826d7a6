/*
 * Draws a ButtonConfig as a bordered text grid with legend lines under it. ShowText picks one of
 * two cell shapes from the columns on offer, and that choice governs the widths and line counts
 * below it. Each grid row takes two passes: the first wraps the key names and settles the row's
 * height, the second appends each cell to all the row's lines, so they grow to the right together.
 * Grouping by key runs once, before the grid, and feeds both the marks and the legend.
 */
#include "vrlcfg/settings_view.h"

#include <algorithm>
#include <cstdio>
#include "link/keys.h"

namespace vrlcfg {

namespace {
// The grid's cells: wide enough for "MULTIPLICATION", the longest word of a
// name, in three lines ("NUM", "MULTIPLICATION", "SIGN"); on a terminal too
// narrow for that, compact: 8 characters, long words broken with a hyphen
// ("MULTIPL-", "ICATION"), each row as high as its longest name (at most
// four lines).
struct Cells {
  size_t width;
  // Fixed height of a name in wide cells, upper limit in compact ones.
  size_t nameLines;
  bool compact;
};
constexpr Cells kWideCells{14, 3, false};
constexpr Cells kNarrowCells{8, 4, true};
constexpr char kSharedMark = '=';
constexpr char kNoKeyMark = '-';

// Each cell is followed by a bar and the row opens with one more: 8 * (14 + 1) + 1 = 121 columns
// wide, 8 * (8 + 1) + 1 = 73 compact.
size_t GridColumns(const Cells& cells) { return kGridSide * (cells.width + 1) + 1; }

// Cuts as well as fills, so the result is exactly width bytes and the bars stay in line.
std::string Padded(const std::string& s, size_t width) {
  return s.size() >= width ? s.substr(0, width) : s + std::string(width - s.size(), ' ');
}

std::string Rule(const Cells& cells) {
  std::string r = "+";
  for (int c = 0; c < kGridSide; ++c) r += std::string(cells.width, '-') + "+";
  return r + "\n";
}

// Words longer than width in pieces: each but the last width - 1 characters
// and a hyphen.
std::string BrokenWords(const std::string& name, size_t width) {
  std::string out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find(' ', start);
    if (end == std::string::npos) end = name.size();
    std::string word = name.substr(start, end - start);
    // The space after the hyphen is where WrapName splits later. Width must be above 1, since each
    // pass takes width - 1 characters off the word.
    while (word.size() > width) {
      out += word.substr(0, width - 1) + "- ";
      word.erase(0, width - 1);
    }
    out += word;
    if (end < name.size()) out += ' ';
    start = end + 1;
  }
  return out;
}

// The head of a cell: button, mark, key number.
std::string CellHead(int button, char mark, uint8_t key, const Cells& cells) {
  char head[32];
  // Both formats fill their cell exactly, 2 + 1 + 1 + 10 = 14 and 2 + 1 + 1 + 4 = 8 characters, so
  // a new cell width needs a new format here.
  if (!cells.compact) {
    std::snprintf(head, sizeof head, "%2d %c%10s", button, mark, key == 0 ? "no key" : std::to_string(key).c_str());
  } else {
    std::snprintf(head, sizeof head, "%2d %c%4s", button, mark, key == 0 ? "" : std::to_string(key).c_str());
  }
  return head;
}

std::string List(const std::vector<int>& buttons) {
  std::string s;
  for (int b : buttons) s += (s.empty() ? "" : ", ") + std::to_string(b);
  return s;
}
}  // namespace

std::map<uint8_t, std::vector<int>> SharedKeys(const ButtonConfig& config) {
  std::map<uint8_t, std::vector<int>> byKey;
  for (int b = 1; b <= kButtonCount; ++b) {
    // Key 0 is no key, so buttons without one never count as sharing.
    if (config[b] != 0) byKey[config[b]].push_back(b);
  }
  // erase hands back the entry after the removed one; stepping on from an erased iterator would be
  // undefined.
  for (auto it = byKey.begin(); it != byKey.end();) it = it->second.size() > 1 ? std::next(it) : byKey.erase(it);
  return byKey;
}

std::vector<int> ButtonsWithoutKey(const ButtonConfig& config) {
  std::vector<int> none;
  for (int b = 1; b <= kButtonCount; ++b) {
    if (config[b] == 0) none.push_back(b);
  }
  return none;
}

std::vector<std::string> WrapName(const std::string& name, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find(' ', start);
    if (end == std::string::npos) end = name.size();
    const std::string word = name.substr(start, end - start);
    if (!word.empty()) {
      // The + 1 below is the joining space: at width 14, "NUM" and "MULTIPLICATION" need 3 + 1 +
      // 14 = 18, so the second word starts a new line.
      if (line.empty()) {
        line = word;
      } else if (line.size() + 1 + word.size() <= width) {
        line += " " + word;
      } else {
        lines.push_back(line);
        line = word;
      }
    }
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string ShowText(const ButtonConfig& config, const std::string& fileName, size_t columns) {
  const Cells& cells = GridColumns(kWideCells) <= columns ? kWideCells : kNarrowCells;
  const auto shared = SharedKeys(config);
  std::string out = fileName + ": key bounce " + std::to_string(config[kKeyBounce]) + " ms\n";
  out += Rule(cells);
  for (int row = 0; row < kGridSide; ++row) {
    std::vector<std::vector<std::string>> names(kGridSide);
    // A compact row starts from one name line and keeps it, blank, when none of its buttons has a
    // key.
    size_t nameLines = cells.compact ? 1 : cells.nameLines;
    for (int col = 0; col < kGridSide; ++col) {
      const uint8_t k = config[row * kGridSide + col + 1];
      if (k == 0) continue;
      names[col] = WrapName(cells.compact ? BrokenWords(KeyName(k), cells.width) : KeyName(k), cells.width);
      if (cells.compact) nameLines = std::min(cells.nameLines, std::max(nameLines, names[col].size()));
    }
    std::vector<std::string> lines(1 + nameLines, "|");
    for (int col = 0; col < kGridSide; ++col) {
      const int b = row * kGridSide + col + 1;
      const uint8_t k = config[b];
      const char mark = k == 0 ? kNoKeyMark : shared.count(k) ? kSharedMark : ' ';
      lines[0] += Padded(CellHead(b, mark, k, cells), cells.width) + "|";
      const std::vector<std::string>& name = names[col];
      for (size_t i = 0; i < nameLines; ++i) {
        // A name of more lines than the cell has keeps its last words on the last line.
        std::string text;
        if (i + 1 < nameLines) {
          text = i < name.size() ? name[i] : "";
        } else {
          // A compact name of five lines has its fourth and fifth joined here; Padded then cuts
          // what the cell cannot hold.
          for (size_t j = i; j < name.size(); ++j) text += (j > i ? " " : "") + name[j];
        }
        lines[1 + i] += Padded(text, cells.width) + "|";
      }
    }
    for (const std::string& l : lines) out += l + "\n";
    out += Rule(cells);
  }
  // Each legend line is written only when its mark occurs in the grid.
  if (!shared.empty()) {
    out += std::string(1, kSharedMark) + " shared keys:";
    bool first = true;
    for (const auto& [key, buttons] : shared) {
      out +=
          std::string(first ? " " : "; ") + std::to_string(key) + " " + KeyName(key) + " on buttons " + List(buttons);
      first = false;
    }
    out += "\n";
  }
  const auto none = ButtonsWithoutKey(config);
  if (!none.empty()) out += std::string(1, kNoKeyMark) + " no key: buttons " + List(none) + "\n";
  return out;
}

}  // namespace vrlcfg
