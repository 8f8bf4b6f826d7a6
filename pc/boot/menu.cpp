// The system's main: the disk mounted, the services installed, then the
// menu of the three programs, the scanner's scripts found on the disk. A
// program's end comes back to the menu with its exit code.
#include <stdint.h>

#include "pc/boot/system.h"

// The system's end (code, data, zeroed data, stacks), a name of the linker's.
extern char __stack_top[];  // NOLINT(bugprone-reserved-identifier)

namespace {

constexpr uint16_t kScriptsShown = 7;  // keys 3..9
constexpr uint16_t kTailBytes = 16;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint16_t kTextMode = 0x0003;
constexpr uint16_t kParagraphsPerKilobyte = 64;

struct Choice {
  const char* program;
  char tail[kTailBytes];  // " NAME.EXT"
};
Choice choices[2 + kScriptsShown];
uint16_t choiceCount;

[[noreturn]] void Halt(const char* why) {
  boot::Print(why);
  for (;;) asm volatile("hlt");
}

// " NAME.EXT" from the directory's "NAME    EXT".
void TailOf(const boot::DirEntry& e, char* out) {
  uint16_t n = 0;
  out[n++] = ' ';
  for (uint16_t i = 0; i < 8 && e.name[i] != ' '; ++i) out[n++] = e.name[i];
  out[n++] = '.';
  for (uint16_t i = 8; i < boot::kNameBytes && e.name[i] != ' '; ++i) out[n++] = e.name[i];
  out[n] = '\0';
}

void FindChoices() {
  choices[0] = {"VRLGUI.EXE", ""};
  choices[1] = {"VRLDBG.EXE", ""};
  choiceCount = 2;
  for (uint16_t i = 0; i < boot::EntryCount() && choiceCount < 2 + kScriptsShown; ++i) {
    const boot::DirEntry& e = boot::Entry(i);
    if (e.name[0] == 0) break;
    if (static_cast<uint8_t>(e.name[0]) == 0xE5 || (e.attributes & (kVolumeLabel | kDirectory))) continue;
    if (e.name[8] != 'S' || e.name[9] != 'C' || e.name[10] != 'R') continue;
    choices[choiceCount].program = "VRLSCR.EXE";
    TailOf(e, choices[choiceCount].tail);
    ++choiceCount;
  }
}

void ShowMenu() {
  boot::Int10({kTextMode, 0, 0, 0});
  boot::Print("VORREL tool set\n\n");
  for (uint16_t i = 0; i < choiceCount; ++i) {
    boot::Print("  ");
    boot::PutChar(static_cast<char>('1' + i));
    boot::Print("  ");
    boot::Print(choices[i].program);
    boot::Print(choices[i].tail);
    boot::Print(i == 0 ? "   the configurator\n" : i == 1 ? "   the scan monitor\n" : "   the script runner\n");
  }
  boot::Print("\nPress a number.\n");
}

}  // namespace

extern "C" void SystemMain(uint8_t drive) {
  boot::SetBootDrive(drive, 0, 0);
  boot::InstallServices();
  if (!boot::Mount()) Halt("VORREL: the disk's file system cannot be read.\n");
  boot::InstallMouse();
  uint16_t systemParagraphs = static_cast<uint16_t>((boot::Offset(__stack_top) + 15) / 16);
  uint16_t first = static_cast<uint16_t>(boot::SystemSegment() + systemParagraphs);
  uint16_t end = static_cast<uint16_t>(boot::ConventionalKilobytes() * kParagraphsPerKilobyte);
  for (;;) {
    FindChoices();
    ShowMenu();
    uint16_t pick;
    do pick = static_cast<uint16_t>(static_cast<uint8_t>(boot::ReadKey()) - '1');
    while (pick >= choiceCount);
    const Choice& c = choices[pick];
    boot::Int10({kTextMode, 0, 0, 0});
    boot::ResetArena(first, end);
    uint16_t given = boot::LargestFree();
    int code = boot::RunProgram(c.program, c.tail);
    boot::Note("\r\n[memory] ");
    boot::Note(c.program);
    boot::Note(" given ");
    boot::NoteNumber(given);
    boot::Note(" paragraphs, held at most ");
    boot::NoteNumber(boot::PeakHeld());
    boot::Note("\r\n");
    boot::Print("\n");
    boot::Print(c.program);
    boot::Print(c.tail);
    if (code >= 0) {
      boot::Print(" ended: exit code ");
      boot::PrintNumber(static_cast<uint16_t>(code));
    } else {
      boot::Print(" did not start");
    }
    // Keys left from the program are dropped before the prompt, not after
    // it: a key that comes once the prompt shows is the answer, even while
    // its new line still scrolls a full screen.
    while (boot::KeyWaiting()) boot::ReadKey();
    boot::Print(". Press a key for the menu.\n");
    boot::ReadKey();
  }
}
