#include "vrlcfg/shown_text.h"

#include <nlohmann/json.hpp>

namespace vrlcfg {

namespace {

// Where text is cut to at most longest bytes: never inside a UTF-8 character.
size_t CutAt(const std::string& text, size_t longest) {
  if (text.size() <= longest) return text.size();
  size_t end = longest;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

std::string ShownCut(const std::string& text, size_t longest) {
  const size_t end = CutAt(text, longest);
  return end == text.size() ? text : text.substr(0, end) + "...";
}

std::string ShownText(const std::string& text) {
  const size_t end = CutAt(text, kShownLongest);
  const nlohmann::json kept = text.substr(0, end);
  return kept.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + (end == text.size() ? "" : "...");
}

}  // namespace vrlcfg
