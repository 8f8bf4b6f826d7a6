/*
 * Makes given text fit for a one-line message: ShownText cuts it, has the JSON library quote the
 * rest, then escapes the controls left raw.
 */
#include "vrlcfg/shown_text.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace vrlcfg {

namespace {

// Where text is cut to at most longest bytes: never inside a UTF-8 character.
size_t CutAt(const std::string& text, size_t longest) {
  if (text.size() <= longest) return text.size();
  // text[end] is the first byte dropped; while it continues a character the cut moves back. With
  // longest 40, a character in bytes 39 and 40 gives 39.
  size_t end = longest;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

std::string ShownCut(const std::string& text, size_t longest) {
  const size_t end = CutAt(text, longest);
  return end == text.size() ? text : text.substr(0, end) + "...";
}

std::string EscapedControls(const std::string& dumped) {
  std::string shown;
  for (size_t i = 0; i < dumped.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(dumped[i]);
    const unsigned char next = i + 1 < dumped.size() ? static_cast<unsigned char>(dumped[i + 1]) : 0;
    if (b == 0x7F || (b == 0xC2 && next >= 0x80 && next <= 0x9F)) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", b == 0x7F ? b : next);
      shown += escape;
      if (b == 0xC2) ++i;
    } else {
      shown += char(b);
    }
  }
  return shown;
}

std::string ShownText(const std::string& text) {
  // Cut before quoting, so no escape is split; the output may exceed kShownLongest.
  const size_t end = CutAt(text, kShownLongest);
  const nlohmann::json kept = text.substr(0, end);
  return EscapedControls(kept.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
         (end == text.size() ? "" : "...");
}

}  // namespace vrlcfg
