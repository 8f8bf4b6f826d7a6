// The fake platform behind the fuzz targets (see fake_pc.h).
//
// What it models: DOS file handles over an in-memory file table (a rename onto
// an existing name fails with error 5 as on DOS, unless told otherwise), the
// 8042 status port that never reports a full input buffer, timer channel 0
// with its latch and the BIOS tick count, both driven by a fake clock that
// moves on at every platform call. What it leaves out: interrupts, video,
// the mouse, memory allocation.
#include "tests/fuzz/fake_pc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pc/pc.h"

namespace fake {
namespace {

// Ports arrive as plain numbers and are cast to this type. Its underlying type is fixed, so a port
// not listed is still a valid value and falls to the default case.
enum class Port : uint16_t {
  KbcData = 0x60,
  KbcStatus = 0x64,
  TimerChannel0 = 0x40,
  TimerControl = 0x43,
};
enum class DosError : uint16_t {
  FileNotFound = 0x02,
  TooManyFiles = 0x04,
  AccessDenied = 0x05,
  BadHandle = 0x06,
  WriteFault = 0x1D,
  ReadFault = 0x1E,
};
constexpr uint8_t kTimerLatch0 = 0x04;
constexpr uint32_t kTickAddress = 0x0046C;   // 0040:006C
// Only In, Out, Peek32 and Idle move the clock. At 64 counts a call, 1024 calls make one tick of
// 65536 counts, so a loop polling for a timeout comes to its end.
constexpr uint64_t kCountsPerCall = 64;      // about 54 microseconds
constexpr uint64_t kCountsPerIdle = 1193;    // about a millisecond
constexpr uint64_t kTicksPerDay = 0x1800B0;
constexpr size_t kPortWriteBound = 1 << 16;
constexpr uint16_t kFirstFileHandle = 5;

// Contents are looked up by name at each transfer, so two handles on one file share its bytes but
// keep separate positions.
struct OpenFile {
  std::string name;
  size_t position = 0;
  bool writable = false;
};

State state;
std::map<uint16_t, OpenFile> handles;
std::vector<uint8_t> memory(0x110000);
pc::Far vectors[256];
bool interruptsOn = true;
uint16_t latched = 0;
uint8_t latchReads = 2;   // both bytes of the last latch taken
std::jmp_buf* exitJump = nullptr;

void Advance(uint64_t counts) { state.timerCounts += counts; }

// The largest pair, FFFF:FFFF, gives 0x10FFEF, which is why memory holds 0x110000 bytes rather
// than one megabyte.
uint32_t Linear(pc::Far at) { return (uint32_t(at.segment) << 4) + at.offset; }

// After 64 counts this reads 0xFFC0. It comes round to 0 just as TickCount goes up, since both
// derive from timerCounts.
uint16_t LiveCount() {
  // Mode 2 with count 0 counts 65536 down to 1 once per tick.
  return uint16_t(0u - uint32_t(state.timerCounts % 65536));
}

uint32_t TickCount() { return uint32_t((state.timerCounts / 65536) % kTicksPerDay); }

uint16_t Error(DosError e) { return uint16_t(e); }

}  // namespace

// Faults return to none as well, so files and faults must be set after this call. exitJump is left
// alone because Run saves and restores it.
void Reset() {
  state = State();
  handles.clear();
  std::fill(memory.begin(), memory.end(), 0);
  for (auto& v : vectors) v = pc::Far{0, 0};
  interruptsOn = true;
  latched = 0;
  latchReads = 2;
}

State& Current() { return state; }

int Run(void (*body)(void*), void* context) {
  std::jmp_buf here;
  // Keeping the outer target lets Run be nested; both ways out put it back.
  std::jmp_buf* outer = exitJump;
  exitJump = &here;
  int code = setjmp(here);
  if (code == 0) {
    body(context);
    exitJump = outer;
    return -1;
  }
  exitJump = outer;
  // DosExit adds one because longjmp cannot deliver 0: exit code 3 arrives as 4 and leaves as 3,
  // and -1 stays free for a body that returned.
  return code - 1;
}

}  // namespace fake

using fake::state;

namespace pc {

uint8_t In(uint16_t port) {
  fake::Advance(fake::kCountsPerCall);
  switch (fake::Port(port)) {
    case fake::Port::KbcStatus:
      return 0x00;   // input and output buffer empty
    case fake::Port::TimerChannel0: {
      // After a latch, two reads give the low and then the high byte of one frozen value, so the
      // clock moving between them cannot mix two counts: 0xFFC0 reads as 0xC0, then 0xFF.
      uint16_t count = fake::latchReads < 2 ? fake::latched : fake::LiveCount();
      uint8_t byte = fake::latchReads == 0 || fake::latchReads == 2 ? uint8_t(count) : uint8_t(count >> 8);
      fake::latchReads = fake::latchReads == 0 ? 1 : 2;
      return byte;
    }
    default:
      return 0x00;
  }
}

void Out(uint16_t port, uint8_t value) {
  fake::Advance(fake::kCountsPerCall);
  const bool timer = fake::Port(port) == fake::Port::TimerControl || fake::Port(port) == fake::Port::TimerChannel0;
  // Past the bound, writes are dropped silently, so a long run cannot grow the record without
  // limit.
  if (!timer && state.portWrites.size() < fake::kPortWriteBound) state.portWrites.push_back({port, value});
  if (fake::Port(port) == fake::Port::TimerControl && value == fake::kTimerLatch0) {
    fake::latched = fake::LiveCount();
    fake::latchReads = 0;
  }
}

void BusPause() {}
void Cli() { fake::interruptsOn = false; }
void Sti() { fake::interruptsOn = true; }
// Only the interrupt flag is modelled. PushFlags, Cli, then PopFlags brings back the earlier
// state, so such sections can nest.
uint16_t PushFlags() { return fake::interruptsOn ? kInterruptFlag : 0; }
void PopFlags(uint16_t flags) { fake::interruptsOn = (flags & kInterruptFlag) != 0; }
void Idle() { fake::Advance(fake::kCountsPerIdle); }

uint8_t Peek8(Far at) { return fake::memory[fake::Linear(at)]; }

uint32_t Peek32(Far at) {
  fake::Advance(fake::kCountsPerCall);
  uint32_t linear = fake::Linear(at);
  // The linear address is compared, so 0040:006C and 0000:046C both match. The count is computed
  // here and not stored in memory, so Peek8 and FarRead do not see it.
  if (linear == fake::kTickAddress) return fake::TickCount();
  uint32_t v;
  std::memcpy(&v, &fake::memory[linear], 4);
  return v;
}

void Poke8(Far at, uint8_t value) { fake::memory[fake::Linear(at)] = value; }

void FarCopy(Far to, Far from, uint16_t count) {
  // The two ranges may overlap, which memcpy would not allow.
  std::memmove(&fake::memory[fake::Linear(to)], &fake::memory[fake::Linear(from)], count);
}

void FarFill(Far to, uint8_t value, uint16_t count) {
  std::memset(&fake::memory[fake::Linear(to)], value, count);
}

void FarRead(void* to, Far from, uint16_t count) {
  std::memcpy(to, &fake::memory[fake::Linear(from)], count);
}

void FarWrite(Far to, const void* from, uint16_t count) {
  std::memcpy(&fake::memory[fake::Linear(to)], from, count);
}

Far ProgramBlock(Block) { return Far{0, 0}; }

Regs Int10(Regs in) { return in; }
Regs Int33(Regs in) {
  in.ax = 0;   // no mouse driver
  return in;
}

Far DosGetVector(uint8_t vector) { return fake::vectors[vector]; }
void DosSetVector(uint8_t vector, Far to) { fake::vectors[vector] = to; }
Far HandlerAddress(Handler) { return Far{0xF000, 0x1234}; }

uint16_t DosAllocate(uint16_t) { return 0; }
void DosFree(uint16_t) {}

namespace {
// Takes the lowest free number from 5 to 19, so at most 15 files are open at once and closed
// numbers are used again. On failure, handle is not written.
uint16_t NewHandle(const char* name, bool writable, uint16_t& handle) {
  for (uint16_t h = fake::kFirstFileHandle; h < 20; ++h) {
    if (fake::handles.count(h) == 0) {
      fake::handles[h] = fake::OpenFile{name, 0, writable};
      handle = h;
      return 0;
    }
  }
  return fake::Error(fake::DosError::TooManyFiles);
}
}  // namespace

uint16_t DosOpen(const char* name, OpenMode mode, uint16_t& handle) {
  if (state.files.count(name) == 0) return fake::Error(fake::DosError::FileNotFound);
  return NewHandle(name, mode != OpenMode::Read, handle);
}

uint16_t DosCreate(const char* name, uint16_t& handle) {
  if (name[0] == '\0') return fake::Error(fake::DosError::FileNotFound);
  // Indexing adds a missing file; clear empties one that exists.
  state.files[name].clear();
  return NewHandle(name, true, handle);
}

uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  if (handle == kStdIn) return 0;   // an empty standard input
  auto it = fake::handles.find(handle);
  if (it == fake::handles.end()) return fake::Error(fake::DosError::BadHandle);
  // The post-increment makes failRead 0-based and counts the failing call too, so just that one
  // fails and a retry goes on. Standard input and bad handles return earlier, uncounted.
  if (state.reads++ == state.faults.failRead) return fake::Error(fake::DosError::ReadFault);
  const std::vector<uint8_t>& data = state.files[it->second.name];
  // The position can lie past the end if the file was emptied through DosCreate meanwhile; min
  // then gives 0 left instead of letting the unsigned subtraction wrap.
  size_t left = data.size() - std::min(data.size(), it->second.position);
  size_t n = std::min<size_t>(count, left);
  // With 4 bytes left, 512 asked for and a readChunk of 3, successive reads give 3, 1 and 0;
  // success with done at 0 is the end of the file.
  if (state.faults.readChunk != 0) n = std::min<size_t>(n, state.faults.readChunk);
  if (n != 0) std::memcpy(buffer, data.data() + it->second.position, n);
  it->second.position += n;
  state.bytesRead += uint32_t(n);
  done = uint16_t(n);
  return 0;
}

uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  if (handle == kStdOut) {
    state.console.append(reinterpret_cast<const char*>(bytes), count);
    done = count;
    return 0;
  }
  auto it = fake::handles.find(handle);
  if (it == fake::handles.end() || !it->second.writable) return fake::Error(fake::DosError::BadHandle);
  // The fault strikes before any byte is stored, so a failed write leaves the contents and
  // position as they were.
  if (state.writes++ == state.faults.failWrite) return fake::Error(fake::DosError::WriteFault);
  std::vector<uint8_t>& data = state.files[it->second.name];
  // The file only ever grows here; a write inside it keeps the bytes that follow.
  if (data.size() < it->second.position + count) data.resize(it->second.position + count);
  std::memcpy(data.data() + it->second.position, bytes, count);
  it->second.position += count;
  done = count;
  return 0;
}

uint16_t DosClose(uint16_t handle) {
  if (handle == kStdIn || handle == kStdOut) return 0;
  return fake::handles.erase(handle) == 1 ? 0 : fake::Error(fake::DosError::BadHandle);
}

uint16_t DosRename(const char* from, const char* to) {
  if (state.files.count(from) == 0) return fake::Error(fake::DosError::FileNotFound);
  if (to[0] == '\0') return fake::Error(fake::DosError::FileNotFound);
  if (state.files.count(to) != 0 && !state.faults.renameReplaces) {
    return fake::Error(fake::DosError::AccessDenied);
  }
  // Reached with equal names only when renameReplaces is set. Without this return, the erase below
  // would remove the file itself.
  if (std::strcmp(from, to) == 0) return 0;
  state.files[to] = std::move(state.files[from]);
  state.files.erase(from);
  return 0;
}

uint16_t DosDelete(const char* name) {
  return state.files.erase(name) == 1 ? 0 : fake::Error(fake::DosError::FileNotFound);
}

bool DosIsConsoleInput(uint16_t) { return false; }

const char* CommandTail() { return ""; }

[[noreturn]] void DosExit(uint8_t code) {
  // Outside Run there is nowhere to jump to, so the process is aborted.
  if (fake::exitJump == nullptr) std::abort();
  std::longjmp(*fake::exitJump, int(code) + 1);
}

}  // namespace pc
