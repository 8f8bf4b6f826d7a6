// A test stand-in for the platform, for the pure parts of the run time, the
// link and the script runner: ports are recorded and answered from settable
// values, the timer counts down linearly from a time the test sets, files
// live in memory, and the end of the program throws Exited so a test can look
// at the exit code. No interrupts are delivered.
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

struct PortWrite {
  uint16_t port;
  uint8_t value;
  bool operator==(const PortWrite& o) const { return port == o.port && value == o.value; }
};

struct File {
  std::string bytes;
  bool unreadable = false;   // opens, but every read fails (a directory on Linux)
  int failReadAfter = -1;    // reads that succeed before the first failing one; -1: never
  bool console = false;      // the name opens the console device (CON)
};

struct Pc {
  // Time in timer input clocks since midnight of the first day; the tick
  // count is time / 65536 and channel 0 (mode 2) counts down inside it.
  uint64_t clocks = 0;
  uint64_t clocksPerIdle = 1193;       // about a millisecond
  uint64_t clocksPerLatch = 0;         // what one timer latch costs
  // When set, the tick count reads come from here instead (a race in a test).
  std::vector<uint32_t> tickReads;
  int latchedCount = -1;               // forced count for the next latches; -1: from time

  bool interrupts = true;
  std::vector<bool> interruptsAtTickRead;
  std::vector<PortWrite> writes;
  uint64_t statusReads = 0;
  uint8_t status = 0x1C;               // port 0x64
  uint8_t data = 0;                    // port 0x60
  uint64_t idles = 0;

  std::map<uint8_t, pc::Far> vectors;

  std::map<std::string, File> files;
  std::string standardInput;
  size_t standardInputAt = 0;
  bool consoleInput = false;           // standard input is the interactive console
  std::string output;                  // standard output
  uint16_t readChunk = 0;              // largest piece a read hands out; 0: as asked
  uint16_t writeError = 0;             // every write to a file fails with it
  std::vector<uint16_t> closed;        // handles closed
  std::string commandTail;

  std::function<void()> onIdle;        // runs at every Idle (a byte arrives, ...)
};

// Starts a fresh platform; the run time's exit chain starts empty.
Pc& Reset();
Pc& Get();

// Timer input clocks in one millisecond, rounded; for moving time on.
constexpr uint64_t kClocksPerMs = 1193;

}  // namespace fake
