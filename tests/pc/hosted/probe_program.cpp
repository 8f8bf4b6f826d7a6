// A small program for the hosted PC's own tests, run by the fork runner and
// as a console executable. The first word of the command tail chooses:
//   exit N    print the tail and standard input, end with code N
//   idle N    idle until N BIOS ticks have passed, end with code 3
//   line      send 0xEE down the line, print every byte that comes back
//             through its own vector 9 handler; 0xFF ends with code 7,
//             5 seconds of silence with code 9
//   wait      idle for ever (an end must come from outside)
//   crash     a fault (SIGSEGV raised) after printing "crashing"
// Every end runs its exit step, which prints "chain".
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include "pc/pc.h"
#include "runtime/exit.h"
#include "runtime/program.h"

namespace {

constexpr pc::Far kTicks{0x0040, 0x006C};
uint8_t received[256];
volatile uint8_t receivedCount = 0;
pc::Far savedVector;

void Print(const std::string& text) {
  std::string line = text + "\r\n";
  for (size_t at = 0; at < line.size();) {  // one DOS write moves at most 64 KB
    uint16_t done = 0;
    uint16_t part = uint16_t(std::min<size_t>(line.size() - at, 0x8000));
    if (pc::DosWrite(pc::kStdOut, line.data() + at, part, done) != 0 || done == 0) return;
    at += done;
  }
}

void PrintChain() {
  pc::DosSetVector(9, savedVector);
  Print("chain");
}

void Handler() {
  uint8_t b = pc::In(0x60);
  received[receivedCount] = b;
  receivedCount = uint8_t(receivedCount + 1);
  pc::Out(0x20, 0x20);
}

void WaitInputEmpty() {
  for (int i = 0; i < 65536 && (pc::In(0x64) & 0x02); ++i) {
  }
}

}  // namespace

[[noreturn]] void ProgramMain() {
  savedVector = pc::DosGetVector(9);
  ExitStepSet(PrintChain);
  std::string tail = pc::CommandTail();
  Print("tail=[" + tail + "]");
  char word[32] = "";
  long n = 0;
  sscanf(tail.c_str(), "%31s %ld", word, &n);
  std::string mode = word;
  if (mode == "exit") {
    std::string in;
    char b[512];
    uint16_t done;
    while (pc::DosRead(pc::kStdIn, b, sizeof b, done) == 0 && done > 0) in.append(b, done);
    Print("stdin=" + std::to_string(in.size()) + ":" + in);
    ExitProgram(uint8_t(n));
  }
  if (mode == "idle") {
    uint32_t start = pc::Peek32(kTicks);
    while (pc::Peek32(kTicks) - start < uint32_t(n)) pc::Idle();
    ExitProgram(3);
  }
  if (mode == "line") {
    pc::DosSetVector(9, pc::HandlerAddress(Handler));
    pc::Cli();
    WaitInputEmpty();
    pc::Out(0x64, 0xAD);
    WaitInputEmpty();
    pc::Out(0x60, 0xEE);
    WaitInputEmpty();
    pc::Out(0x64, 0xAE);
    pc::Sti();
    uint8_t taken = 0;
    uint32_t quietSince = pc::Peek32(kTicks);
    for (;;) {
      if (taken == receivedCount) {
        if (pc::Peek32(kTicks) - quietSince > 91) ExitProgram(9);
        pc::Idle();
        continue;
      }
      uint8_t b = received[taken];
      taken = uint8_t(taken + 1);
      char hex[8];
      snprintf(hex, sizeof hex, "%02X", b);
      Print(std::string("got ") + hex);
      if (b == 0xFF) ExitProgram(7);
      quietSince = pc::Peek32(kTicks);
    }
  }
  if (mode == "crash") {
    Print("crashing");
    raise(SIGSEGV);
  }
  if (mode == "wait") {
    Print("waiting");
    for (;;) pc::Idle();
  }
  ExitProgram(100);
}
