// Whether the configurator reads a settings file as it was written: the text
// a person sees in it (lines ending in CR LF, LF or CR) is what LoadConfig
// takes (lines ending in CR, an LF alone being part of its line), and every
// one of the 65 lines is a setting it stores unchanged. A file that fails
// this is read otherwise than meant, so what vrlcfg would save over it from
// that reading would lose what it holds; an empty file holds nothing.
#pragma once

#include <stddef.h>
#include <string>

namespace vrlcfg {

struct SettingsFault {
  size_t line = 0;        // 1-based, as an editor counts lines
  std::string what;       // what is wrong there, after "line N "
  bool lineEnds = false;  // a line end of LF alone: unix2dos mends it
};

// True when the bytes read as written; false with the first fault.
bool SettingsReadAsWritten(const std::string& bytes, SettingsFault& fault);

// What stands at the settings file's name: a plain file, a link to one (the
// file it leads to is read and saved, and the link stays), or nothing. A
// device, a FIFO, a folder or a link to nothing is refused: false with why.
struct SettingsFile {
  bool exists = false;
  std::string place;  // the plain file's own path (the name given, or where its link leads)
};
bool SettingsFileOf(const std::string& path, SettingsFile& file, std::string& error);

}  // namespace vrlcfg
