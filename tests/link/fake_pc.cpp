/*
 * Implements the pc platform calls on one in-memory Pc record, so a test sets inputs there, runs
 * the code under test and looks at what was recorded. Get hands out that record and builds it on
 * first use, while Reset replaces it. Time moves when Idle runs or the timer is latched, and both
 * the tick count and the latched count derive from the same clock number. Open handles and the
 * latched timer value live beside the record in this file's own variables.
 */
#include "tests/link/fake_pc.h"

#include <cstring>
#include <memory>

#include "runtime/exit.h"

namespace fake {
namespace {

struct OpenFile {
  std::string name;
  size_t at = 0;
  int reads = 0;
  bool writing = false;
};

Pc* current = nullptr;
std::map<uint16_t, OpenFile> openFiles;
// DOS gives a program handles 0 to 4 already open, so files opened here start at 5.
uint16_t nextHandle = 5;
uint16_t latched = 0;
int latchByte = 0;
std::string tail;

constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;

// Scripted readings are used up first, one per call, so a test can place a tick between two reads.
// After that the value follows the clock: 65536 * 20 clocks read as 20 ticks. The interrupt flag
// is noted for both kinds.
uint32_t TickCount() {
  Pc& p = Get();
  p.interruptsAtTickRead.push_back(p.interrupts);
  if (!p.tickReads.empty()) {
    uint32_t t = p.tickReads.front();
    p.tickReads.erase(p.tickReads.begin());
    return t;
  }
  return static_cast<uint32_t>(p.clocks / 65536);
}

}  // namespace

// The old record is destroyed here, so a pointer or reference taken before a Reset must not be
// used after it. Handle numbers start again, which keeps them the same from test to test.
Pc& Reset() {
  static std::unique_ptr<Pc> pc;
  pc = std::make_unique<Pc>();
  current = pc.get();
  openFiles.clear();
  nextHandle = 5;
  ExitStepSet(nullptr);
  return *current;
}

Pc& Get() {
  if (current == nullptr) Reset();
  return *current;
}

}  // namespace fake

namespace pc {

using fake::Get;

uint8_t In(uint16_t port) {
  auto& p = Get();
  if (port == 0x64) {
    ++p.statusReads;
    return p.status;
  }
  if (port == 0x60) return p.data;
  if (port == 0x40) {
    // The count comes out low byte first, then high: a latched 0xF000 reads as 0x00, then 0xF0.
    // Each read flips latchByte, and a new latch starts again at the low byte.
    uint8_t byte = fake::latchByte == 0 ? static_cast<uint8_t>(fake::latched) : static_cast<uint8_t>(fake::latched >> 8);
    fake::latchByte ^= 1;
    return byte;
  }
  return 0xFF;
}

void Out(uint16_t port, uint8_t value) {
  auto& p = Get();
  p.writes.push_back({port, value});
  if (port == 0x43 && value == 0x04) {
    // The cost is added before the count is taken, so the latched value already includes it. With
    // 1193 clocks into a tick the count is 65536 - 1193 = 64343; exactly on a tick, 65536 wraps to
    // 0 in 16 bits.
    p.clocks += p.clocksPerLatch;
    fake::latched = p.latchedCount >= 0 ? static_cast<uint16_t>(p.latchedCount)
                                        : static_cast<uint16_t>(65536 - p.clocks % 65536);
    fake::latchByte = 0;
  }
}

void BusPause() {}
void Cli() { Get().interrupts = false; }
void Sti() { Get().interrupts = true; }
uint16_t PushFlags() { return Get().interrupts ? kInterruptFlag : 0; }
void PopFlags(uint16_t flags) { Get().interrupts = (flags & kInterruptFlag) != 0; }

void Idle() {
  auto& p = Get();
  ++p.idles;
  p.clocks += p.clocksPerIdle;
  // The hook runs after the time has moved, so it sees the new clock.
  if (p.onIdle) p.onIdle();
}

uint8_t Peek8(Far) { return 0; }
uint32_t Peek32(Far at) {
  // 0040:006C is the BIOS tick count; other addresses read as 0.
  if (at.segment == 0x0040 && at.offset == 0x006C) return fake::TickCount();
  return 0;
}
void Poke8(Far, uint8_t) {}
void FarCopy(Far, Far, uint16_t) {}
void FarFill(Far, uint8_t, uint16_t) {}
void FarRead(void* to, Far, uint16_t count) { std::memset(to, 0, count); }
void FarWrite(Far, const void*, uint16_t) {}
Far ProgramBlock(Block) { return {0, 0}; }
Regs Int10(Regs in) { return in; }
Regs Int33(Regs in) { return in; }

Far DosGetVector(uint8_t vector) {
  auto& p = Get();
  auto it = p.vectors.find(vector);
  // A vector that was not set reads as F000:E000 plus its number, F000:E009 for vector 9. That
  // differs from what HandlerAddress returns, so a test can tell the two apart.
  return it == p.vectors.end() ? Far{0xF000, static_cast<uint16_t>(0xE000 + vector)} : it->second;
}
void DosSetVector(uint8_t vector, Far to) { Get().vectors[vector] = to; }
Far HandlerAddress(Handler) { return {0x1234, 0x0042}; }
uint16_t DosAllocate(uint16_t) { return 0; }
void DosFree(uint16_t) {}

uint16_t DosOpen(const char* name, OpenMode, uint16_t& handle) {
  auto& p = Get();
  // Looking up with find keeps a failed open from adding an empty file under that name.
  if (p.files.find(name) == p.files.end()) return fake::kFileNotFound;
  handle = fake::nextHandle++;
  fake::openFiles[handle] = {name, 0, 0, false};
  return 0;
}

uint16_t DosCreate(const char* name, uint16_t& handle) {
  auto& p = Get();
  // Creating an existing name replaces its whole entry, so its bytes and its failure settings go
  // too.
  p.files[name] = fake::File{};
  handle = fake::nextHandle++;
  fake::openFiles[handle] = {name, 0, 0, true};
  return 0;
}

uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  auto& p = Get();
  done = 0;
  const std::string* source = nullptr;
  size_t* at = nullptr;
  if (handle == kStdIn) {
    source = &p.standardInput;
    at = &p.standardInputAt;
  } else {
    auto it = fake::openFiles.find(handle);
    if (it == fake::openFiles.end()) return fake::kInvalidHandle;
    fake::File& f = p.files[it->second.name];
    if (f.unreadable) return fake::kAccessDenied;
    // The reads counter holds successful reads, so failReadAfter = 2 lets two through and fails
    // the third and later ones.
    if (f.failReadAfter >= 0 && it->second.reads >= f.failReadAfter) return fake::kAccessDenied;
    ++it->second.reads;
    source = &f.bytes;
    at = &it->second.at;
  }
  // The inner min keeps the unsigned subtraction from wrapping if the file was created anew, and
  // so emptied, while this handle stood further on. At the end n is 0, and the call succeeds with
  // done = 0.
  size_t n = std::min<size_t>(count, source->size() - std::min(*at, source->size()));
  // With 10 bytes, a count of 8 and readChunk 3, successive reads give 3, 3, 3, 1 and then 0
  // bytes.
  if (p.readChunk != 0) n = std::min<size_t>(n, p.readChunk);
  std::memcpy(buffer, source->data() + *at, n);
  *at += n;
  done = static_cast<uint16_t>(n);
  return 0;
}

uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
  auto& p = Get();
  done = 0;
  if (handle == kStdOut) {
    p.output.append(static_cast<const char*>(buffer), count);
    done = count;
    return 0;
  }
  auto it = fake::openFiles.find(handle);
  if (it == fake::openFiles.end()) return fake::kInvalidHandle;
  if (p.writeError != 0) return p.writeError;
  // Data goes to the end of the file whatever the handle's position is.
  p.files[it->second.name].bytes.append(static_cast<const char*>(buffer), count);
  done = count;
  return 0;
}

uint16_t DosClose(uint16_t handle) {
  auto& p = Get();
  // The handle is recorded before it is checked, so failed closes show up in the list as well.
  p.closed.push_back(handle);
  if (handle <= kStdOut) return 0;
  return fake::openFiles.erase(handle) == 1 ? 0 : fake::kInvalidHandle;
}

uint16_t DosRename(const char*, const char*) { return fake::kAccessDenied; }
uint16_t DosDelete(const char*) { return fake::kAccessDenied; }
bool DosIsConsoleInput(uint16_t handle) {
  if (handle == kStdIn) return Get().consoleInput;
  auto it = fake::openFiles.find(handle);
  return it != fake::openFiles.end() && Get().files[it->second.name].console;
}

const char* CommandTail() {
  // The copy outlives the Pc record, so the returned pointer holds until the next call.
  fake::tail = Get().commandTail;
  return fake::tail.c_str();
}

// Control leaves by exception, so the caller's code after this does not run, as with a real exit.
void DosExit(uint8_t code) { throw fake::Exited{code}; }

}  // namespace pc
