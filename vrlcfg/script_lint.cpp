#include "vrlcfg/script_lint.h"

#include <sys/stat.h>

#include "vrlcfg/dos_files.h"
#include "vrlcfg/hex_text.h"
#include "host/output_file.h"
#include "runtime/textfile.h"
#include "script/script.h"

namespace vrlcfg {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 0x1A;
constexpr size_t kLongestLine = sizeof(Str::chars);  // what the runtime keeps of a line
constexpr size_t kExcerpt = 20;
constexpr char kComment = ';';

// One line as the bytes hold it, split by the same rule the runtime reads by.
struct RawLine {
  size_t length = 0;     // characters before its CR (or the end)
  size_t lineFeeds = 0;  // LFs inside it, not after a CR
  std::string text;      // all its characters
};

struct RawText {
  std::vector<RawLine> lines;
  bool ctrlZ = false;
  size_t ctrlZLine = 0;  // 1-based line the Ctrl-Z ends (lines.size() + 1: a line of its own)
  size_t ctrlZColumn = 0;
  size_t afterCtrlZ = 0;  // bytes never read
  bool anyCr = false;
};

RawText SplitRaw(const std::string& bytes) {
  RawText raw;
  size_t i = 0;
  bool midLine = false;  // the Ctrl-Z came inside a line
  while (i < bytes.size()) {
    if (bytes[i] == kCtrlZ) break;  // the text ends before a line starts
    RawLine line;
    while (i < bytes.size() && bytes[i] != kCr && bytes[i] != kCtrlZ) {
      if (bytes[i] == kLf) ++line.lineFeeds;
      line.text += bytes[i++];
    }
    line.length = line.text.size();
    raw.lines.push_back(line);
    midLine = i < bytes.size() && bytes[i] == kCtrlZ;
    if (i < bytes.size() && bytes[i] == kCr) {
      raw.anyCr = true;
      ++i;
      if (i < bytes.size() && bytes[i] == kLf) ++i;
    }
  }
  if (i < bytes.size() && bytes[i] == kCtrlZ) {
    raw.ctrlZ = true;
    raw.ctrlZLine = midLine ? raw.lines.size() : raw.lines.size() + 1;
    raw.ctrlZColumn = midLine ? raw.lines.back().length + 1 : 1;
    raw.afterCtrlZ = bytes.size() - i - 1;
  }
  return raw;
}

// What VRLSCR does something with: an operation and at least a code's room.
bool IsCommand(const Str& stripped) {
  return stripped.length >= 3 && (stripped.chars[0] == '>' || stripped.chars[0] == '<');
}

// A character as a reader can see it.
std::string Shown(char c) {
  if (c == '\t') return "a tab";
  if (c == kLf) return "a line feed";
  if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "control character " + HexNumber(uint8_t(c));
  return std::string("\"") + c + "\"";
}

std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s.substr(0, kExcerpt)) out += (static_cast<unsigned char>(c) < 0x20 ? '.' : c);
  return out + (s.size() > kExcerpt ? "..." : "");
}

std::string Effect(const Str& stripped) {
  const uint8_t code = ParseHexByte(Str{2, {stripped.chars[1], stripped.chars[2]}});
  return (stripped.chars[0] == '>' ? "sends " : "waits for ") + HexNumber(code);
}

void JudgeLine(size_t number, const Str& line, const RawLine& raw, bool fileHasCr, std::vector<LintFinding>& out) {
  auto add = [&](const std::string& m) { out.push_back({number, m}); };
  const Str s = StripChar(line, ' ');
  const std::string text(s.chars, s.length);
  const bool command = IsCommand(s);
  // A line that begins with ";" is a comment, as the sample script's are;
  // VRLSCR passes over it as over any line that is no command.
  const bool comment = s.length > 0 && s.chars[0] == kComment;
  if (raw.length > kLongestLine && !comment) {
    add(std::to_string(raw.length) + " characters: VRLSCR reads the first 255 and skips the rest, from \"" +
        Printable(raw.text.substr(kLongestLine)) + "\"");
  }
  if (raw.lineFeeds > 0) {
    const std::string effect = command ? Effect(s) : std::string("nothing");
    add(fileHasCr ? "holds " + std::to_string(raw.lineFeeds) +
                        " line end(s) of LF alone: VRLSCR reads it with the text lines after them as one line "
                        "and does only its first command (" +
                        effect + "); --fix makes them CR LF"
                  : "the file's lines end in LF alone: VRLSCR reads all of it as one line and does only its "
                    "first command (" +
                        effect + "); --fix makes the line ends CR LF");
    return;  // what follows in the line is never a command of its own
  }
  if (s.length == 0 || comment) return;
  if (s.length < 3) {
    const bool oneDigit = s.length == 2 && (s.chars[0] == '>' || s.chars[0] == '<') && HexDigitValue(s.chars[1]) >= 0;
    add("ignored: \"" + Printable(text) + "\" is too short for an operation and a code" +
        (oneDigit ? std::string(": a code is two hex digits, as in \"") + s.chars[0] + " 0" + s.chars[1] + "\""
                  : std::string(R"( (">C1", "<C1"))")));
    return;
  }
  if (!command) {
    // A comment, unless it looks like a command VRLSCR will not see as one.
    const char op = s.chars[0];
    const bool control = static_cast<unsigned char>(op) < 0x20 || op == 0x7F;
    if (control || text.find_first_of("<>") != std::string::npos) {
      add("ignored: it begins with " + Shown(op) + ", not > or <");
    }
    return;
  }
  if (HexDigitValue(s.chars[1]) < 0 || HexDigitValue(s.chars[2]) < 0) {
    add("\"" + text.substr(1, 2) + "\" is not a hex pair: VRLSCR " + Effect(s));
  }
  if (s.length > 3) {
    add("\"" + Printable(text.substr(3)) + "\" after the code is ignored (one command a line; VRLSCR " + Effect(s) +
        ")");
  }
}

}  // namespace

bool LintScript(const std::string& path, LintReport& report, std::string& error) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = "\"" + path + "\" is not a plain file";  // read twice below, so never a stream
    return false;
  }
  std::string bytes;
  if (!host::InputRead(path, kLongestScript, bytes, error)) return false;
  const RawText raw = SplitRaw(bytes);

  // The lines as VRLSCR reads them.
  std::vector<Str> lines;
  bool read = DosFileRun(path, error, [&](const DosPath& dos) {
    TextFile file;
    if (TextOpen(file, StrFrom(dos.name.c_str())) != 0) {
      error = "cannot open \"" + path + "\"";
      return false;
    }
    Str line;
    while (TextReadLine(file, line)) lines.push_back(line);
    TextClose(file);
    return true;
  });
  if (!read) return false;
  if (lines.size() != raw.lines.size()) {
    error = "\"" + path + "\" changed while it was read";
    return false;
  }

  report.lines = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    JudgeLine(i + 1, lines[i], raw.lines[i], raw.anyCr, report.findings);
    if (IsCommand(StripChar(lines[i], ' '))) ++report.commands;
  }
  if (raw.ctrlZ) {
    report.findings.push_back(
        {raw.ctrlZLine,
         "Ctrl-Z at column " + std::to_string(raw.ctrlZColumn) + ": VRLSCR stops reading here" +
             (raw.afterCtrlZ > 0 ? "; the " + std::to_string(raw.afterCtrlZ) + " byte(s) after it are never read"
                                 : "")});
  }
  return true;
}

std::string LintFixLineEnds(const std::string& bytes, size_t& count) {
  std::string out;
  count = 0;
  size_t i = 0;
  for (; i < bytes.size() && bytes[i] != kCtrlZ; ++i) {
    const char c = bytes[i];
    if (c == kCr) {
      out += "\r\n";
      if (i + 1 < bytes.size() && bytes[i + 1] == kLf) {
        ++i;
      } else {
        ++count;
      }
    } else if (c == kLf) {
      out += "\r\n";
      ++count;
    } else {
      out += c;
    }
  }
  out.append(bytes, i, std::string::npos);
  return out;
}

}  // namespace vrlcfg
