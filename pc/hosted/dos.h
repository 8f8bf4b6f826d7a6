// The hosted PC's DOS: interrupt vectors, memory in paragraphs, the program
// image, files and standard input/output over POSIX, the command tail.
//
// Modelled: the vector table at 0000:0000 (functions 0x25/0x35); the far
// addresses of the program's own handlers; memory blocks (0x48/0x49) from
// the conventional memory above the program image up to segment 0xA000;
// file handles (0x3C..0x41, 0x56, 0x5B) with DOS error codes, names taken
// case-insensitively in their directory, "\" as a separator, a drive letter
// ignored; handles 0..4 are the standard devices; at most 20 handles;
// a write of 0 bytes truncates at the file position; the PSP's command tail.
// Unlike DOS, a rename onto an existing file replaces it, in one atomic step
// of the host (rename(2)), so a file is replaced without a moment when its
// name is free; only a regular file or a link (the link itself) is replaced,
// and a directory, FIFO, device or socket under the new name stays (error 5).
// Another program may change the folder meanwhile: a file this DOS created
// is renamed only while its name still holds that very file (the same
// device and inode), and the rename fails (error 5) when the name holds
// something else, before the rename or, if it came in between, after it.
// As DOS writes a file's buffers out when it is closed, a close here puts a
// written file on the disk (fsync(2)) and a rename puts the directory's new
// entry there, so a file replaced by a save survives a power cut as well as
// a kill.
// Left out: memory control blocks, sharing modes, FCBs, devices by name.
// Facts: the DOS programmer's reference of interrupt 0x21 and its error codes.
#pragma once

#include <stdint.h>
#include <sys/types.h>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "pc/pc.h"
#include "pc/hosted/memory.h"
#include "pc/hosted/program_image.h"

namespace hosted {

class Dos {
 public:
  enum class Error : uint16_t {
    None = 0,
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    InsufficientMemory = 8,
    InvalidBlock = 9,
    NotSameDevice = 0x11,
    WriteFault = 0x1D,
    ReadFault = 0x1E,
    FileExists = 0x50,
  };
  // Segments of the hosted program's layout in the 1 MB.
  static constexpr uint16_t kPspSegment = 0x0800;
  static constexpr uint16_t kCodeSegment = 0x0810;   // where the program's handlers sit
  static constexpr uint16_t kImageSegment = 0x1000;  // the image's raw blocks
  static constexpr uint16_t kMemoryTop = 0xA000;     // end of conventional memory
  static constexpr uint16_t kCommandTail = 0x0080;   // offset in the PSP
  static constexpr size_t kHandles = 20;
  static constexpr uint16_t kFirstFileHandle = 5;  // 0..4: stdin, stdout, stderr, aux, prn
  static constexpr uint16_t kHandlerStride = 0x10;

  explicit Dos(Memory& memory);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Vectors.
  pc::Far GetVector(uint8_t vector) const;
  void SetVector(uint8_t vector, pc::Far to);
  pc::Far HandlerAddress(pc::Handler handler);
  pc::Handler HandlerAt(pc::Far at) const;  // nullptr: not one of the program's

  // Memory.
  void LoadImage(const ImageBlock* blocks, int count);
  pc::Far Block(int index) const;
  uint16_t Allocate(uint16_t paragraphs);
  void Free(uint16_t segment);
  uint16_t FreeParagraphs() const;  // the largest block that could be had

  // Files.
  uint16_t Open(const char* name, pc::OpenMode mode, uint16_t& handle);
  uint16_t Create(const char* name, uint16_t& handle);
  uint16_t CreateNew(const char* name, uint16_t& handle);  // never through an existing name or link
  uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);
  uint16_t Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done);
  uint16_t Close(uint16_t handle);
  uint16_t Rename(const char* from, const char* to);
  uint16_t Delete(const char* name);
  bool IsConsoleInput(uint16_t handle) const;
  // Why the first call since ClearWriteFault that failed to create, write,
  // flush or rename a file by name failed: the host's words for its error
  // ("Read-only file system", "No space left on device", "Permission
  // denied"), or this DOS's own ("VRLGUI.CFG is a directory"); empty when
  // none did. DOS codes say less (error 5 for each of these), and a program
  // sees only them; its host front end may tell a user the reason.
  const std::string& WriteFault() const { return writeFault_; }
  void ClearWriteFault() { writeFault_.clear(); }
  int HostDescriptor(uint16_t handle) const;  // -1 when closed

  // What a name opened for reading may lead to. kAnyFile: whatever the host
  // has there (a script the user names may be a FIFO, a device or a pipe's
  // end, as long as it likes). A length: only a regular file, or a link to
  // one, opens for reading, and no more of it than that many bytes is read
  // (its end comes there); a FIFO, a device, a socket or a directory does not
  // open (error 5), as a file that cannot be opened. For a program whose one
  // file is its settings file: what another program planted under that name
  // neither holds up its start nor keeps it reading without end.
  static constexpr uint32_t kAnyFile = 0;
  uint32_t regularFilesOnlyUpTo = kAnyFile;

  // The host path a DOS name leads to (existing entries matched without case).
  static std::string HostPath(const char* name);
  static uint16_t ErrorOf(int hostErrno);

  // How a read or write of a pipe, terminal or socket waits for its
  // descriptor (events: POLLIN or POLLOUT): true when it is ready, false when
  // the wait gives up (an end was asked for), and the call then fails with a
  // read or write fault. The machine sets it; unset, the call just blocks.
  std::function<bool(int fd, short events)> hostWait;

  // Console output (handles 1 and 2, whatever they lead to) collects here and
  // leaves in one host write, as a reader of DOS's own standard output sees
  // it come: the machine writes it out when the program waits (an idle that
  // would hold it past Machine::kConsoleHoldNs), reads, closes a console
  // handle or ends; a full buffer, or output for the other console handle,
  // writes out what was there first. Order is kept across both handles. A
  // handle writes through until one write of it went out whole, and again
  // after a write-out failed (the next console write reports that error).
  static constexpr size_t kConsoleBuffer = 4096;
  bool ConsolePending() const { return consoleCount_ > 0; }
  // Writes out what is held; the first error, 0 when all went out (a closed
  // or full output drops the rest, as the program's own buffer does).
  uint16_t FlushConsole();

  void SetCommandTail(const std::string& tail);
  const char* CommandTail() const { return tail_.c_str(); }
  // A parameter led by "/" that is a host path (pc::ParameterIsPath): it
  // names an existing file (not a directory) or holds a second "/".
  static bool IsPathParameter(const char* parameter);

 private:
  // A file this DOS created, by its host path without case (the folder's
  // absolute path when it was named relatively), until it is renamed or
  // deleted, with its device and inode as they were when it was made. A
  // descriptor of its own keeps the inode from being given to another file
  // meanwhile, as the host does with a freed one at once. The numbers are
  // taken when the file is made, not asked of that descriptor at the rename:
  // the web page's file system answers fstat by looking up again the name
  // the descriptor was opened under, which after the rename holds nothing
  // (or what took the name since).
  struct Made {
    std::string key;
    int fd;
    dev_t dev;
    ino_t ino;
  };
  uint16_t TakeHandle(int fd, uint16_t& handle);
  bool Ready(int fd, short events);
  void Remember(const std::string& path, int fd);
  std::vector<Made>::iterator MadeAt(const std::string& path);
  void Forget(std::vector<Made>::iterator made);
  uint16_t Fault(uint16_t code, const std::string& why);  // notes why (the first since cleared); gives code back
  uint16_t HostFault(uint16_t code, int hostErrno);
  uint16_t WriteOut(uint16_t handle, const uint8_t* p, uint16_t count, uint16_t& done);

  Memory& memory_;
  std::vector<pc::Handler> handlers_;
  std::vector<pc::Far> blocks_;
  uint16_t freeFirst_ = kImageSegment;
  std::map<uint16_t, uint16_t> allocated_;   // segment -> paragraphs
  std::array<int, kHandles> fds_;            // -1 closed; -2 a device that takes and gives nothing
  std::array<bool, kHandles> written_{};     // written since opened: the close syncs it
  std::array<uint32_t, kHandles> readLeft_;  // bytes a read may still take (regularFilesOnlyUpTo)
  std::vector<Made> made_;
  std::string writeFault_;
  std::string tail_;
  std::array<uint8_t, kConsoleBuffer> console_{};
  size_t consoleCount_ = 0;
  uint16_t consoleHandle_ = 0;          // the handle the held output is for
  std::array<bool, 3> consoleWorks_{};  // a write of handle 1 or 2 went out whole: it is held from then on
  uint16_t consoleError_ = 0;           // of the last write-out of held output, for the next console write
};

}  // namespace hosted
