// Fuzz target: the text line reader and LoadConfig, checked against a plain
// model of the line and number rules, then SaveConfig and a read back.
//
// Input: three control bytes (largest read piece, the read that fails, the
// write that fails; 0xFF: none), then the bytes of the settings file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "configurator/config.h"
#include "tests/support/fake_pc.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// The number rules, written out plainly with wide arithmetic.
bool ModelValue(const std::string& line, int16_t& value) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  int64_t number = 0;
  if (i < line.size() && line[i] == '$') {
    std::string digits = line.substr(i + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return false;
    size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos && digits.size() - first > 8) return false;
    uint32_t bits = uint32_t(std::stoull(digits, nullptr, 16));
    if (negative) bits = uint32_t(-int64_t(bits));
    number = int32_t(bits);
  } else {
    std::string digits = line.substr(i);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos && digits.size() - first > 10) return false;
    number = first == std::string::npos ? 0 : std::stoll(digits.substr(first));
    if (negative) number = -number;
    if (number < INT32_MIN || number > INT32_MAX) return false;
  }
  value = int16_t(uint16_t(uint32_t(int32_t(number)) & 0xFFFF));
  return true;
}

// The line rule and the applying of valid lines.
void ModelLoad(const std::string& file, ButtonConfig& config) {
  std::string text = file.substr(0, file.find('\x1A'));
  size_t at = 0;
  uint64_t valid = 0;
  while (at < text.size()) {
    size_t end = text.find('\r', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, std::min<size_t>(end - at, 255));
    at = end + 1;
    if (at < text.size() && text[at] == '\n') ++at;
    int16_t value;
    if (!ModelValue(line, value)) continue;
    ++valid;
    if (valid <= 64) config[valid] = uint8_t(uint16_t(value));
    else if (value >= 0 && value <= 127) config[0] = uint8_t(value);
  }
}

std::string SavedText(const ButtonConfig& config) {
  std::string text;
  for (int b = 1; b <= 64; ++b) text += std::to_string(config[b]) + "\r\n";
  return text + std::to_string(config[0]) + "\r\n";
}

std::string FileText(const char* name) {
  const auto& files = fake::Get().files;
  auto it = files.find(name);
  return it == files.end() ? std::string() : it->second.bytes;
}

void PutFile(const char* name, const std::string& text) { fake::Get().files[name].bytes = text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  fake::Pc& pc = fake::Reset();
  pc.readChunk = data[0];
  pc.failRead = data[1] == 0xFF ? -1 : data[1] % 8;
  pc.failWrite = data[2] == 0xFF ? -1 : data[2] % 4;
  const int32_t failRead = pc.failRead;
  const int32_t failWrite = pc.failWrite;
  const std::string file(reinterpret_cast<const char*>(data + 3), size - 3);
  PutFile("VRLGUI.CFG", file);

  ButtonConfig config = DefaultConfig;
  const bool loaded = LoadConfig(config, ConfigFileName);
  const bool readFailed = failRead >= 0 && pc.fileReads > failRead;
  Check(loaded == !readFailed, "LoadConfig is true exactly when no read failed");

  // What was read before a failing read stays applied.
  ButtonConfig model = DefaultConfig;
  ModelLoad(file.substr(0, pc.bytesRead), model);
  Check(config == model, "LoadConfig agrees with the line and number rules");
  Check(config[0] <= 127, "the key bounce stays in 0..127");

  // Saving over an existing file: either the whole new text or the old file.
  const std::string old = "old\r\n";
  PutFile("SAVE.CFG", old);
  pc.fileWrites = 0;
  const bool saved = SaveConfig(config, "SAVE.CFG");
  Check(pc.files.count("SAVE.$$$") == 0, "no temporary file is left behind");
  Check(pc.files.count("SAVE.$$B") == 0, "no backup file is left behind");
  if (saved) {
    Check(FileText("SAVE.CFG") == SavedText(config), "the saved text is 65 unsigned decimal lines");
    pc.failRead = -1;
    ButtonConfig back = {};
    back[0] = 99;
    Check(LoadConfig(back, "SAVE.CFG"), "the saved file reads back");
    Check(back == config, "the saved file reads back into the same record");
  } else {
    Check(failWrite >= 0, "a save fails only when a write fails");
    Check(FileText("SAVE.CFG") == old, "a failed save leaves the old file whole");
  }
  return 0;
}
