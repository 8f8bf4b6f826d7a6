/*
 * Judges whether LoadConfig would take a settings file's text as an editor shows it, and finds the
 * plain file a settings path stands for. SettingsReadAsWritten cuts the bytes into lines and hands
 * them to JudgeLine, which sets the value from ConfigLineValue against the number WrittenNumber
 * reads in the same text. The first fault ends the scan. SettingsFileOf works apart from this, on
 * the path alone, without opening the file.
 */
#include "vrlcfg/settings_check.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "configurator/config.h"

namespace vrlcfg {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 0x1A;
constexpr size_t kLongestLine = 255;  // what LoadConfig judges of a line
constexpr size_t kFileLines = kButtonCount + 1;
constexpr int kHighestByte = 255;
constexpr size_t kExcerpt = 20;

// Bytes outside printable ASCII become dots, so a control character in the file cannot break up
// the message.
std::string Shown(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, kExcerpt)) out += c >= 0x20 && c < 0x7F ? c : '.';
  return "\"" + out + (text.size() > kExcerpt ? "...\"" : "\"");
}

// The number as written on a line that LoadConfig's number rules take,
// before the 16 bits they keep of it; capped far beyond any setting.
long long WrittenNumber(const std::string& text) {
  constexpr long long kCap = 1LL << 40;
  // Relies on ConfigLineValue having accepted the text: the position found is used without a test
  // for a blank line.
  size_t i = text.find_first_not_of(' ');
  const bool negative = text[i] == '-';
  if (text[i] == '+' || text[i] == '-') ++i;
  const bool hex = text[i] == '$';
  if (hex) ++i;
  long long n = 0;
  // The cap is tested before a digit is added, so n stays below 16 times 2^40 plus 16 and cannot
  // overflow.
  for (; i < text.size() && n < kCap; ++i) {
    const char c = text[i];
    // Setting bit 0x20 makes a letter lower case: "F" becomes "f", which gives 15, so "$1F" is 1 *
    // 16 + 15 = 31.
    const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    n = n * (hex ? 16 : 10) + d;
  }
  return negative ? -n : n;
}

// One line of the text LoadConfig reads, by its place in the file.
bool JudgeLine(size_t number, const std::string& text, std::string& what) {
  // Has to come before the copy into Str, whose length is set through uint8_t: 256 would become 0.
  if (text.size() > kLongestLine) {
    what = "is " + std::to_string(text.size()) + " characters long; the configurator reads only the first 255";
    return false;
  }
  if (number > kFileLines) {
    if (text.find_first_not_of(' ') == std::string::npos) return true;  // a blank line at the end: no setting
    what = "is " + Shown(text) +
           ", after the key bounce on line 65: the configurator takes a number there as the key bounce";
    return false;
  }
  const bool bounce = number == kFileLines;
  const std::string wanted = bounce ? "a key bounce 0..127" : "a key number 0..255";
  Str line;  // byte for byte: a NUL is a character of the line too
  line.length = uint8_t(text.size());
  for (size_t k = 0; k < text.size(); ++k) line.chars[k] = text[k];
  int16_t value;
  if (!ConfigLineValue(line, value)) {
    what = (text.empty() ? std::string("is empty") : "is " + Shown(text)) + ", not " + wanted +
           (bounce ? ": the configurator skips it"
                   : ": the configurator skips it and gives the next number to "
                     "button " +
                         std::to_string(number));
    return false;
  }
  // The range is checked on the number as written, because the 16 bits kept of a large one can
  // look like a good setting.
  const long long written = WrittenNumber(text);
  if (written >= 0 && written <= (bounce ? kBounceMax : kHighestByte)) return true;
  what = "is " + Shown(text) + ", not " + wanted;
  // A button keeps the low byte: 300 is reported as stored as 44. For the bounce, 65541 keeps 5 in
  // 16 bits and is reported as taken, while 200 is above 127 and reported as ignored.
  if (!bounce) {
    what += " (the configurator stores " + std::to_string(uint16_t(value) & 0xFF) + ")";
  } else if (value >= 0 && value <= kBounceMax) {
    what += " (the configurator takes " + std::to_string(value) + ")";
  } else {
    what += " (the configurator ignores it)";
  }
  return false;
}

}  // namespace

bool SettingsReadAsWritten(const std::string& bytes, SettingsFault& fault) {
  const size_t ctrlZ = bytes.find(kCtrlZ);
  const size_t end = ctrlZ == std::string::npos ? bytes.size() : ctrlZ;
  // npos is the largest size_t, so having no CR gives false, as does a first CR after the Ctrl-Z.
  const bool anyCr = bytes.find(kCr) < end;
  size_t number = 1, i = 0;
  auto fail = [&](size_t line, const std::string& what, bool lineEnds = false) {
    fault.line = line;
    fault.what = what;
    fault.lineEnds = lineEnds;
    return false;
  };
  // A pass takes one line with its end. The LF of a CR LF is consumed together with its CR, so an
  // LF that stops the inner loop stands alone. A last line without an end still counts.
  while (i < end) {
    size_t j = i;
    while (j < end && bytes[j] != kCr && bytes[j] != kLf) ++j;
    if (j < end && bytes[j] == kLf) {
      return fail(number,
                  anyCr ? "ends in LF alone: the configurator reads it and the line after it as one line"
                        : "ends in LF alone, as every line of the file does: the configurator reads the whole file "
                          "as one line and takes no setting from it",
                  true);
    }
    std::string what;
    if (!JudgeLine(number, bytes.substr(i, j - i), what)) return fail(number, what);
    i = j;
    if (i < end) {  // the CR, and an LF right after it
      ++i;
      if (i < end && bytes[i] == kLf) ++i;
    }
    ++number;
  }
  const size_t lines = number - 1;
  if (ctrlZ != std::string::npos && ctrlZ + 1 < bytes.size()) {
    // Text right before the Ctrl-Z was already counted as a line, so the fault belongs to that
    // one; after a line end it belongs to the next. As the very last byte, a Ctrl-Z hides nothing
    // and passes.
    const bool midLine = ctrlZ > 0 && bytes[ctrlZ - 1] != kCr && bytes[ctrlZ - 1] != kLf;
    return fail(midLine ? lines : number, "holds a Ctrl-Z, where the configurator stops reading: the " +
                                              std::to_string(bytes.size() - ctrlZ - 1) +
                                              " byte(s) after it are never read");
  }
  // No lines at all passes, as an empty file holds no setting to lose. Lines beyond the 65th were
  // judged in JudgeLine.
  if (lines > 0 && lines < kFileLines) {
    return fail(number, std::string("is missing: the file ends after ") + std::to_string(lines) +
                            " line(s), and the settings are 65 (buttons 1..64, then the key bounce)");
  }
  return true;
}

bool SettingsFileOf(const std::string& path, SettingsFile& file, std::string& error) {
  file = SettingsFile{};
  file.place = path;
  struct stat own, st;
  // lstat looks at the name itself and stat at what it leads to. Both give ENOENT for something
  // absent, so only this order tells a missing file, which is fine, from a link to nothing.
  if (lstat(path.c_str(), &own) != 0) {
    if (errno == ENOENT) return true;  // the defaults, as the configurator starts
    error = "cannot read \"" + path + "\": " + strerror(errno);
    return false;
  }
  if (stat(path.c_str(), &st) != 0) {
    error = errno == ENOENT ? "\"" + path + "\" is a link that leads to nothing"
                            : "cannot read \"" + path + "\": " + strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "\"" + path + "\" is not a plain file (" +
            (S_ISDIR(st.st_mode)    ? "a folder"
             : S_ISFIFO(st.st_mode) ? "a FIFO"
             : S_ISSOCK(st.st_mode) ? "a socket"
                                    : "a device") +
            "): the settings file is a plain file or absent; nothing read or written";
    return false;
  }
  file.exists = true;
  // own still describes the name given, so a link is seen here although st passed as a plain file;
  // place then becomes the target's path, and a save there leaves the link standing.
  if (S_ISLNK(own.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
      error = "cannot follow the link \"" + path + "\": " + strerror(errno);
      return false;
    }
    file.place = real;
    free(real);
  }
  return true;
}

}  // namespace vrlcfg
