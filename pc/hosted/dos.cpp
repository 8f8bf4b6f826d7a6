#include "pc/hosted/dos.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include "pc/hosted/bios.h"
#include "host/sync_directory.h"

namespace hosted {

namespace {
constexpr uint16_t Code(Dos::Error e) { return uint16_t(e); }
constexpr uint16_t kParagraph = 16;
constexpr int kClosed = -1;
constexpr int kNullDevice = -2;
constexpr size_t kTailMax = 126;  // the PSP holds a length byte, 126 characters and CR
constexpr uint8_t kCr = 0x0D;
constexpr uint16_t kStdErr = 2;

uint16_t Paragraphs(uint32_t bytes) { return uint16_t((bytes + kParagraph - 1) / kParagraph); }

// The entry of dir whose name equals want without regard to case; want itself
// when there is none.
std::string MatchEntry(const std::string& dir, const std::string& want) {
  struct stat st;
  std::string exact = dir.empty() ? want : dir + "/" + want;
  if (lstat(exact.c_str(), &st) == 0) return want;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return want;
  std::string found = want;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, want.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}
}  // namespace

Dos::~Dos() {
  for (const Made& m : made_) close(m.fd);
}

Dos::Dos(Memory& memory) : memory_(memory) {
  fds_.fill(kClosed);
  readLeft_.fill(UINT32_MAX);
  fds_[pc::kStdIn] = STDIN_FILENO;
  fds_[pc::kStdOut] = STDOUT_FILENO;
  fds_[2] = STDERR_FILENO;
  fds_[3] = kNullDevice;
  fds_[4] = kNullDevice;
  for (int v = 0; v < 256; ++v) SetVector(uint8_t(v), {Bios::kRomSegment, uint16_t(Bios::Rom::Iret)});
  SetCommandTail("");
}

// ---- vectors -----------------------------------------------------------------

pc::Far Dos::GetVector(uint8_t vector) const {
  const uint8_t* p = memory_.bytes + 4u * vector;
  return pc::Far{uint16_t(p[2] | p[3] << 8), uint16_t(p[0] | p[1] << 8)};
}

void Dos::SetVector(uint8_t vector, pc::Far to) {
  uint8_t* p = memory_.bytes + 4u * vector;
  p[0] = uint8_t(to.offset);
  p[1] = uint8_t(to.offset >> 8);
  p[2] = uint8_t(to.segment);
  p[3] = uint8_t(to.segment >> 8);
}

pc::Far Dos::HandlerAddress(pc::Handler handler) {
  size_t i = 0;
  while (i < handlers_.size() && handlers_[i] != handler) ++i;
  if (i == handlers_.size()) handlers_.push_back(handler);
  return pc::Far{kCodeSegment, uint16_t(i * kHandlerStride)};
}

pc::Handler Dos::HandlerAt(pc::Far at) const {
  if (at.segment != kCodeSegment || at.offset % kHandlerStride) return nullptr;
  size_t i = at.offset / kHandlerStride;
  return i < handlers_.size() ? handlers_[i] : nullptr;
}

// ---- memory ------------------------------------------------------------------

void Dos::LoadImage(const ImageBlock* blocks, int count) {
  blocks_.clear();
  uint16_t segment = kImageSegment;
  for (int i = 0; i < count; ++i) {
    blocks_.push_back(pc::Far{segment, 0});
    std::memcpy(memory_.bytes + (uint32_t(segment) << 4), blocks[i].data, blocks[i].size);
    segment = uint16_t(segment + Paragraphs(blocks[i].size));
  }
  freeFirst_ = segment;
}

pc::Far Dos::Block(int index) const {
  if (index < 0 || size_t(index) >= blocks_.size()) return pc::Far{0, 0};
  return blocks_[size_t(index)];
}

uint16_t Dos::Allocate(uint16_t paragraphs) {
  if (paragraphs == 0) return 0;
  uint32_t candidate = freeFirst_;
  for (const auto& [segment, size] : allocated_) {
    if (candidate + paragraphs <= segment) break;
    candidate = std::max<uint32_t>(candidate, uint32_t(segment) + size);
  }
  if (candidate + paragraphs > kMemoryTop) return 0;
  allocated_[uint16_t(candidate)] = paragraphs;
  return uint16_t(candidate);
}

void Dos::Free(uint16_t segment) { allocated_.erase(segment); }

uint16_t Dos::FreeParagraphs() const {
  uint32_t best = 0, candidate = freeFirst_;
  for (const auto& [segment, size] : allocated_) {
    if (segment > candidate) best = std::max<uint32_t>(best, segment - candidate);
    candidate = std::max<uint32_t>(candidate, uint32_t(segment) + size);
  }
  if (kMemoryTop > candidate) best = std::max<uint32_t>(best, kMemoryTop - candidate);
  return uint16_t(best);
}

// ---- files -------------------------------------------------------------------

uint16_t Dos::ErrorOf(int hostErrno) {
  switch (hostErrno) {
    case 0: return Code(Error::None);
    case ENOENT: return Code(Error::FileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return Code(Error::PathNotFound);
    case EMFILE:
    case ENFILE: return Code(Error::TooManyOpenFiles);
    case EBADF: return Code(Error::InvalidHandle);
    case EXDEV: return Code(Error::NotSameDevice);
    default: return Code(Error::AccessDenied);  // EACCES, EPERM, EISDIR, EROFS, EEXIST, EIO ...
  }
}

std::string Dos::HostPath(const char* name) {
  std::string n = name;
  if (n.size() >= 2 && n[1] == ':' && std::isalpha(static_cast<unsigned char>(n[0]))) n.erase(0, 2);
  for (char& c : n)
    if (c == '\\') c = '/';
  std::string out;
  size_t pos = 0;
  if (!n.empty() && n[0] == '/') {
    out = "/";
    pos = 1;
  }
  while (pos <= n.size()) {
    size_t slash = n.find('/', pos);
    if (slash == std::string::npos) slash = n.size();
    std::string part = n.substr(pos, slash - pos);
    if (!part.empty()) {
      if (part != "." && part != "..") part = MatchEntry(out, part);
      if (!out.empty() && out.back() != '/') out += '/';
      out += part;
    }
    pos = slash + 1;
  }
  return out;
}

namespace {
// ENOENT is "file not found" only when the folder is there.
uint16_t MissingError(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return Code(Dos::Error::FileNotFound);
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Code(Dos::Error::PathNotFound);
  return Code(Dos::Error::FileNotFound);
}
}  // namespace

namespace {
// The key of a host path: absolute, without case, as DOS names match.
std::string KeyOf(const std::string& path) {
  std::string key = path;
  if (key.empty() || key[0] != '/') {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) != nullptr) key = std::string(here) + "/" + key;
  }
  for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// Whether the entry st was read from is the file of device dev and inode ino.
bool SameFile(const struct stat& st, dev_t dev, ino_t ino) { return st.st_dev == dev && st.st_ino == ino; }
}  // namespace

void Dos::Remember(const std::string& path, int fd) {
  auto at = MadeAt(path);
  if (at != made_.end()) Forget(at);
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own >= 0) made_.push_back(Made{KeyOf(path), own, st.st_dev, st.st_ino});
}

void Dos::Forget(std::vector<Made>::iterator made) {
  close(made->fd);
  made_.erase(made);
}

std::vector<Dos::Made>::iterator Dos::MadeAt(const std::string& path) {
  const std::string key = KeyOf(path);
  return std::find_if(made_.begin(), made_.end(), [&](const Made& m) { return m.key == key; });
}

uint16_t Dos::Fault(uint16_t code, const std::string& why) {
  if (writeFault_.empty()) writeFault_ = why;
  return code;
}

uint16_t Dos::HostFault(uint16_t code, int hostErrno) { return Fault(code, strerror(hostErrno)); }

uint16_t Dos::TakeHandle(int fd, uint16_t& handle) {
  for (uint16_t h = kFirstFileHandle; h < kHandles; ++h) {
    if (fds_[h] == kClosed) {
      fds_[h] = fd;
      written_[h] = false;
      readLeft_[h] = UINT32_MAX;
      handle = h;
      return 0;
    }
  }
  close(fd);
  return Code(Error::TooManyOpenFiles);
}

uint16_t Dos::Open(const char* name, pc::OpenMode mode, uint16_t& handle) {
  if (!name || !*name) return Code(Error::FileNotFound);
  int flags = mode == pc::OpenMode::Read ? O_RDONLY : mode == pc::OpenMode::Write ? O_WRONLY : O_RDWR;
  std::string path = HostPath(name);
  // Opening a FIFO to read waits for a writer: open without waiting, and let
  // the reads wait the way every read of a pipe does.
  int fd = open(path.c_str(), flags | O_CLOEXEC | (mode == pc::OpenMode::Read ? O_NONBLOCK : 0));
  if (fd < 0) {
    const int e = errno;
    const uint16_t code = e == ENOENT ? MissingError(path) : ErrorOf(e);
    return mode == pc::OpenMode::Read ? code : HostFault(code, e);
  }
  const bool limited = mode == pc::OpenMode::Read && regularFilesOnlyUpTo != kAnyFile;
  struct stat st;
  if (limited && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return Code(Error::AccessDenied);
  }
  if (mode == pc::OpenMode::Read) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  uint16_t error = TakeHandle(fd, handle);
  if (error == 0 && limited) readLeft_[handle] = regularFilesOnlyUpTo;
  return error;
}

uint16_t Dos::Create(const char* name, uint16_t& handle) {
  if (!name || !*name) return Code(Error::PathNotFound);
  std::string path = HostPath(name);
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return Fault(Code(Error::AccessDenied), std::string(name) + " is a directory");
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int e = errno;
    return HostFault(e == ENOENT ? Code(Error::PathNotFound) : ErrorOf(e), e);
  }
  Remember(path, fd);
  return TakeHandle(fd, handle);
}

uint16_t Dos::CreateNew(const char* name, uint16_t& handle) {
  if (!name || !*name) return Code(Error::PathNotFound);
  std::string path = HostPath(name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int e = errno;
    struct stat st;
    if (e == EEXIST) {
      const bool folder = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      return Fault(Code(Error::FileExists), std::string(name) + (folder ? " is a directory" : " exists"));
    }
    return HostFault(e == ENOENT ? Code(Error::PathNotFound) : ErrorOf(e), e);
  }
  Remember(path, fd);
  return TakeHandle(fd, handle);
}

int Dos::HostDescriptor(uint16_t handle) const { return handle < kHandles ? fds_[handle] : kClosed; }

// A regular file is read and written at once; anything else (a pipe, a FIFO,
// a terminal, a socket) may keep the call waiting for as long as its other
// end likes, so the wait goes through hostWait, which keeps the machine's
// front ends served and gives up when the program is to end.
bool Dos::Ready(int fd, short events) {
  struct stat st;
  if (!hostWait || (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))) return true;
  // A terminal the terminal front end holds gives what was typed at once.
  termios t;
  if (events == POLLIN && tcgetattr(fd, &t) == 0 && !(t.c_lflag & ICANON) && t.c_cc[VMIN] == 0) return true;
  return hostWait(fd, events);
}

uint16_t Dos::Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  int fd = HostDescriptor(handle);
  if (fd == kClosed) return Code(Error::InvalidHandle);
  if (fd == kNullDevice) return 0;
  FlushConsole();  // what was printed is out before the program waits for input
  if (count > readLeft_[handle]) count = uint16_t(readLeft_[handle]);  // its end comes there
  if (count > 0 && !Ready(fd, POLLIN)) return Code(Error::ReadFault);
  for (;;) {
    ssize_t n = read(fd, buffer, count);
    if (n >= 0) {
      done = uint16_t(n);
      if (readLeft_[handle] != UINT32_MAX) readLeft_[handle] -= done;
      return 0;
    }
    if (errno != EINTR) return ErrorOf(errno);
  }
}

uint16_t Dos::Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  int fd = HostDescriptor(handle);
  if (fd == kClosed) return Code(Error::InvalidHandle);
  if (fd == kNullDevice) {
    done = count;
    return 0;
  }
  if (count == 0) {  // DOS: a write of nothing cuts the file at its position
    if (handle == consoleHandle_) FlushConsole();
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      off_t at = lseek(fd, 0, SEEK_CUR);
      if (at >= 0 && ftruncate(fd, at) != 0) return ErrorOf(errno);
    }
    return 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  if ((handle == pc::kStdOut || handle == kStdErr) && consoleWorks_[handle]) {
    uint16_t error = consoleError_;
    consoleError_ = 0;
    if (consoleCount_ > 0 && (handle != consoleHandle_ || consoleCount_ + count > kConsoleBuffer)) {
      error = FlushConsole();
    }
    if (error != 0) return error;
    if (count > kConsoleBuffer) return WriteOut(handle, p, count, done);
    std::memcpy(console_.data() + consoleCount_, p, count);
    consoleCount_ += count;
    consoleHandle_ = handle;
    done = count;
    return error;
  }
  // A console handle writes through until a write of it went out whole, so
  // an output that takes nothing says so to the write that meets it.
  uint16_t error = WriteOut(handle, p, count, done);
  if (handle == pc::kStdOut || handle == kStdErr) consoleWorks_[handle] = error == 0 && done == count;
  return error;
}

uint16_t Dos::FlushConsole() {
  uint16_t error = 0;
  // Taken out first: a wait inside the write may end the program, whose end
  // flushes again and must find only what is still held.
  while (consoleCount_ > 0) {
    uint16_t done = 0;
    uint16_t n = uint16_t(consoleCount_);
    uint8_t held[kConsoleBuffer];
    std::memcpy(held, console_.data(), n);
    consoleCount_ = 0;
    error = WriteOut(consoleHandle_, held, n, done);
    if (error != 0 || done < n) {
      // A closed or full output: the rest is dropped, the next console
      // write reports the error and the handle writes through again.
      consoleWorks_[consoleHandle_] = false;
      consoleError_ = error;
      break;
    }
  }
  consoleCount_ = 0;
  return error;
}

uint16_t Dos::WriteOut(uint16_t handle, const uint8_t* p, uint16_t count, uint16_t& done) {
  int fd = HostDescriptor(handle);
  if (fd == kClosed) return Code(Error::InvalidHandle);
  if (fd == kNullDevice) {
    done = count;
    return 0;
  }
  while (done < count) {
    if (!Ready(fd, POLLOUT)) return Code(Error::WriteFault);
    // Once a pipe has room, a write of up to PIPE_BUF bytes goes in whole
    // without waiting again.
    ssize_t n = write(fd, p + done, std::min<size_t>(count - done, PIPE_BUF));
    if (n < 0) {
      const int e = errno;
      if (e == EINTR) continue;
      return handle >= kFirstFileHandle ? HostFault(ErrorOf(e), e) : ErrorOf(e);
    }
    if (n == 0) break;  // a full disk: DOS reports fewer bytes written, no error
    done = uint16_t(done + n);
    written_[handle] = true;
  }
  return 0;
}

uint16_t Dos::Close(uint16_t handle) {
  int fd = HostDescriptor(handle);
  if (fd == kClosed) return Code(Error::InvalidHandle);
  if (handle == consoleHandle_) FlushConsole();
  fds_[handle] = kClosed;
  // The host's own standard streams stay open for the host's use.
  if (fd <= STDERR_FILENO) return 0;
  struct stat st;
  const bool written = written_[handle];
  const bool synced = !written || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fsync(fd) == 0;
  const int syncError = errno;
  if (close(fd) != 0 && errno != EINTR) {
    const int e = errno;
    return written ? HostFault(ErrorOf(e), e) : ErrorOf(e);
  }
  return synced ? 0 : HostFault(Code(Error::WriteFault), syncError);
}

uint16_t Dos::Rename(const char* from, const char* to) {
  std::string a = HostPath(from), b = HostPath(to);
  struct stat st;
  if (lstat(a.c_str(), &st) != 0) {
    const int e = errno;
    return HostFault(e == ENOENT ? MissingError(a) : ErrorOf(e), e);
  }
  const std::string replaced = std::string(from) + " no longer holds the file written";
  // A file created here moves only while its name holds it: what another
  // program put there since (a link, through a name that differs in case
  // too) is not taken for it.
  auto made = MadeAt(a);
  if (made != made_.end() && !SameFile(st, made->dev, made->ino)) return Fault(Code(Error::AccessDenied), replaced);
  const bool fromDir = S_ISDIR(st.st_mode);
  // Only a plain file, or a link itself (never what it leads to), is
  // replaced; a directory, FIFO, device or socket under the new name stays,
  // as an existing name does on DOS.
  if (lstat(b.c_str(), &st) == 0 && (fromDir || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))) {
    const std::string why = fromDir               ? std::string(from) + " is a directory"
                            : S_ISDIR(st.st_mode) ? std::string(to) + " is a directory"
                                                  : std::string(to) + " is not a regular file";
    return Fault(Code(Error::AccessDenied), why);
  }
  if (rename(a.c_str(), b.c_str()) != 0) {
    const int e = errno;
    return HostFault(e == ENOENT ? Code(Error::PathNotFound) : ErrorOf(e), e);
  }
  host::SyncDirectoryOf(b);
  if (made != made_.end()) {
    // Swapped in between the look and the rename: what took the new name is
    // not the file written, and the rename does not count as done.
    const bool moved = lstat(b.c_str(), &st) == 0 && SameFile(st, made->dev, made->ino);
    Forget(made);
    if (!moved) return Fault(Code(Error::AccessDenied), replaced);
  }
  return 0;
}

uint16_t Dos::Delete(const char* name) {
  std::string path = HostPath(name);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? MissingError(path) : ErrorOf(errno);
  if (S_ISDIR(st.st_mode)) return Code(Error::AccessDenied);
  if (unlink(path.c_str()) != 0) return ErrorOf(errno);
  auto made = MadeAt(path);
  if (made != made_.end()) Forget(made);
  return 0;
}

bool Dos::IsConsoleInput(uint16_t handle) const {
  int fd = HostDescriptor(handle);
  return fd >= 0 && isatty(fd);
}

bool Dos::IsPathParameter(const char* parameter) {
  if (parameter[0] != '/') return false;
  if (std::strchr(parameter + 1, '/') != nullptr) return true;
  struct stat st;
  return stat(HostPath(parameter).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void Dos::SetCommandTail(const std::string& tail) {
  tail_ = tail.substr(0, kTailMax);
  uint8_t* psp = memory_.bytes + (uint32_t(kPspSegment) << 4) + kCommandTail;
  psp[0] = uint8_t(tail_.size());
  std::memcpy(psp + 1, tail_.data(), tail_.size());
  psp[1 + tail_.size()] = kCr;
}

}  // namespace hosted
