// The fake platform of the tests and fuzz targets (see fake_pc.h).
#include "tests/support/fake_pc.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "runtime/exit.h"

namespace fake {
namespace {

enum class Port : uint16_t {
  TimerChannel0 = 0x40,
  TimerControl = 0x43,
  KbcData = 0x60,
  KbcStatus = 0x64,
};
constexpr uint8_t kTimerLatch0 = 0x04;
constexpr uint32_t kTickAddress = 0x0046C;  // 0040:006C
// The highest address, FFFF:FFFF, is 0xFFFF0 + 0xFFFF = 0x10FFEF, so any segment and offset pair
// names a byte inside.
constexpr size_t kMemorySize = 0x110000;    // 1 MB and the high memory area
// Port writes beyond this many are no longer recorded, which keeps a long run from filling the
// memory.
constexpr size_t kPortWriteBound = 1 << 20;
// Handles 5 to 19 are given out, so 15 files can be open at once and the next gets TooManyFiles.
// DOS keeps the handles below 5 for its standard devices.
constexpr uint16_t kFirstFileHandle = 5;
constexpr uint16_t kHandles = 20;

// Holds the file's name, not its bytes: each read or write looks the contents up in Pc::files, so
// two handles on one name see the same data.
struct OpenFile {
  std::string name;
  size_t position = 0;
  int reads = 0;
  bool writable = false;
};

// This state lives beside the Pc, so Reset has to clear it along with making a new one.
Pc* current = nullptr;
std::map<uint16_t, OpenFile> handles;
std::vector<uint8_t> memory;
uint16_t latched = 0;
int latchByte = 0;
// Keeps the text alive that CommandTail returns a pointer to.
std::string tail;

uint16_t Error(DosError e) { return uint16_t(e); }

// Each of the platform's functions is counted once as it is called.
Pc& Called() {
  Pc& p = Get();
  ++p.platformCalls;
  return p;
}

void Advance(uint64_t clocks) { Get().clocks += clocks; }

// 0040:006C gives 0x400 + 0x6C = 0x46C. Nothing wraps at 1 MB: FFFF:0010 is 0x100000, the start of
// the high memory area.
uint32_t Linear(pc::Far at) { return (uint32_t(at.segment) << 4) + at.offset; }

uint32_t TickCount() {
  Pc& p = Get();
  // Notes whether interrupts were on at each read of the tick count, for tests to look at.
  p.interruptsAtTickRead.push_back(p.interrupts);
  // Values a test has queued are used up first, one a read; after them the count follows the
  // clock, where 200000 clocks make 3 ticks.
  if (!p.tickReads.empty()) {
    uint32_t t = p.tickReads.front();
    p.tickReads.erase(p.tickReads.begin());
    return t;
  }
  return uint32_t(p.clocks / 65536);
}

// One file call: logged, failed when the plan says so (result nonzero), and
// after it took effect the program is stopped when the plan says so.
class FileCall {
 public:
  // The index is the log's length before this entry, so the first call is number 0 and a plan of
  // -1 matches none.
  explicit FileCall(std::string what) : index_(int32_t(Get().fileCalls.size())) {
    Get().fileCalls.push_back(std::move(what));
  }
  // Callers ask this before they change anything and return at once on an error, so a failed call
  // has no effect and never reaches Done.
  uint16_t Fault() const { return index_ == Get().failCall ? Get().failCallError : 0; }
  uint16_t Done(uint16_t result) const {
    // Thrown once the call's work is done, so files and handles already show its result.
    if (index_ == Get().stopAfterCall) throw Stopped{};
    return result;
  }

 private:
  int32_t index_;
};

uint16_t NewHandle(const char* name, bool writable, uint16_t& handle) {
  // The lowest free handle is taken, as DOS does, so a closed number is soon used again. When none
  // is free, handle keeps its old value.
  for (uint16_t h = kFirstFileHandle; h < kHandles; ++h) {
    if (handles.count(h) == 0) {
      handles[h] = OpenFile{name, 0, 0, writable};
      handle = h;
      return 0;
    }
  }
  return Error(DosError::TooManyFiles);
}

}  // namespace

Pc& Reset() {
  static std::unique_ptr<Pc> pc;
  // The old Pc is destroyed here, so references from an earlier Reset or Get must not be used
  // afterwards.
  pc = std::make_unique<Pc>();
  current = pc.get();
  handles.clear();
  memory.assign(kMemorySize, 0);
  latched = 0;
  latchByte = 0;
  ExitStepSet(nullptr);
  return *current;
}

Pc& Get() {
  if (current == nullptr) Reset();
  return *current;
}

// Starts the program again on the same machine: files, memory and clock stay as they were, while
// open handles, the call log and the planned failure or stop are dropped. Call numbers start from
// 0 again.
void Restart() {
  Pc& p = Get();
  handles.clear();
  p.fileCalls.clear();
  p.failCall = -1;
  p.stopAfterCall = -1;
  ExitStepSet(nullptr);
}

int Run(void (*body)(void*), void* context) {
  try {
    body(context);
  } catch (const Exited& e) {
    return e.code;
  }
  // -1 means the body returned without DosExit, whose codes run from 0 to 255. Exceptions other
  // than Exited pass through to the caller.
  return -1;
}

}  // namespace fake

namespace pc {

using fake::Get;

uint8_t In(uint16_t port) {
  auto& p = fake::Called();
  // Each port access takes time, so a loop that polls a port sees the clock move when
  // clocksPerCall is not 0.
  fake::Advance(p.clocksPerCall);
  switch (fake::Port(port)) {
    case fake::Port::KbcStatus: ++p.statusReads; return p.status;
    case fake::Port::KbcData: return p.data;
    case fake::Port::TimerChannel0: {
      // The latched count comes out low byte first, then high: 0x1234 reads as 0x34, then 0x12,
      // and then 0x34 again until a new latch.
      uint8_t byte = fake::latchByte == 0 ? uint8_t(fake::latched) : uint8_t(fake::latched >> 8);
      fake::latchByte ^= 1;
      return byte;
    }
    default: return 0xFF;
  }
}

void Out(uint16_t port, uint8_t value) {
  auto& p = fake::Called();
  fake::Advance(p.clocksPerCall);
  const bool timer = fake::Port(port) == fake::Port::TimerControl || fake::Port(port) == fake::Port::TimerChannel0;
  // Timer writes are recorded only on request.
  if ((!timer || p.recordTimerWrites) && p.writes.size() < fake::kPortWriteBound) p.writes.push_back({port, value});
  if (fake::Port(port) == fake::Port::TimerControl && value == fake::kTimerLatch0) {
    // The latch's own time is added before the count is taken. At 70000 clocks, 4464 into the
    // tick, the count is 65536 - 4464 = 61072; exactly on a tick, 65536 becomes 0 in 16 bits. A
    // latchedCount of 0 or more replaces all this.
    p.clocks += p.clocksPerLatch;
    // Mode 2 with count 0 counts 65536 down to 1 once per tick.
    fake::latched = p.latchedCount >= 0 ? uint16_t(p.latchedCount) : uint16_t(65536 - p.clocks % 65536);
    // A new latch starts at the low byte, even if only half of the last one was read.
    fake::latchByte = 0;
  }
}

void BusPause() { fake::Called(); }
void Cli() { fake::Called().interrupts = false; }
void Sti() { fake::Called().interrupts = true; }
// Only the interrupt flag is kept, which is enough for PopFlags to restore the state before a Cli,
// also when such sections are nested.
uint16_t PushFlags() { return fake::Called().interrupts ? kInterruptFlag : 0; }
void PopFlags(uint16_t flags) { fake::Called().interrupts = (flags & kInterruptFlag) != 0; }

void Idle() {
  auto& p = fake::Called();
  ++p.idles;
  p.clocks += p.clocksPerIdle;
  // The hook runs last, with the clock already moved on, and can change what the waiting program
  // sees next.
  if (p.onIdle) p.onIdle();
}

void IdleUntil(TimerMoment) { Idle(); }  // counted there

uint8_t Peek8(Far at) {
  // Byte reads take no clock time and see plain memory, even at the tick count's address.
  fake::Called();
  return fake::memory[fake::Linear(at)];
}

uint32_t Peek32(Far at) {
  fake::Advance(fake::Called().clocksPerCall);
  const uint32_t linear = fake::Linear(at);
  // The tick count comes from the clock or the test's queue, not from memory, so bytes poked there
  // do not show in this read.
  if (linear == fake::kTickAddress) return fake::TickCount();
  uint32_t v;
  // Copied because the address need not be aligned for a 32-bit read.
  std::memcpy(&v, &fake::memory[linear], 4);
  return v;
}

void Poke8(Far at, uint8_t value) {
  fake::Called();
  fake::memory[fake::Linear(at)] = value;
}

void FarCopy(Far to, Far from, uint16_t count) {
  fake::Called();
  // memmove, since the two ranges may overlap.
  std::memmove(&fake::memory[fake::Linear(to)], &fake::memory[fake::Linear(from)], count);
}

void FarFill(Far to, uint8_t value, uint16_t count) {
  fake::Called();
  std::memset(&fake::memory[fake::Linear(to)], value, count);
}

void FarRead(void* to, Far from, uint16_t count) {
  fake::Called();
  std::memcpy(to, &fake::memory[fake::Linear(from)], count);
}

void FarWrite(Far to, const void* from, uint16_t count) {
  fake::Called();
  std::memcpy(&fake::memory[fake::Linear(to)], from, count);
}

Far ProgramBlock(Block) {
  fake::Called();
  return {0, 0};
}

namespace {
Regs Service(uint8_t interrupt, Regs in) {
  auto& p = fake::Called();
  // Logged before the hook runs, so the log holds the registers as the program passed them.
  p.services.push_back({interrupt, in});
  if (p.onService) return p.onService(interrupt, in);
  if (interrupt == 0x33) in.ax = 0;  // no mouse driver
  return in;
}
}  // namespace

Regs Int10(Regs in) { return Service(0x10, in); }
Regs Int33(Regs in) { return Service(0x33, in); }

Far DosGetVector(uint8_t vector) {
  auto& p = fake::Called();
  auto it = p.vectors.find(vector);
  // A vector never set still has an address of its own: vector 0x09 reads as F000:E009. A program
  // can therefore save it and put it back, and a test can tell it from the others.
  return it == p.vectors.end() ? Far{0xF000, uint16_t(0xE000 + vector)} : it->second;
}
void DosSetVector(uint8_t vector, Far to) { fake::Called().vectors[vector] = to; }
Far HandlerAddress(Handler) {
  fake::Called();
  return {0x1234, 0x0042};
}
uint16_t DosAllocate(uint16_t) {
  fake::Called();
  return 0;
}
void DosFree(uint16_t) { fake::Called(); }

uint16_t DosOpen(const char* name, OpenMode mode, uint16_t& handle) {
  fake::Called();
  fake::FileCall call(std::string("open ") + name);
  // A planned failure comes before the lookup, so it is reported even for a file that does not
  // exist.
  if (uint16_t e = call.Fault()) return e;
  if (Get().files.count(name) == 0) return call.Done(fake::Error(fake::DosError::FileNotFound));
  return call.Done(fake::NewHandle(name, mode != OpenMode::Read, handle));
}

namespace {
uint16_t Create(const char* what, const char* name, bool mustBeNew, uint16_t& handle) {
  fake::FileCall call(std::string(what) + " " + name);
  if (uint16_t e = call.Fault()) return e;
  auto& files = Get().files;
  if (name[0] == '\0') return call.Done(fake::Error(fake::DosError::FileNotFound));
  // Checked before the line that empties the file, so a create-new that fails leaves the old
  // contents alone.
  if (mustBeNew && files.count(name) != 0) return call.Done(fake::Error(fake::DosError::FileExists));
  files[name] = fake::File{};
  return call.Done(fake::NewHandle(name, true, handle));
}
}  // namespace

uint16_t DosCreate(const char* name, uint16_t& handle) {
  fake::Called();
  return Create("create", name, false, handle);
}
uint16_t DosCreateNew(const char* name, uint16_t& handle) {
  fake::Called();
  return Create("create-new", name, true, handle);
}

uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  auto& p = fake::Called();
  done = 0;
  // Standard input is not a file call: it is neither logged nor counted, so the numbers for
  // failCall and stopAfterCall cover files only.
  if (handle == kStdIn) {
    size_t at = std::min(p.standardInputAt, p.standardInput.size());
    size_t n = std::min<size_t>(count, p.standardInput.size() - at);
    // A nonzero readChunk makes reads come up short. With 10 bytes, a count of 8 and a chunk of 4,
    // the reads give 4, 4, 2 and then 0, which with a result of 0 is the end of the data.
    if (p.readChunk != 0) n = std::min<size_t>(n, p.readChunk);
    std::memcpy(buffer, p.standardInput.data() + at, n);
    p.standardInputAt = at + n;
    done = uint16_t(n);
    return 0;
  }
  fake::FileCall call("read " + std::to_string(handle));
  if (uint16_t e = call.Fault()) return e;
  auto it = fake::handles.find(handle);
  if (it == fake::handles.end()) return call.Done(fake::Error(fake::DosError::BadHandle));
  fake::File& f = p.files[it->second.name];
  if (f.unreadable) return call.Done(fake::Error(fake::DosError::AccessDenied));
  // Counted for each handle: a value of 2 lets two reads through and fails from the third on.
  if (f.failReadAfter >= 0 && it->second.reads >= f.failReadAfter) {
    return call.Done(fake::Error(fake::DosError::AccessDenied));
  }
  ++it->second.reads;
  // Counted over all files from 0, so failRead 0 fails the first. The failed read is counted too,
  // so the next one goes through.
  if (p.fileReads++ == p.failRead) return call.Done(fake::Error(fake::DosError::ReadFault));
  size_t at = std::min(it->second.position, f.bytes.size());
  size_t n = std::min<size_t>(count, f.bytes.size() - at);
  if (p.readChunk != 0) n = std::min<size_t>(n, p.readChunk);
  std::memcpy(buffer, f.bytes.data() + at, n);
  it->second.position = at + n;
  p.bytesRead += uint32_t(n);
  done = uint16_t(n);
  return call.Done(0);
}

uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
  auto& p = fake::Called();
  done = 0;
  if (handle == kStdOut) {
    p.output.append(static_cast<const char*>(buffer), count);
    done = count;
    return 0;
  }
  fake::FileCall call("write " + std::to_string(handle));
  if (uint16_t e = call.Fault()) return e;
  auto it = fake::handles.find(handle);
  // A handle opened for reading only gets the same error as one that is not open.
  if (it == fake::handles.end() || !it->second.writable) return call.Done(fake::Error(fake::DosError::BadHandle));
  // Fails each file write while it is set, and does not use up a number of failWrite's count.
  if (p.writeError != 0) return call.Done(p.writeError);
  if (p.fileWrites++ == p.failWrite) return call.Done(fake::Error(fake::DosError::WriteFault));
  std::string& bytes = p.files[it->second.name].bytes;
  // Grows the file only when the write passes its end: 4 bytes at position 3 of a 5-byte file make
  // it 7 long. The replace then overwrites in place and keeps what lies beyond.
  if (bytes.size() < it->second.position + count) bytes.resize(it->second.position + count);
  bytes.replace(it->second.position, count, static_cast<const char*>(buffer), count);
  it->second.position += count;
  done = count;
  return call.Done(0);
}

uint16_t DosClose(uint16_t handle) {
  auto& p = fake::Called();
  // Every close asked for is listed, also of a standard handle or one that fails.
  p.closed.push_back(handle);
  if (handle == kStdIn || handle == kStdOut) return 0;
  fake::FileCall call("close " + std::to_string(handle));
  if (uint16_t e = call.Fault()) {
    fake::handles.erase(handle);  // a failed close still gives the handle back
    return e;
  }
  return call.Done(fake::handles.erase(handle) == 1 ? 0 : fake::Error(fake::DosError::BadHandle));
}

uint16_t DosRename(const char* from, const char* to) {
  fake::Called();
  fake::FileCall call(std::string("rename ") + from + " " + to);
  if (uint16_t e = call.Fault()) return e;
  auto& files = Get().files;
  if (files.count(from) == 0) return call.Done(fake::Error(fake::DosError::FileNotFound));
  if (to[0] == '\0') return call.Done(fake::Error(fake::DosError::FileNotFound));
  // Without this the next check would find the name taken, by the file itself, and refuse.
  if (std::strcmp(from, to) == 0) return call.Done(0);
  if (files.count(to) != 0) return call.Done(fake::Error(fake::DosError::AccessDenied));  // DOS never replaces
  files[to] = std::move(files[from]);
  files.erase(from);
  return call.Done(0);
}

uint16_t DosDelete(const char* name) {
  fake::Called();
  fake::FileCall call(std::string("delete ") + name);
  if (uint16_t e = call.Fault()) return e;
  return call.Done(Get().files.erase(name) == 1 ? 0 : fake::Error(fake::DosError::FileNotFound));
}

bool DosIsConsoleInput(uint16_t handle) {
  fake::Called();
  if (handle == kStdIn) return Get().consoleInput;
  auto it = fake::handles.find(handle);
  return it != fake::handles.end() && Get().files[it->second.name].console;
}

const char* CommandTail() {
  fake::Called();
  // Copied out of the Pc, so the pointer outlives a Reset; the next call may make it invalid.
  fake::tail = Get().commandTail;
  return fake::tail.c_str();
}

bool ParameterIsPath(const char*) {  // as on DOS
  fake::Called();
  return false;
}

void DosExit(uint8_t code) {
  fake::Called();
  // Leaves the program by unwinding its stack up to Run, which returns the code, so destructors on
  // the way do run.
  throw fake::Exited{code};
}

}  // namespace pc
