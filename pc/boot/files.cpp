// DOS's file functions on the disk: create, create new, open, close, read,
// write, delete, rename, and the device information of a handle. Handles
// 0, 1 and 2 are the console; files get 5 and up, as under DOS.
#include <stdint.h>

#include "pc/boot/system.h"
#include "pc/dos_functions.h"

namespace {

using Function = pc::DosFunction;

constexpr uint16_t kFirstFileHandle = 5;
constexpr uint16_t kFiles = 8;
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint16_t kDeviceConsoleIn = 0x80D3;   // a device, the console input, cooked
constexpr uint16_t kDeviceConsoleOut = 0x80D2;  // a device, the console output
constexpr uint16_t kFileOnDriveA = 0x0000;
constexpr uint16_t kNameLength = 128;

struct OpenFile {
  bool used;
  uint8_t mode;  // 0 read, 1 write, 2 both
  int entry;
  uint32_t position;
};
OpenFile files[kFiles];

// The ASCIIZ name at segment:offset of the caller, as the directory spells it.
boot::NameIs CallerName(uint16_t segment, uint16_t offset, char name[boot::kNameBytes]) {
  char path[kNameLength];
  uint16_t i = 0;
  for (; i + 1 < kNameLength; ++i) {
    path[i] = static_cast<char>(boot::Peek8(segment, static_cast<uint16_t>(offset + i)));
    if (path[i] == '\0') break;
  }
  path[i] = '\0';
  return boot::ToDirName(path, name);
}

// DOS's error for a name that is not one of the root's files: a path
// through a directory (the disk is served by its root alone) is not found,
// so a program never gets a root file of the same name instead.
uint16_t NameError(boot::NameIs is, uint16_t notAName) {
  return is == boot::NameIs::InADirectory ? boot::kErrorPathNotFound : notAName;
}

// The error of a call whose sectors the disk did not take, or the one given.
uint16_t Failure(uint16_t otherwise) { return boot::DiskFailed() ? boot::kErrorFailOnInt24 : otherwise; }

OpenFile* FileOf(uint16_t handle) {
  if (handle < kFirstFileHandle || handle >= kFirstFileHandle + kFiles) return nullptr;
  OpenFile& f = files[handle - kFirstFileHandle];
  return f.used ? &f : nullptr;
}

void OpenHandle(int entry, uint8_t mode) {
  for (uint16_t i = 0; i < kFiles; ++i) {
    if (files[i].used) continue;
    files[i] = {true, mode, entry, 0};
    boot::Succeed(static_cast<uint16_t>(kFirstFileHandle + i));
    return;
  }
  boot::Fail(boot::kErrorTooManyOpen);
}

bool HandleFree() {
  for (const OpenFile& f : files)
    if (!f.used) return true;
  return false;
}

// 3Ch and 5Bh: a new empty file; 3Ch empties an existing one, 5Bh refuses it.
void Create(bool replace) {
  char name[boot::kNameBytes];
  boot::NameIs is = CallerName(boot::CallerDs(), boot::Dx(), name);
  if (is != boot::NameIs::Plain) return boot::Fail(boot::kErrorPathNotFound);
  if (!HandleFree()) return boot::Fail(boot::kErrorTooManyOpen);
  int index = boot::FindEntry(name);
  if (index >= 0) {
    if (!replace) return boot::Fail(boot::kErrorFileExists);
    boot::DirEntry& e = boot::Entry(index);
    if (e.attributes & (kReadOnly | kDirectory)) return boot::Fail(boot::kErrorAccessDenied);
    if (!boot::EmptyEntry(index)) return boot::Fail(Failure(boot::kErrorAccessDenied));
  } else {
    index = boot::NewEntry(name);
    if (index < 0) return boot::Fail(boot::kErrorAccessDenied);  // the directory is full
    if (!boot::SaveEntry(index)) return boot::Fail(Failure(boot::kErrorAccessDenied));
  }
  OpenHandle(index, 2);
}

void Open() {
  char name[boot::kNameBytes];
  uint8_t mode = boot::Al() & 0x07;
  if (mode > 2) return boot::Fail(boot::kErrorBadFunction);
  boot::NameIs is = CallerName(boot::CallerDs(), boot::Dx(), name);
  if (is != boot::NameIs::Plain) return boot::Fail(NameError(is, boot::kErrorFileNotFound));
  int index = boot::FindEntry(name);
  if (index < 0) return boot::Fail(boot::kErrorFileNotFound);
  uint8_t attributes = boot::Entry(index).attributes;
  if ((attributes & (kDirectory | kVolumeLabel)) || (mode != 0 && (attributes & kReadOnly)))
    return boot::Fail(boot::kErrorAccessDenied);
  OpenHandle(index, mode);
}

void Close() {
  uint16_t handle = boot::Bx();
  if (handle < kFirstFileHandle) return boot::Succeed(0);
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return boot::Fail(boot::kErrorBadHandle);
  f->used = false;
  boot::Succeed(0);
}

void Read() {
  uint16_t handle = boot::Bx();
  if (handle == 0) {
    uint16_t n;
    if (!boot::ReadConsoleLine(boot::CallerDs(), boot::Dx(), boot::Cx(), n)) return boot::BreakInstead();
    return boot::Succeed(n);
  }
  OpenFile* f = FileOf(handle);
  if (f == nullptr || f->mode == 1) return boot::Fail(f == nullptr ? boot::kErrorBadHandle : boot::kErrorAccessDenied);
  uint16_t n = boot::ReadAt(boot::Entry(f->entry), f->position, boot::CallerDs(), boot::Dx(), boot::Cx());
  if (boot::DiskFailed()) return boot::Fail(boot::kErrorFailOnInt24);
  f->position += n;
  boot::Succeed(n);
}

void Write() {
  uint16_t handle = boot::Bx();
  uint16_t count = boot::Cx();
  if (handle == 1 || handle == 2) {
    for (uint16_t i = 0; i < count; ++i)
      boot::PutChar(static_cast<char>(boot::Peek8(boot::CallerDs(), static_cast<uint16_t>(boot::Dx() + i))));
    return boot::Succeed(count);
  }
  OpenFile* f = FileOf(handle);
  if (f == nullptr || f->mode == 0) return boot::Fail(f == nullptr ? boot::kErrorBadHandle : boot::kErrorAccessDenied);
  // DOS's rule: a write of no bytes makes the file end where it is written,
  // shorter or longer.
  if (count == 0) {
    if (!boot::SetSize(f->entry, f->position)) return boot::Fail(Failure(boot::kErrorAccessDenied));
    return boot::Succeed(0);
  }
  boot::DirEntry& e = boot::Entry(f->entry);
  uint16_t n = boot::WriteAt(e, f->position, boot::CallerDs(), boot::Dx(), count);
  // The data is on the disk; now the chain, then the entry that claims it.
  if (boot::DiskFailed() || !boot::SaveFat() || !boot::SaveEntry(f->entry)) return boot::Fail(boot::kErrorFailOnInt24);
  f->position += n;
  boot::Succeed(n);
}

void Seek() {
  OpenFile* f = FileOf(boot::Bx());
  if (f == nullptr) return boot::Fail(boot::kErrorBadHandle);
  int32_t by = static_cast<int32_t>(static_cast<uint32_t>(boot::Cx()) << 16 | boot::Dx());
  uint32_t base = 0;
  switch (boot::Al()) {
    case 0: break;
    case 1: base = f->position; break;
    case 2: base = boot::Entry(f->entry).size; break;
    default: return boot::Fail(boot::kErrorBadFunction);
  }
  f->position = base + static_cast<uint32_t>(by);
  boot::SetDx(static_cast<uint16_t>(f->position >> 16));
  boot::Succeed(static_cast<uint16_t>(f->position));
}

bool IsOpen(int entry) {
  for (const OpenFile& f : files)
    if (f.used && f.entry == entry) return true;
  return false;
}

void Delete() {
  char name[boot::kNameBytes];
  boot::NameIs is = CallerName(boot::CallerDs(), boot::Dx(), name);
  if (is != boot::NameIs::Plain) return boot::Fail(NameError(is, boot::kErrorFileNotFound));
  int index = boot::FindEntry(name);
  if (index < 0) return boot::Fail(boot::kErrorFileNotFound);
  boot::DirEntry& e = boot::Entry(index);
  if ((e.attributes & (kReadOnly | kDirectory | kVolumeLabel)) || IsOpen(index))
    return boot::Fail(boot::kErrorAccessDenied);
  if (!boot::DeleteEntry(index)) return boot::Fail(Failure(boot::kErrorAccessDenied));
  boot::Succeed(0);
}

// DOS's rule: the new name must not be taken.
void Rename() {
  char from[boot::kNameBytes], to[boot::kNameBytes];
  boot::NameIs is = CallerName(boot::CallerDs(), boot::Dx(), from);
  if (is != boot::NameIs::Plain) return boot::Fail(NameError(is, boot::kErrorFileNotFound));
  if (CallerName(static_cast<uint16_t>(vrl_frame.es), boot::Di(), to) != boot::NameIs::Plain)
    return boot::Fail(boot::kErrorPathNotFound);
  int index = boot::FindEntry(from);
  if (index < 0) return boot::Fail(boot::kErrorFileNotFound);
  if (boot::FindEntry(to) >= 0) return boot::Fail(boot::kErrorAccessDenied);
  boot::DirEntry& e = boot::Entry(index);
  for (uint16_t k = 0; k < boot::kNameBytes; ++k) e.name[k] = to[k];
  if (!boot::SaveEntry(index)) return boot::Fail(Failure(boot::kErrorAccessDenied));
  boot::Succeed(0);
}

// 4400h: what a handle is. Other subfunctions are not offered.
void Ioctl() {
  if (boot::Al() != 0) return boot::Fail(boot::kErrorBadFunction);
  uint16_t handle = boot::Bx();
  uint16_t info;
  if (handle == 0) info = kDeviceConsoleIn;
  else if (handle == 1 || handle == 2) info = kDeviceConsoleOut;
  else if (FileOf(handle) != nullptr) info = kFileOnDriveA;
  else return boot::Fail(boot::kErrorBadHandle);
  boot::SetDx(info);
  boot::Succeed(info);
}

}  // namespace

namespace boot {

void FileService() {
  DiskFailed();  // a failure of an earlier call is no news of this one
  switch (static_cast<Function>(Ah())) {
    case Function::Create: Create(true); break;
    case Function::CreateNew: Create(false); break;
    case Function::Open: Open(); break;
    case Function::Close: Close(); break;
    case Function::Read: Read(); break;
    case Function::Write: Write(); break;
    case Function::Seek: Seek(); break;
    case Function::Delete: Delete(); break;
    case Function::Rename: Rename(); break;
    case Function::Ioctl: Ioctl(); break;
    default: Fail(kErrorBadFunction);
  }
  // A call that the disk failed leaves the FAT and the directory in memory
  // ahead of the disk's: they are read again, so the next call starts from
  // what the disk holds.
  if (vrl_frame.carry && static_cast<uint16_t>(vrl_frame.eax) == kErrorFailOnInt24) Mount();
}

void CloseAllFiles() {
  for (OpenFile& f : files) f.used = false;
}

}  // namespace boot
