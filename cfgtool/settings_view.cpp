#include "cfgtool/settings_view.h"

#include <cstdio>
#include "link/keys.h"

namespace cfgtool {

namespace {
constexpr size_t kCellWidth = 14;  // "MULTIPLICATION", the longest word of a name
constexpr size_t kNameLines = 3;   // "NUM", "MULTIPLICATION", "SIGN"
constexpr char kSharedMark = '=';
constexpr char kNoKeyMark = '-';

std::string Padded(const std::string& s, size_t width) {
  return s.size() >= width ? s.substr(0, width) : s + std::string(width - s.size(), ' ');
}

std::string Rule() {
  std::string r = "+";
  for (int c = 0; c < kGridSide; ++c) r += std::string(kCellWidth, '-') + "+";
  return r + "\n";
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
    if (config[b] != 0) byKey[config[b]].push_back(b);
  }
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

std::string ShowText(const ButtonConfig& config, const std::string& fileName) {
  const auto shared = SharedKeys(config);
  std::string out = fileName + ": key bounce " + std::to_string(config[kKeyBounce]) + " ms\n";
  out += Rule();
  for (int row = 0; row < kGridSide; ++row) {
    std::vector<std::string> lines(1 + kNameLines, "|");
    for (int col = 0; col < kGridSide; ++col) {
      const int b = row * kGridSide + col + 1;
      const uint8_t k = config[b];
      char head[32];
      const char mark = k == 0 ? kNoKeyMark : shared.count(k) ? kSharedMark : ' ';
      std::snprintf(head, sizeof head, "%2d %c%10s", b, mark, k == 0 ? "no key" : std::to_string(k).c_str());
      lines[0] += Padded(head, kCellWidth) + "|";
      std::vector<std::string> name = k == 0 ? std::vector<std::string>() : WrapName(KeyName(k), kCellWidth);
      for (size_t i = 0; i < kNameLines; ++i) {
        // A name of more lines than the cell has keeps its last words on the last line.
        std::string text;
        if (i + 1 < kNameLines) {
          text = i < name.size() ? name[i] : "";
        } else {
          for (size_t j = i; j < name.size(); ++j) text += (j > i ? " " : "") + name[j];
        }
        lines[1 + i] += Padded(text, kCellWidth) + "|";
      }
    }
    for (const std::string& l : lines) out += l + "\n";
    out += Rule();
  }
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

}  // namespace cfgtool
