// A small stand-in for the platform, for fuzz targets: files live in memory,
// port writes are recorded, the timer runs on a fake clock that moves on at
// every reading, and the end of the program jumps back to the fuzz target
// instead of leaving the process. No interrupts are ever delivered.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fake {

struct Faults {
  uint32_t readChunk = 0;          // largest piece one read hands out; 0: as asked
  int32_t failRead = -1;           // the read call (0-based, file handles only) that fails
  int32_t failWrite = -1;          // the write call (0-based, file handles only) that fails
  bool renameReplaces = false;     // false: a rename onto an existing file fails as on DOS
};

struct PortWrite {
  uint16_t port;
  uint8_t value;
};

struct State {
  std::map<std::string, std::vector<uint8_t>> files;
  std::string console;                 // what the program wrote to standard output
  std::vector<PortWrite> portWrites;   // all but the timer's, up to a bound
  Faults faults;
  int32_t reads = 0;
  int32_t writes = 0;
  uint32_t bytesRead = 0;              // bytes handed out by file reads
  uint64_t timerCounts = 0;            // fake 1.19 MHz counts since start
};

// Clears every file, record and fault; memory and vectors start empty.
void Reset();
State& Current();

// Where pc::DosExit jumps to: Run returns the exit code, or -1 when body returned.
int Run(void (*body)(void*), void* context);

}  // namespace fake
