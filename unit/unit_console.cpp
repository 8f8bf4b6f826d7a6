/*
 * Turns a typed line into a ConsoleCommand and makes the texts for help and show; it acts on no
 * unit itself. ConsoleParse splits the line at whitespace, looks the first word up in Verbs, and
 * lets that entry's takesButton decide how many words are allowed. A rejected line comes back as a
 * command with its error filled and its verb not set, so error has to be looked at first.
 */
#include "unit/unit_console.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace unit {

namespace {

struct VerbName {
  const char* name;
  ConsoleVerb verb;
  bool takesButton;
};

constexpr VerbName Verbs[] = {
    {"press", ConsoleVerb::Press, true}, {"release", ConsoleVerb::Release, true}, {"tap", ConsoleVerb::Tap, true},
    {"show", ConsoleVerb::Show, false},  {"help", ConsoleVerb::Help, false},      {"?", ConsoleVerb::Help, false},
    {"quit", ConsoleVerb::Quit, false},  {"exit", ConsoleVerb::Quit, false},
};

// A button number: decimal digits only, 1..64.
bool ParseButton(const std::string& word, int& button) {
  // Three characters at most keep value at 999 or below, so it cannot overflow; "007" passes as 7,
  // "0064" does not.
  if (word.empty() || word.size() > 3) return false;
  int value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > ButtonCount) return false;
  button = value;
  return true;
}

ConsoleCommand Error(const std::string& text) {
  ConsoleCommand c;
  c.error = text;
  return c;
}

}  // namespace

ConsoleCommand ConsoleParse(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  // A blank line is no mistake: it yields a ConsoleCommand as constructed, with no error text
  // added.
  if (words.empty()) return ConsoleCommand{};

  for (const VerbName& v : Verbs) {
    if (words[0] != v.name) continue;
    if (!v.takesButton) {
      if (words.size() > 1) return Error("'" + words[0] + "' takes no argument");
      ConsoleCommand c;
      c.verb = v.verb;
      return c;
    }
    if (words.size() < 2) return Error("'" + words[0] + "' needs a button number 1..64");
    if (words.size() > 2) return Error("'" + words[0] + "' takes one button number");
    ConsoleCommand c;
    if (!ParseButton(words[1], c.button)) {
      return Error("button must be a number from 1 to 64, not '" + words[1] + "'");
    }
    c.verb = v.verb;
    return c;
  }
  return Error("unknown command '" + words[0] + "' (type help)");
}

std::string ConsoleHelp() {
  return "commands:\n"
         "  press N     press button N (1..64) and hold it\n"
         "  release N   release button N\n"
         "  tap N       press button N, hold it a little longer than the key bounce, release\n"
         "  show        print the key bounce and the key table\n"
         "  help        this list\n"
         "  quit        stop the unit\n";
}

std::string ConsoleShow(const UnitSettings& settings) {
  std::string out = "key bounce " + std::to_string(settings.keyBounce) + " ms\n";
  for (int row = 0; row < ButtonCount / 8; ++row) {
    char line[80];
    // n is the length written, so just that part of line is appended; row 1 gives buttons 9..16.
    int n = std::snprintf(line, sizeof line, "buttons %2d..%2d:", row * 8 + 1, row * 8 + 8);
    out.append(line, static_cast<size_t>(n));
    for (int col = 0; col < 8; ++col) {
      // Row 1, column 2 is keys[10], the key of button 11. Width 3 holds the largest uint8_t, 255,
      // so the columns stay aligned.
      n = std::snprintf(line, sizeof line, " %3d", settings.keys[row * 8 + col]);
      out.append(line, static_cast<size_t>(n));
    }
    out += '\n';
  }
  return out;
}

}  // namespace unit
