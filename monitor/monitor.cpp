// VRLDBG, the scan monitor: prints every byte from the keyboard line, in
// hexadecimal and decimal, with the key number of every make and break,
// until Escape is released. It never sends anything down the line.
#include "link/clock.h"
#include "link/hexbyte.h"
#include "link/keys.h"
#include "link/link.h"
#include "pc/pc.h"
#include "runtime/console.h"
#include "runtime/exit.h"
#include "runtime/program.h"
#include "runtime/str.h"

namespace {

constexpr uint8_t kExtendedPrefix = 0xE0;
constexpr uint8_t kBreakBit = 0x80;
constexpr KeyNumber kEscape = 110;
constexpr int32_t kPauseBeforeLink = 100;  // ms

// Loop state.
bool ExtendedFlag = false;
bool BreakFlag = false;
KeyNumber LastKey = 0;
bool QuitFlag = false;

// A byte in decimal, without leading blanks or zeros. Written here because
// this program does not carry the key names, where NumberText lives.
void AppendDecimal(Str& line, uint8_t value) {
  if (value >= 100) StrAppendChar(line, char('0' + value / 100));
  if (value >= 10) StrAppendChar(line, char('0' + value / 10 % 10));
  StrAppendChar(line, char('0' + value % 10));
}

void PrintScanLine(uint8_t b) {
  Str line = StrFrom("# Scan  0x");
  StrAppend(line, HexByte(b));
  StrAppend(line, " (");
  AppendDecimal(line, b);
  StrAppend(line, ")");
  ConsoleWriteLine(line);
}

void PrintKeyLine(const char* prefix, KeyNumber key) {
  Str line = StrFrom(prefix);
  AppendDecimal(line, key);
  ConsoleWriteLine(line);
}

}  // namespace

void ProgramMain() {
  LinkInit();
  ClockInit();

  ConsoleWriteLine("Vorrel Debug Tool version 1.0 by Quennard.");
  ConsoleWriteLine("");
  ConsoleWriteLine("This program will echo all scan, make and break codes, press Esc to Quit.");
  ConsoleWriteLine("");

  ClockDelay(kPauseBeforeLink);
  LinkOpen();  // given back by the link's step on the exit chain

  while (!QuitFlag) {
    uint8_t b;
    if (!LinkReceive(b)) {
      pc::Idle();
      continue;
    }
    PrintScanLine(b);
    if (b == kExtendedPrefix) {
      ExtendedFlag = true;
      continue;
    }
    BreakFlag = (b & kBreakBit) != 0;
    const uint8_t code = uint8_t(b & ~kBreakBit);
    LastKey = ScanToKeyNumber(code, ExtendedFlag);
    if (LastKey != 0) {
      PrintKeyLine(BreakFlag ? "- Break " : "+ Make  ", LastKey);
      ConsoleWriteLine("");
    }
    ExtendedFlag = false;
    QuitFlag = BreakFlag && LastKey == kEscape;
  }
  ExitProgram(0);
}
