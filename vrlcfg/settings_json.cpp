#include "vrlcfg/settings_json.h"

#include "vrlcfg/key_lookup.h"
#include "vrlcfg/settings_view.h"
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

// A key number given as a JSON whole number; false with the reason.
bool KeyFromNumber(const json& v, uint8_t& key, std::string& why) {
  const long long n = v.get<long long>();
  if (n < 0 || n > kHighestByte) {
    why = "key " + std::to_string(n) + " is not in 0..255";
    return false;
  }
  key = uint8_t(n);
  return true;
}

// One button's entry; false with the reason.
bool ButtonFromJson(const json& v, uint8_t& key, std::string& why) {
  if (v.is_number_integer() || v.is_number_unsigned()) return KeyFromNumber(v, key, why);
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
      why = "has an unknown field \"" + field + R"(" (only "key" and "name"))";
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
        why = R"("name" ")" + name + "\" is not the name of key " + std::to_string(key) + " (" + KeyName(key) + ")";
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
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    // Parsed again for the place of the fault.
    try {
      json again = json::parse(text);
      (void)again;
    } catch (const json::parse_error& e) {
      error = std::string("not JSON: ") + e.what();
      return false;
    }
    error = "not JSON";
    return false;
  }
  if (!j.is_object()) {
    error = R"(the top level must be an object with "bounce" and "buttons")";
    return false;
  }
  for (const auto& [field, ignored] : j.items()) {
    if (field != "vrlcfg" && field != "bounce" && field != "buttons") {
      error = "unknown field \"" + field + R"(" (only "vrlcfg", "bounce" and "buttons"))";
      return false;
    }
  }
  if (j.contains("vrlcfg") && j["vrlcfg"] != kSchemaVersion) {
    error = "\"vrlcfg\" is " + j["vrlcfg"].dump() + "; this vrlcfg reads version " + std::to_string(kSchemaVersion);
    return false;
  }
  ButtonConfig next = config;
  if (!j.contains("bounce")) {
    error = "\"bounce\" is missing (0..127)";
    return false;
  }
  const json& bounce = j["bounce"];
  if (!(bounce.is_number_integer() || bounce.is_number_unsigned()) || bounce.get<long long>() < 0 ||
      bounce.get<long long>() > kBounceMax) {
    error = "\"bounce\" must be a whole number 0..127, not " + bounce.dump();
    return false;
  }
  next[kKeyBounce] = uint8_t(bounce.get<long long>());
  if (!j.contains("buttons") || !j["buttons"].is_object()) {
    error = R"("buttons" must be an object of the buttons "1".."64")";
    return false;
  }
  const json& buttons = j["buttons"];
  for (const auto& [field, ignored] : buttons.items()) {
    bool known = false;
    for (int b = 1; b <= kButtonCount && !known; ++b) known = field == std::to_string(b);
    if (!known) {
      error = R"("buttons" has ")" + field + R"("; buttons are "1".."64")";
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

}  // namespace vrlcfg
