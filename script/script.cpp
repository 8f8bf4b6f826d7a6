// The script runner's operations: command line, help page, printer, script
// reader and the line interpreter with its send and wait.
#include "script/script.h"

#include "link/clock.h"
#include "link/hexbyte.h"
#include "link/link.h"
#include "pc/pc.h"
#include "runtime/cmdline.h"
#include "runtime/console.h"
#include "runtime/exit.h"
#include "runtime/textfile.h"

Str ScriptName = {0, {}};
bool SilentMode = false;

namespace {
constexpr char kSendOperation = '>';
constexpr char kWaitOperation = '<';
constexpr char kBlank = ' ';
constexpr char kQuote = '"';
constexpr char kConsoleName[] = "CON";  // the interactive console as a script

const char* const kHelpPage[] = {
    kScriptBanner,
    "",
    "Syntax: VRLSCR [/?|/H] [/S] <ScriptFile>",
    "",
    "-[Switches]-------",
    "/? = This help page.",
    "/S = Silent mode.",
    "",
    "-[Script File Format]-------",
    "Script files are regular text files with one command per line.",
    "",
    "Format of valid commands:",
    "<Operation> <Code>",
    "",
    "Format of valid operations:",
    "> = Send \"Code\" to the keyboard micro controller",
    "< = Wait for \"Code\" from the on-board micro controller",
    "",
    "Format of valid codes:",
    "Any byte in hex format XX where X = <0|1|2|3|4|5|6|7|8|9|A|B|C|D|E|F>",
    "",
    "-[Exit Codes]-------",
    "0 = Sript executed with no errors.",
    "1 = Program terminated with this help page.",
    "2 = Unable to open script file.",
    "3 = Operation timed out.",
    "",
};

// A "/" before a path of the platform's own (the hosted PC's host paths)
// leads no switch: such a parameter is a script name.
bool IsSwitch(const Str& p) {
  if (p.length < 2) return false;
  if (p.chars[0] == '-') return true;
  if (p.chars[0] != '/') return false;
  static char name[256];
  StrToAsciiz(p, name);
  return !pc::ParameterIsPath(name);
}

Str Prefixed(const char* prefix, uint8_t code) {
  Str line = StrFrom(prefix);
  StrAppend(line, HexByte(code));
  return line;
}

[[noreturn]] void CannotProcess(const Str& name) {
  Str message = StrFrom("Unable to process script: ");
  StrAppendChar(message, kQuote);
  StrAppend(message, name);
  StrAppendChar(message, kQuote);
  PrintUnlessSilent(message);
  ExitProgram(static_cast<uint8_t>(ScriptExit::CannotOpen));
}
}  // namespace

void ParseCommandLine() {
  uint8_t count = ParamCount();
  if (count == 0) ShowHelp();
  for (uint8_t i = 1; i <= count; ++i) {
    Str p = ParamStr(i);
    if (!IsSwitch(p)) {
      ScriptName = p;
      continue;
    }
    char which = StrUpCase(p.chars[1]);
    if (which == '?' || which == 'H') ShowHelp();
    if (which == 'S') SilentMode = true;
  }
}

void ShowHelp() {
  for (const char* line : kHelpPage) ConsoleWriteLine(line);
  ExitProgram(static_cast<uint8_t>(ScriptExit::Help));
}

void PrintUnlessSilent(const Str& text) {
  if (!SilentMode) ConsoleWriteLine(text);
}

void PrintUnlessSilent(const char* text) {
  if (!SilentMode) ConsoleWriteLine(text);
}

Str StripChar(const Str& text, char c) {
  Str kept;
  kept.length = 0;
  for (uint8_t i = 0; i < text.length; ++i) {
    if (text.chars[i] != c) kept.chars[kept.length++] = text.chars[i];
  }
  return kept;
}

uint8_t ParseHexByte(const Str& pair) {
  int16_t value = static_cast<int16_t>(16 * HexDigitValue(pair.chars[0]) + HexDigitValue(pair.chars[1]));
  return static_cast<uint8_t>(value & 0xFF);
}

void SendCode(uint8_t code) {
  LinkSend(code);
  PrintUnlessSilent(Prefixed("-> 0x", code));
}

// The clock is asked only while the queue is empty; bytes that do not match
// are printed and consumed and do not renew the limit.
void WaitForCode(uint8_t code) {
  MsTime start = ClockNow();
  pc::TimerMoment deadline = ClockDeadline(start, kWaitLimitMs);
  for (;;) {
    uint8_t byte;
    if (LinkReceive(byte)) {
      PrintUnlessSilent(Prefixed("<- 0x", byte));
      if (byte == code) return;
    } else if (ClockExpired(start, kWaitLimitMs)) {
      PrintUnlessSilent(Prefixed("Timed out trying to get: 0x", code));
      ExitProgram(static_cast<uint8_t>(ScriptExit::TimedOut));
    } else {
      pc::IdleUntil(deadline);
    }
  }
}

void ExecuteLine(const Str& text) {
  Str line = StripChar(text, kBlank);
  if (line.length < 3) return;
  Str pair;
  pair.length = 2;
  pair.chars[0] = line.chars[1];
  pair.chars[1] = line.chars[2];
  uint8_t code = ParseHexByte(pair);
  if (line.chars[0] == kWaitOperation) {
    WaitForCode(code);
  } else if (line.chars[0] == kSendOperation) {
    SendCode(code);
  }
}

// A script that cannot be read is treated as one that cannot be opened: the
// first read comes before the pause and the link, so a name that opens but
// cannot be read (a directory) ends like a missing file, and a read error
// later on ends the same way instead of passing for the end of the script.
// The interactive console is refused as a script, whether it comes as
// standard input or by a name of its own (CON): once the link holds the
// keyboard no keystroke would reach it, and the runner could never end.
void RunScript() {
  static TextFile script;
  if (TextOpen(script, ScriptName) != 0) CannotProcess(ScriptName);
  if (pc::DosIsConsoleInput(script.handle)) {
    CannotProcess(ScriptName.length == 0 ? StrFrom(kConsoleName) : ScriptName);
  }
  TextAtEnd(script);
  if (script.error != 0) CannotProcess(ScriptName);
  ClockDelay(kLinkPauseMs);
  LinkOpen();
  Str line;
  while (TextReadLine(script, line)) ExecuteLine(line);
  if (script.error != 0) CannotProcess(ScriptName);
  TextClose(script);
}
