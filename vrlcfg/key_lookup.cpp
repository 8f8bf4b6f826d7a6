#include "vrlcfg/key_lookup.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "vrlcfg/shown_text.h"
#include "link/keys.h"

namespace vrlcfg {

namespace {

constexpr int kHighestKeyNumber = 127;

// Spellings beyond the table's own names, in their compact form (upper case,
// no separators), each with the table name it stands for.
// clang-format off
const std::pair<const char*, const char*> kAliases[] = {
    {"GRAVE", "TILDE"}, {"BACKQUOTE", "TILDE"}, {"BACKTICK", "TILDE"}, {"`", "TILDE"}, {"~", "TILDE"},
    {"-", "MINUS"}, {"DASH", "MINUS"}, {"HYPHEN", "MINUS"},
    {"=", "EQUALS SIGN"}, {"EQUAL", "EQUALS SIGN"}, {"EQUALS", "EQUALS SIGN"},
    {"BKSP", "BACK SPACE"}, {"BS", "BACK SPACE"},
    {"[", "LEFT SQUARE BRACKET"}, {"LEFTBRACKET", "LEFT SQUARE BRACKET"}, {"LBRACKET", "LEFT SQUARE BRACKET"},
    {"BRACKETLEFT", "LEFT SQUARE BRACKET"},
    {"]", "RIGHT SQUARE BRACKET"}, {"RIGHTBRACKET", "RIGHT SQUARE BRACKET"},
    {"RBRACKET", "RIGHT SQUARE BRACKET"}, {"BRACKETRIGHT", "RIGHT SQUARE BRACKET"},
    {"\\", "BACKSLASH"}, {"CAPS", "CAPS LOCK"}, {";", "SEMICOLON"},
    {"'", "APOSTROPHE"}, {"QUOTE", "APOSTROPHE"},
    {"RETURN", "ENTER"}, {"RET", "ENTER"}, {"CR", "ENTER"},
    {"LSHIFT", "LEFT SHIFT"}, {"SHIFTL", "LEFT SHIFT"}, {"SHIFT", "LEFT SHIFT"}, {"RSHIFT", "RIGHT SHIFT"}, {"SHIFTR", "RIGHT SHIFT"},
    {",", "COMMA"}, {".", "PERIOD"}, {"DOT", "PERIOD"}, {"/", "SLASH"},
    {"LCONTROL", "LEFT CONTROL"}, {"CONTROLL", "LEFT CONTROL"}, {"CONTROL", "LEFT CONTROL"},
    {"RCONTROL", "RIGHT CONTROL"}, {"CONTROLR", "RIGHT CONTROL"},
    {"LALT", "LEFT ALT"}, {"ALTL", "LEFT ALT"}, {"ALT", "LEFT ALT"},
    {"RALT", "RIGHT ALT GR"}, {"ALTR", "RIGHT ALT GR"}, {"RIGHTALT", "RIGHT ALT GR"}, {"ALTGR", "RIGHT ALT GR"},
    {"SPACEBAR", "SPACE"}, {" ", "SPACE"},
    {"INS", "INSERT"}, {"DEL", "DELETE"},
    {"LEFT", "LEFT ARROW"}, {"RIGHT", "RIGHT ARROW"}, {"UP", "UP ARROW"}, {"DOWN", "DOWN ARROW"},
    {"ARROWLEFT", "LEFT ARROW"}, {"ARROWRIGHT", "RIGHT ARROW"}, {"ARROWUP", "UP ARROW"},
    {"ARROWDOWN", "DOWN ARROW"},
    {"PGUP", "PAGE UP"}, {"PRIOR", "PAGE UP"}, {"PGDN", "PAGE DOWN"}, {"PGDOWN", "PAGE DOWN"},
    {"NEXT", "PAGE DOWN"},
    {"NUM", "NUM LOCK"},
    {"NUMDIVIDE", "NUM DIVISION SIGN"}, {"NUMDIVISION", "NUM DIVISION SIGN"}, {"NUM/", "NUM DIVISION SIGN"},
    {"NUMSLASH", "NUM DIVISION SIGN"},
    {"NUMMULTIPLY", "NUM MULTIPLICATION SIGN"}, {"NUMMULTIPLICATION", "NUM MULTIPLICATION SIGN"},
    {"NUM*", "NUM MULTIPLICATION SIGN"}, {"NUMSTAR", "NUM MULTIPLICATION SIGN"},
    {"NUMASTERISK", "NUM MULTIPLICATION SIGN"},
    {"NUMDECIMAL", "NUM PERIOD"}, {"NUM.", "NUM PERIOD"}, {"NUMDOT", "NUM PERIOD"}, {"NUMDEL", "NUM PERIOD"},
    {"NUMSUBTRACT", "NUM MINUS"}, {"NUM-", "NUM MINUS"},
    {"NUMADD", "NUM PLUS"}, {"NUM+", "NUM PLUS"},
    {"NUMRETURN", "NUM ENTER"},
    {"ESC", "ESCAPE"},
    {"DIGIT1", "1"}, {"DIGIT2", "2"}, {"DIGIT3", "3"}, {"DIGIT4", "4"}, {"DIGIT5", "5"},
    {"DIGIT6", "6"}, {"DIGIT7", "7"}, {"DIGIT8", "8"}, {"DIGIT9", "9"}, {"DIGIT0", "0"},
};
// clang-format on

// Words that stand for another at the start of a spelling.
const std::pair<const char*, const char*> kPrefixes[] = {
    {"KEYPAD", "NUM"},
    {"NUMPAD", "NUM"},
    {"KP", "NUM"},
};

// Keys of the PC keyboard that the key table leaves without a name, by the
// spellings users try (compact form), and what is true of each.
struct UnnamedKey {
  const char* spellings[6];
  const char* says;
};
const UnnamedKey kUnnamedKeys[] = {
    {{"PRINTSCREEN", "PRINTSCRN", "PRTSC", "PRTSCR", "PRINT", "SYSRQ"},
     "Print Screen reaches the PC as no key number, so no button can stand for it"},
    {{"SCROLLLOCK", "SCRLK", "SCROLL", "SCRLOCK", nullptr, nullptr},
     "Scroll Lock is key number 125, which the key table names UNKNOWN"},
    {{"PAUSE", "BREAK", nullptr, nullptr, nullptr, nullptr}, "Pause has no key number of its own in the key table"},
};

std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Upper case, without blanks, "_" and "-" between characters; CTRL as
// CONTROL; a trailing word L or R ("Control_L") kept as the letter it is.
std::string Compact(const std::string& text) {
  std::string u = Upper(text);
  if (u.size() == 1) return u;  // a symbol, "-" or " " included
  std::string c;
  for (char ch : u) {
    if (ch != ' ' && ch != '_' && ch != '-' && ch != '\t') c += ch;
  }
  if (c.empty()) return u;
  for (const auto& p : kPrefixes) {
    const std::string from = p.first;
    if (c.compare(0, from.size(), from) == 0 && c.size() > from.size()) {
      c = std::string(p.second) + c.substr(from.size());
      break;
    }
  }
  size_t at;
  while ((at = c.find("CTRL")) != std::string::npos) c.replace(at, 4, "CONTROL");
  return c;
}

bool AllDigits(const std::string& s) {
  return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return s.empty() ? s : " ";
  const size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

uint8_t NumberOfName(const char* name) {
  for (uint8_t i = 0; i < KeyTableSize; ++i) {
    if (KeyTable[i].name != nullptr && std::string(KeyTable[i].name) == name) return KeyTable[i].number;
  }
  return 0;
}

size_t EditDistance(const std::string& a, const std::string& b) {
  // One more than twice as long as the other: only the difference in length,
  // the least the distance can be, and already more than "near" allows
  // (KeyNearestNames); a text of a megabyte costs no time.
  if (a.size() > 2 * b.size() || b.size() > 2 * a.size())
    return a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<NamedKey> KeyNamedKeys() {
  std::vector<NamedKey> keys;
  for (uint8_t i = 0; i < KeyTableSize; ++i) {
    if (KeyTable[i].name != nullptr) keys.push_back({KeyTable[i].number, KeyTable[i].name});
  }
  return keys;
}

KeyLookup KeyLookupText(const std::string& given) {
  KeyLookup r;
  const std::string text = Trim(given);
  if (AllDigits(text)) {
    const long n = std::stol(text);
    if (n >= 1 && n <= kHighestKeyNumber) {
      r.number = uint8_t(n);
    } else {
      r.error = "key number " + text + " is not in 1..127 (use \"clear\" for no key)";
    }
    return r;
  }
  const std::string compact = Compact(text);
  for (const NamedKey& k : KeyNamedKeys()) {
    if (Compact(k.name) == compact) {
      r.number = k.number;
      return r;
    }
  }
  for (const auto& a : kAliases) {
    if (compact == a.first) {
      r.number = NumberOfName(a.second);
      return r;
    }
  }
  std::string nearest;
  for (const std::string& n : KeyNearestNames(text, 3)) nearest += (nearest.empty() ? "" : ", ") + n;
  std::string known;
  for (const auto& u : kUnnamedKeys) {
    for (const char* spelling : u.spellings) {
      if (spelling != nullptr && compact == spelling) known = u.says;
    }
  }
  r.error = "no key is named " + ShownText(given) + (known.empty() ? "" : ": " + known) +
            (nearest.empty() ? (known.empty() ? "; no name is near it" : "") : "; nearest: " + nearest) +
            " (or a key number 1..127; \"vrlcfg keys\" lists all)";
  return r;
}

std::vector<std::string> KeyNearestNames(const std::string& text, size_t count) {
  const std::string compact = Compact(Trim(text));
  struct Candidate {
    size_t distance;
    uint8_t order;
    const char* name;
  };
  std::vector<Candidate> all;
  uint8_t order = 0;
  for (const NamedKey& k : KeyNamedKeys()) {
    const std::string name = Compact(k.name);
    size_t d = EditDistance(compact, name);
    // A spelling inside a longer name ("SHIFT" in "LEFT SHIFT") is near it.
    if (compact.size() >= 3 && name.find(compact) != std::string::npos) d = std::min(d, size_t(1));
    for (const auto& a : kAliases) {
      if (std::string(a.second) == k.name) d = std::min(d, EditDistance(compact, a.first));
    }
    all.push_back({d, order++, k.name});
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  // Near means at most half the spelling changed: a longer distance names
  // keys that only happen to be short ("print screen" is no "ENTER").
  const size_t nearest = std::max<size_t>(1, compact.size() / 2);
  std::vector<std::string> names;
  for (size_t i = 0; i < all.size() && names.size() < count && all[i].distance <= nearest; ++i)
    names.emplace_back(all[i].name);
  return names;
}

}  // namespace vrlcfg
