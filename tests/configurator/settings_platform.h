// The platform under the settings-file cases that hold on every platform
// (tests/configurator/config_cases_test.cpp): each test program defines
// MakePlatform for its own, the fake one or the hosted PC, so one table of
// cases runs on each.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "configurator/config.h"

namespace testconfig {

class Platform {
 public:
  virtual ~Platform() = default;

  virtual void Clear() = 0;  // no files at all
  virtual void Put(const std::string& name, const std::string& text) = 0;
  virtual std::string Text(const std::string& name) = 0;  // empty when there is no such file
  virtual std::vector<std::string> Names() = 0;           // every file there is, sorted

  // SaveConfig from the files as they are, with a fault: the number of file
  // calls the save makes with none; the save with call `call` (0-based)
  // failing without effect; the save stopped, as a killed program, right
  // after call `call` took effect.
  virtual int SaveCalls(const ButtonConfig& config, const char* name) = 0;
  virtual bool SaveFailing(const ButtonConfig& config, const char* name, int call) = 0;
  virtual void SaveStopped(const ButtonConfig& config, const char* name, int call) = 0;
};

std::unique_ptr<Platform> MakePlatform();

// The 65 lines SaveConfig writes for config.
inline std::string SavedText(const ButtonConfig& config) {
  std::string text;
  for (int b = 1; b <= kButtonCount; ++b) text += std::to_string(config[b]) + "\r\n";
  return text + std::to_string(config[kKeyBounce]) + "\r\n";
}

using Changes = std::vector<std::pair<int, int>>;  // index, value; index 0 is the key bounce

// The default settings with changes made.
inline ButtonConfig With(const Changes& changes) {
  ButtonConfig c = DefaultConfig;
  for (auto [index, value] : changes) c[index] = uint8_t(value);
  return c;
}

// A settings file's text: each line ended with CR LF.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

// n lines holding first, first+1, ...
inline std::string Counting(int n, int first) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back(std::to_string(first + i));
  return Lines(lines);
}

}  // namespace testconfig
