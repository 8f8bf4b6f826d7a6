// Fuzz target: vrlcfg's JSON import (ImportJson) on any bytes. Whatever the
// text, it ends with an answer: false leaves the settings as they were and
// says why in one short line without control characters; true only for JSON
// the library itself accepts, with settings in range that export and import
// back unchanged.
//
// Input: the bytes of the document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vrlcfg/settings_json.h"
#include "configurator/config.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// Settings other than any one document gives, to see that a refusal leaves
// every byte.
ButtonConfig Before() {
  ButtonConfig c;
  for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(200 - i);
  return c;
}

// The longest message: a few quoted texts of 40 bytes, each escaped (at most
// 6 bytes a byte), and the words around them.
constexpr size_t kLongestError = 2000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ButtonConfig config = Before();
  std::string error;
  if (!vrlcfg::ImportJson(text, config, error)) {
    Check(config == Before(), "a refused document changed the settings");
    Check(!error.empty(), "a refusal without a reason");
    Check(error.size() <= kLongestError, "a reason too long for a line");
    for (size_t i = 0; i < error.size(); ++i) {
      const unsigned char b = static_cast<unsigned char>(error[i]);
      const bool c1 = b == 0xC2 && i + 1 < error.size() && (static_cast<unsigned char>(error[i + 1]) & 0xE0) == 0x80;
      Check(b >= 0x20 && b != 0x7F && !c1, "a control character in the reason");
    }
    return 0;
  }
  Check(text.find('\0') == std::string::npos && nlohmann::json::accept(text), "taken, though no JSON");
  Check(config[kKeyBounce] <= kBounceMax, "a key bounce beyond 127 taken");
  ButtonConfig again = Before();
  Check(vrlcfg::ImportJson(vrlcfg::ExportJson(config).dump(2), again, error), "its own export refused");
  Check(again == config, "export then import changed the settings");
  return 0;
}
