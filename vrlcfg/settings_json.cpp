#include "vrlcfg/settings_json.h"

#include <cstdio>
#include <set>
#include <vector>

#include "vrlcfg/key_lookup.h"
#include "vrlcfg/settings_view.h"
#include "vrlcfg/shown_text.h"
#include "link/keys.h"

namespace vrlcfg {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr int kHighestByte = 255;

ordered_json ButtonJson(uint8_t key) {
  ordered_json b;
  b["key"] = key;
  b["name"] = KeyName(key);
  return b;
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The settings nest three deep ({"buttons": {"1": {"key": 83}}}); one level
// more is read, so that a value in a list where a number belongs is named as
// such, and anything deeper is refused before anything is built.
constexpr size_t kDeepest = 4;

// A JSON value as a message shows it: written as JSON, cut short.
// A value from the user's JSON in a message: as JSON writes it, cut short.
std::string ShownValue(const json& v) {
  return ShownCut(EscapedControls(v.dump(-1, ' ', false, json::error_handler_t::replace)));
}

// A JSON whole number of either sign and any size within lo..hi.
bool WholeIn(const json& v, long long lo, long long hi, long long& n) {
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > uint64_t(hi)) return false;
    n = (long long)u;
  } else if (v.is_number_integer()) {
    n = v.get<long long>();
  } else {
    return false;
  }
  return n >= lo && n <= hi;
}

// A key number given as a JSON number; false with the reason.
bool KeyFromNumber(const json& v, uint8_t& key, std::string& why) {
  long long n;
  if (!WholeIn(v, 0, kHighestByte, n)) {
    why = "key " + ShownValue(v) + (v.is_number_float() ? " is not a whole number 0..255" : " is not in 0..255");
    return false;
  }
  key = uint8_t(n);
  return true;
}

// The line and column of the last character read before position, as the
// parser's own messages count them.
std::string PlaceOf(const std::string& text, size_t position) {
  size_t line = 1, column = 0;
  for (size_t i = 0; i < position && i < text.size(); ++i) {
    column = text[i] == '\n' ? 0 : column + 1;
    if (text[i] == '\n') ++line;
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A message of the JSON library in one line of plain characters: a byte that
// is not printable ASCII (a piece of bad UTF-8 it quotes) as \xNN.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

// The first look at the text, before anything is built from it: that it is
// JSON, that no number in it overflows, that it nests no deeper than
// kDeepest, and that no object gives a field twice (the library would keep
// the last without a word). Each level is a few names, so the look is cheap
// however hostile the text.
class TextCheck : public nlohmann::json_sax<json> {
 public:
  explicit TextCheck(const std::string& text) : text_(text) {}
  const std::string& Error() const { return error_; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    Level& level = levels_.back();
    if (!level.names.insert(name).second) {
      error_ = ShownText(name) + " is given twice" + Where(levels_.size() - 1);
      return false;
    }
    level.last = name;
    return true;
  }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) override {
    if (e.id == kNumberOverflow) {
      error_ = "the number " + ShownCut(token) + Where(levels_.size()) + " is out of range (" +
               PlaceOf(text_, position) + ")";
      return false;
    }
    // The library quotes the token it read last, which may be the whole text.
    std::string what = e.what();
    const size_t at = what.find("'" + token + "'");
    if (at != std::string::npos) what.replace(at + 1, token.size(), ShownCut(token));
    error_ = "not JSON: " + Printable(what);
    return false;
  }

 private:
  static constexpr int kNumberOverflow = 406;  // out_of_range.406: a number beyond a double
  struct Level {
    bool object;
    std::set<std::string> names;
    std::string last;  // the field being read
  };

  bool Open(bool object) {
    if (levels_.size() == kDeepest) {
      error_ = "nested more than " + std::to_string(kDeepest) + " levels deep" + Where(levels_.size()) +
               " (the settings nest 3)";
      return false;
    }
    levels_.push_back({object, {}, {}});
    return true;
  }
  bool Close() {
    levels_.pop_back();
    return true;
  }
  // The fields that the outer levels are read in: ' in "buttons" "7"'.
  std::string Where(size_t outer) const {
    std::string where;
    for (size_t i = 0; i < outer; ++i) {
      if (levels_[i].object) where += " " + ShownText(levels_[i].last);
    }
    return where.empty() ? "" : " in" + where;
  }

  const std::string& text_;
  std::vector<Level> levels_;
  std::string error_;
};

// One button's entry; false with the reason.
bool ButtonFromJson(const json& v, uint8_t& key, std::string& why) {
  if (v.is_number()) return KeyFromNumber(v, key, why);
  if (v.is_string()) {
    KeyLookup k = KeyLookupText(v.get<std::string>());
    if (k.number == 0) {
      why = k.error;
      return false;
    }
    key = k.number;
    return true;
  }
  if (!v.is_object()) {
    why = R"(must be an object with "key" and/or "name", a key number or a key name)";
    return false;
  }
  for (const auto& [field, ignored] : v.items()) {
    if (field != "key" && field != "name") {
      why = "has an unknown field " + ShownText(field) + R"( (only "key" and "name"))";
      return false;
    }
  }
  const bool hasKey = v.contains("key");
  const bool hasName = v.contains("name");
  if (!hasKey && !hasName) {
    why = R"(has neither "key" nor "name")";
    return false;
  }
  if (hasKey) {
    const json& k = v["key"];
    if (!(k.is_number_integer() || k.is_number_unsigned())) {
      why = "\"key\" must be a whole number 0..255";
      return false;
    }
    if (!KeyFromNumber(k, key, why)) return false;
  }
  if (hasName) {
    if (!v["name"].is_string()) {
      why = "\"name\" must be a text";
      return false;
    }
    const std::string name = v["name"].get<std::string>();
    if (hasKey) {
      // Both given: the name must be the key's own, or a spelling of that key.
      if (Upper(name) == KeyName(key)) return true;
      KeyLookup k = KeyLookupText(name);
      if (k.number != key) {
        why = R"("name" )" + ShownText(name) + " is not the name of key " + std::to_string(key) + " (" + KeyName(key) +
              ")";
        return false;
      }
      return true;
    }
    KeyLookup k = KeyLookupText(name);
    if (k.number == 0) {
      why = k.error;
      return false;
    }
    key = k.number;
  }
  return true;
}

// The settings from a parsed document that TextCheck passed.
bool ImportChecked(const json& j, ButtonConfig& config, std::string& error) {
  if (!j.is_object()) {
    error = R"(the top level must be an object with "bounce" and "buttons")";
    return false;
  }
  for (const auto& [field, ignored] : j.items()) {
    if (field != "vrlcfg" && field != "bounce" && field != "buttons") {
      error = "unknown field " + ShownText(field) + R"( (only "vrlcfg", "bounce" and "buttons"))";
      return false;
    }
  }
  if (j.contains("vrlcfg") && j["vrlcfg"] != kSchemaVersion) {
    error =
        "\"vrlcfg\" is " + ShownValue(j["vrlcfg"]) + "; this vrlcfg reads version " + std::to_string(kSchemaVersion);
    return false;
  }
  ButtonConfig next = config;
  if (!j.contains("bounce")) {
    error = "\"bounce\" is missing (0..127)";
    return false;
  }
  long long bounce;
  if (!WholeIn(j["bounce"], 0, kBounceMax, bounce)) {
    error = "\"bounce\" must be a whole number 0..127, not " + ShownValue(j["bounce"]);
    return false;
  }
  next[kKeyBounce] = uint8_t(bounce);
  if (!j.contains("buttons") || !j["buttons"].is_object()) {
    error = R"("buttons" must be an object of the buttons "1".."64")";
    return false;
  }
  const json& buttons = j["buttons"];
  for (const auto& [field, ignored] : buttons.items()) {
    bool known = false;
    for (int b = 1; b <= kButtonCount && !known; ++b) known = field == std::to_string(b);
    if (!known) {
      error = R"("buttons" has )" + ShownText(field) + R"(; buttons are "1".."64")";
      return false;
    }
  }
  for (int b = 1; b <= kButtonCount; ++b) {
    const std::string name = std::to_string(b);
    if (!buttons.contains(name)) {
      error = "button " + name + " is missing (every button 1..64 is needed)";
      return false;
    }
    std::string why;
    if (!ButtonFromJson(buttons[name], next[b], why)) {
      error.assign("button ").append(name).append(": ").append(why);
      return false;
    }
  }
  config = next;
  return true;
}

}  // namespace

ordered_json ExportJson(const ButtonConfig& config) {
  ordered_json j;
  j["vrlcfg"] = kSchemaVersion;
  j["bounce"] = config[kKeyBounce];
  ordered_json buttons = ordered_json::object();
  for (int b = 1; b <= kButtonCount; ++b) buttons[std::to_string(b)] = ButtonJson(config[b]);
  j["buttons"] = buttons;
  return j;
}

std::string ExportCsv(const ButtonConfig& config) {
  std::string out = "button,key,name\r\n";
  for (int b = 1; b <= kButtonCount; ++b) {
    out += std::to_string(b) + "," + std::to_string(config[b]) + "," + KeyName(config[b]) + "\r\n";
  }
  out += "bounce," + std::to_string(config[kKeyBounce]) + ",\r\n";
  return out;
}

ordered_json ShowJson(const ButtonConfig& config, const std::string& fileName) {
  ordered_json j = ExportJson(config);
  j["file"] = fileName;
  ordered_json rows = ordered_json::array();
  for (int r = 0; r < kGridSide; ++r) {
    ordered_json row = ordered_json::array();
    for (int c = 0; c < kGridSide; ++c) row.push_back(r * kGridSide + c + 1);
    rows.push_back(row);
  }
  j["rows"] = rows;
  ordered_json shared = ordered_json::array();
  for (const auto& [key, buttons] : SharedKeys(config)) {
    ordered_json s;
    s["key"] = key;
    s["name"] = KeyName(key);
    s["buttons"] = buttons;
    shared.push_back(s);
  }
  j["shared"] = shared;
  j["no_key"] = ButtonsWithoutKey(config);
  return j;
}

bool ImportJson(const std::string& text, ButtonConfig& config, std::string& error) {
  // The library takes a NUL byte for the end of the text, and would read no
  // further; JSON has none outside an escape.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    error = "not JSON: a NUL byte at " + PlaceOf(text, nul + 1);
    return false;
  }
  TextCheck check(text);
  if (!json::sax_parse(text, &check)) {
    error = check.Error().empty() ? "not JSON" : check.Error();
    return false;
  }
  // The text is known to be sound now; whatever the library still throws is
  // this text's fault too, and said as one line.
  try {
    return ImportChecked(json::parse(text), config, error);
  } catch (const json::exception& e) {
    error = "cannot read the JSON: " + Printable(ShownCut(e.what(), 200));
    return false;
  }
}

}  // namespace vrlcfg
