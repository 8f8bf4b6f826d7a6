// DOS services through interrupt 0x21: vectors, memory, files, the end of
// the process. Names and buffers live in the program's own segment, which DS
// and ES hold already.
#include <stdint.h>

#include "pc/dos/dos.h"
#include "pc/dos_functions.h"
#include "pc/pc.h"

namespace {

using Function = pc::DosFunction;

// Bits of the DX word DOS returns for a handle. IsConsoleInput counts only with IsDevice set: for
// a disk file the low bits hold the drive number.
enum class DeviceInfo : uint16_t {
  IsConsoleInput = 0x0001,
  IsDevice = 0x0080,
};

constexpr uint8_t kIoctlGetDeviceInfo = 0x00;

// The function goes in AH and its argument in AL: function 0x3D with al 2 gives 0x3D02.
uint16_t Ax(Function f, uint8_t al = 0) { return static_cast<uint16_t>(static_cast<uint8_t>(f) << 8 | al); }

// Keeps only the low 16 bits, so p must point into the program's segment, its stack included.
uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// The result of a call that reports through the carry flag.
uint16_t ErrorOf(bool carry, const dos::DosCall& r) { return carry ? r.ax : 0; }

}  // namespace

namespace dos {

// sbb turns the carry flag into 0 or 0xFFFF in SI before anything can change it. The fields of r
// are overwritten on an error too. EBP is saved by hand, since the compiler may use it as its
// frame pointer.
bool Int21(DosCall& r) {
  uint16_t carry;
  asm volatile(
      "pushl %%ebp\n\t"
      "int $0x21\n\t"
      "sbb %%si, %%si\n\t"
      "popl %%ebp"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+D"(r.di), "=S"(carry)
      :
      : "memory", "cc");
  return carry != 0;
}

}  // namespace dos

namespace pc {

// DOS answers in ES:BX, so ES is copied out before the pop restores the program's own.
Far DosGetVector(uint8_t vector) {
  uint16_t segment, offset;
  asm volatile(
      "pushw %%es\n\t"
      "int $0x21\n\t"
      "mov %%es, %0\n\t"
      "popw %%es"
      : "=r"(segment), "=b"(offset)
      : "a"(Ax(Function::GetVector, vector))
      : "memory");
  return {segment, offset};
}

// DOS takes the new address in DS:DX. The operands sit in registers, so none is read through DS
// while it is foreign.
void DosSetVector(uint8_t vector, Far to) {
  asm volatile(
      "pushw %%ds\n\t"
      "mov %1, %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      :
      : "a"(Ax(Function::SetVector, vector)), "r"(to.segment), "d"(to.offset)
      : "memory");
}

// Returns the block's segment, or 0 when DOS refuses.
uint16_t DosAllocate(uint16_t paragraphs) {
  dos::DosCall r = {Ax(Function::Allocate), paragraphs, 0, 0, 0};
  return dos::Int21(r) ? 0 : r.ax;
}

void DosFree(uint16_t segment) {
  uint16_t ax = Ax(Function::Free);
  asm volatile(
      "pushw %%es\n\t"
      "mov %1, %%es\n\t"
      "int $0x21\n\t"
      "popw %%es"
      : "+a"(ax)
      : "r"(segment)
      : "memory", "cc");
}

// Returns 0 or DOS's error code; on an error handle keeps its old value.
uint16_t DosOpen(const char* name, OpenMode mode, uint16_t& handle) {
  dos::DosCall r = {Ax(Function::Open, static_cast<uint8_t>(mode)), 0, 0, Offset(name), 0};
  bool carry = dos::Int21(r);
  if (!carry) handle = r.ax;
  return ErrorOf(carry, r);
}

uint16_t DosCreate(const char* name, uint16_t& handle) {
  dos::DosCall r = {Ax(Function::Create), 0, 0 /* normal attributes */, Offset(name), 0};
  bool carry = dos::Int21(r);
  if (!carry) handle = r.ax;
  return ErrorOf(carry, r);
}

uint16_t DosCreateNew(const char* name, uint16_t& handle) {
  dos::DosCall r = {Ax(Function::CreateNew), 0, 0 /* normal attributes */, Offset(name), 0};
  bool carry = dos::Int21(r);
  if (!carry) handle = r.ax;
  return ErrorOf(carry, r);
}

// At the end of the file the result is 0 and done falls short of count, down to 0.
uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  dos::DosCall r = {Ax(Function::Read), handle, count, Offset(buffer), 0};
  bool carry = dos::Int21(r);
  done = carry ? 0 : r.ax;
  return ErrorOf(carry, r);
}

// A full disk sets no carry: the result is 0 with done below count, so the caller has to compare
// the two.
uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
  dos::DosCall r = {Ax(Function::Write), handle, count, Offset(buffer), 0};
  bool carry = dos::Int21(r);
  done = carry ? 0 : r.ax;
  return ErrorOf(carry, r);
}

uint16_t DosClose(uint16_t handle) {
  dos::DosCall r = {Ax(Function::Close), handle, 0, 0, 0};
  bool carry = dos::Int21(r);
  return ErrorOf(carry, r);
}

// The new name is passed in ES:DI, so ES must hold the program's segment here.
uint16_t DosRename(const char* from, const char* to) {
  dos::DosCall r = {Ax(Function::Rename), 0, 0, Offset(from), Offset(to)};
  bool carry = dos::Int21(r);
  return ErrorOf(carry, r);
}

uint16_t DosDelete(const char* name) {
  dos::DosCall r = {Ax(Function::Delete), 0, 0, Offset(name), 0};
  bool carry = dos::Int21(r);
  return ErrorOf(carry, r);
}

bool DosIsConsoleInput(uint16_t handle) {
  dos::DosCall r = {Ax(Function::Ioctl, kIoctlGetDeviceInfo), handle, 0, 0, 0};
  if (dos::Int21(r)) return false;
  uint16_t wanted = static_cast<uint16_t>(DeviceInfo::IsDevice) | static_cast<uint16_t>(DeviceInfo::IsConsoleInput);
  // Both bits must be set: a file on drive B may give 0x0001, and 0x0001 & 0x0081 is not 0x0081.
  return (r.dx & wanted) == wanted;
}

void DosExit(uint8_t code) {
  // This comes before the exit call: DOS then frees the program's memory, and the vectors would
  // point into it.
  dos::GiveBackEndVectors();
  uint16_t ax = Ax(Function::Exit, code);
  asm volatile("int $0x21" : : "a"(ax) : "memory");
  __builtin_unreachable();
}

}  // namespace pc
