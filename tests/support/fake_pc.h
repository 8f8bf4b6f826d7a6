// A test stand-in for the platform, for the pieces of the system that need no
// real PC (run time, link, settings file, script operations, the display
// services that are one BIOS or mouse-driver call) and for the fuzz targets:
// ports are recorded and answered from settable values, BIOS video and mouse
// driver calls recorded and answered as the test chooses, the timer
// runs on a clock the test sets and moves, memory is a plain 1 MB, files live
// in memory under DOS's rules (a rename never replaces an existing name), and
// the end of the program throws Exited so a test can look at the exit code.
// No interrupts are delivered.
//
// File calls (open, create, create-new, rename, delete, and read, write and
// close of a file handle) are logged and can be made to fail one at a time,
// or the program "stopped" after any one of them (Stopped is thrown once the
// call took effect), as a killed process leaves its files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace fake {

struct Exited {
  uint8_t code;
};

struct Stopped {};

struct PortWrite {
  uint16_t port;
  uint8_t value;
  bool operator==(const PortWrite& o) const { return port == o.port && value == o.value; }
};

struct File {
  std::string bytes;
  bool unreadable = false;  // opens, but every read fails (a directory on Linux)
  int failReadAfter = -1;   // reads of this file that succeed before the first failing one; -1: never
  bool console = false;     // the name opens the console device (CON)
};

enum class DosError : uint16_t {
  FileNotFound = 0x02,
  TooManyFiles = 0x04,
  AccessDenied = 0x05,
  BadHandle = 0x06,
  WriteFault = 0x1D,
  ReadFault = 0x1E,
  FileExists = 0x50,
};

struct Pc {
  // Time in timer input clocks since midnight of the first day; the tick
  // count is time / 65536 and channel 0 (mode 2) counts down inside it.
  uint64_t clocks = 0;
  uint64_t clocksPerIdle = 1193;  // about a millisecond
  uint64_t clocksPerLatch = 0;    // what one timer latch costs
  uint64_t clocksPerCall = 0;     // what every port or memory read and port write costs
  // When set, the tick count reads come from here instead (a race in a test).
  std::vector<uint32_t> tickReads;
  int latchedCount = -1;  // forced count for the next latches; -1: from time

  bool interrupts = true;
  std::vector<bool> interruptsAtTickRead;
  std::vector<PortWrite> writes;  // port writes, the first million
  bool recordTimerWrites = true;  // false: the timer's (0x40, 0x43) are left out
  uint64_t statusReads = 0;
  uint8_t status = 0x1C;  // port 0x64
  uint8_t data = 0;       // port 0x60
  uint64_t idles = 0;
  std::function<void()> onIdle;  // runs at every Idle (a byte arrives, ...)

  std::map<uint8_t, pc::Far> vectors;

  // The BIOS video (INT 10h) and mouse driver (INT 33h) calls in order, with
  // the registers they were given. onService answers them when set; else
  // the video BIOS hands the registers back and there is no mouse driver.
  struct ServiceCall {
    uint8_t interrupt;
    pc::Regs in;
  };
  std::vector<ServiceCall> services;
  std::function<pc::Regs(uint8_t interrupt, pc::Regs in)> onService;
  uint64_t platformCalls = 0;  // every call of the platform's functions, the services too

  std::map<std::string, File> files;
  std::string standardInput;
  size_t standardInputAt = 0;
  bool consoleInput = false;  // standard input is the interactive console
  std::string output;         // standard output
  std::string commandTail;
  std::vector<uint16_t> closed;  // handles closed, standard ones included

  // Faults of file handles (standard input and output never fail).
  uint16_t readChunk = 0;   // largest piece a read hands out; 0: as asked
  uint16_t writeError = 0;  // every write to a file fails with it
  int32_t failRead = -1;    // the file read (0-based) that fails
  int32_t failWrite = -1;   // the file write (0-based) that fails
  int32_t fileReads = 0;    // file reads so far
  int32_t fileWrites = 0;   // file writes so far
  uint32_t bytesRead = 0;   // bytes handed out by file reads

  // Every file call, as "create NAME", "rename FROM TO", "write 5", ...
  std::vector<std::string> fileCalls;
  int32_t failCall = -1;  // the file call (0-based) that fails, without effect
  uint16_t failCallError = uint16_t(DosError::AccessDenied);
  int32_t stopAfterCall = -1;  // the file call after which Stopped is thrown
};

// Starts a fresh platform: no files, no handles open, the run time's exit
// chain empty.
Pc& Reset();
Pc& Get();

// Forgets open handles and the fault plan, keeping the files: what the next
// start of a program finds after a stop.
void Restart();

// Runs body; the exit code when it ended the program, -1 when it returned.
int Run(void (*body)(void*), void* context);

// Timer input clocks in one millisecond, rounded; for moving time on.
constexpr uint64_t kClocksPerMs = 1193;

}  // namespace fake
