// The pc:: functions on the hosted PC: each is a platform call on the
// current machine.
#include <stdio.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "pc/hosted/machine.h"
#include "pc/pc.h"

namespace pc {

namespace {
hosted::Machine& Current() {
  hosted::Machine* m = hosted::Machine::Current();
  if (!m) {
    fputs("hosted PC: a platform call with no machine in scope\n", stderr);
    abort();
  }
  return *m;
}

// A platform call that brings the machine up to the present.
hosted::Machine& M() {
  hosted::Machine& m = Current();
  m.Enter();
  return m;
}

// One that looks at nothing that follows time: memory and the flags.
hosted::Machine& Quick() {
  hosted::Machine& m = Current();
  m.EnterKeepingTime();
  return m;
}

// Bytes at a far address, limited to what the address space holds.
uint8_t* At(hosted::Machine& m, Far at, uint32_t& count) {
  uint32_t linear = hosted::Memory::Linear(at);
  if (linear >= hosted::Memory::kSize) linear = hosted::Memory::kSize - 1;
  if (linear + count > hosted::Memory::kSize) count = hosted::Memory::kSize - linear;
  return m.memory.bytes + linear;
}

// The same for bytes the program reads.
const uint8_t* AtForRead(hosted::Machine& m, Far at, uint32_t& count) {
  const uint8_t* p = At(m, at, count);
  m.NoteRead(uint32_t(p - m.memory.bytes), count);
  return p;
}

// The same for bytes the program writes.
uint8_t* AtForWrite(hosted::Machine& m, Far at, uint32_t& count) {
  uint8_t* p = At(m, at, count);
  m.memory.Wrote(uint32_t(p - m.memory.bytes), count);
  return p;
}
}  // namespace

uint8_t In(uint16_t port) {
  hosted::Machine& m = Current();
  m.EnterToRead(port);
  return m.PortIn(port);
}

void Out(uint16_t port, uint8_t value) {
  hosted::Machine& m = Current();
  m.EnterToWrite(port, value);
  m.PortOut(port, value);
}
void BusPause() { Quick(); }

void Cli() { Quick().interruptFlag = false; }

// Enabling interrupts takes the requests the host's time has raised since
// the program last looked, as a PC takes a pending request at STI.
void Sti() {
  hosted::Machine& m = Current();
  m.interruptFlag = true;
  m.Enter();
}

uint16_t PushFlags() { return Quick().interruptFlag ? kInterruptFlag : 0; }

void PopFlags(uint16_t flags) {
  hosted::Machine& m = Quick();
  m.interruptFlag = (flags & kInterruptFlag) != 0;
  m.DeliverInterrupts();
}

void Idle() { M().Idle(); }
void IdleUntil(TimerMoment until) { M().IdleUntil(until); }

uint8_t Peek8(Far at) {
  hosted::Machine& m = Quick();
  uint32_t n = 1;
  return *AtForRead(m, at, n);
}

uint32_t Peek32(Far at) {
  hosted::Machine& m = Quick();
  uint32_t n = 4;
  const uint8_t* p = AtForRead(m, at, n);
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

void Poke8(Far at, uint8_t value) {
  hosted::Machine& m = Quick();
  uint32_t n = 1;
  *AtForWrite(m, at, n) = value;
}

void FarCopy(Far to, Far from, uint16_t count) {
  hosted::Machine& m = Quick();
  uint32_t n = count;
  const uint8_t* src = AtForRead(m, from, n);
  uint8_t* dst = AtForWrite(m, to, n);
  std::memmove(dst, src, n);
}

void FarFill(Far to, uint8_t value, uint16_t count) {
  hosted::Machine& m = Quick();
  uint32_t n = count;
  std::memset(AtForWrite(m, to, n), value, n);
}

void FarRead(void* to, Far from, uint16_t count) {
  hosted::Machine& m = Quick();
  uint32_t n = count;
  std::memcpy(to, AtForRead(m, from, n), n);
}

void FarWrite(Far to, const void* from, uint16_t count) {
  hosted::Machine& m = Quick();
  uint32_t n = count;
  std::memcpy(AtForWrite(m, to, n), from, n);
}

Far ProgramBlock(Block block) { return M().dos.Block(int(block)); }

Regs Int10(Regs in) {
  hosted::Machine& m = M();
  return m.vga.Int10(in, m.memory);
}

Regs Int33(Regs in) {
  hosted::Machine& m = M();
  return m.mouse.Int33(in, m.vga.mode, m.Now());
}

Far DosGetVector(uint8_t vector) { return M().dos.GetVector(vector); }
void DosSetVector(uint8_t vector, Far to) { M().dos.SetVector(vector, to); }
Far HandlerAddress(Handler handler) { return M().dos.HandlerAddress(handler); }

uint16_t DosAllocate(uint16_t paragraphs) { return M().dos.Allocate(paragraphs); }
void DosFree(uint16_t segment) { M().dos.Free(segment); }

uint16_t DosOpen(const char* name, OpenMode mode, uint16_t& handle) { return M().dos.Open(name, mode, handle); }
uint16_t DosCreate(const char* name, uint16_t& handle) { return M().dos.Create(name, handle); }
uint16_t DosCreateNew(const char* name, uint16_t& handle) { return M().dos.CreateNew(name, handle); }
uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  return M().dos.Read(handle, buffer, count, done);
}
uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
  return M().dos.Write(handle, buffer, count, done);
}
uint16_t DosClose(uint16_t handle) { return M().dos.Close(handle); }
uint16_t DosRename(const char* from, const char* to) { return M().dos.Rename(from, to); }
uint16_t DosDelete(const char* name) { return M().dos.Delete(name); }
bool DosIsConsoleInput(uint16_t handle) { return M().dos.IsConsoleInput(handle); }

const char* CommandTail() { return M().dos.CommandTail(); }
bool ParameterIsPath(const char* parameter) { return hosted::Dos::IsPathParameter(parameter); }

void DosExit(uint8_t code) { M().Exit(code); }

}  // namespace pc
