/*
 * Sorts an output name by what stands there, then replaces a plain file by renaming a finished
 * temporary file over it, or writes a device or FIFO directly. TargetOf makes that choice for
 * OutputCheck, OutputTemp and OutputWrite, so they refuse the same names with the same message.
 * For a plain file OutputWrite fills the file that an OutputTemp created and then calls Commit;
 * another writer fills Path() itself before committing. InputRead is separate and reads a file or
 * standard input up to a limit. Failures return false with a text, often built from errno, so
 * errno must survive any cleanup in between.
 */
#include "host/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include "host/sync_directory.h"

namespace host {

namespace {

// One write may take only part of the bytes, so the loop goes on from where it stopped. Empty
// input succeeds without a call.
bool WriteAll(int fd, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The rights a file created the ordinary way would get.
mode_t NewFileMode() {
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives 0666 &
  // ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// What stands at an output's name, and so how it is written.
enum class Standing { Nothing, File, Stream, Refused };
struct Target {
  Standing standing = Standing::Refused;
  std::string place;  // the plain file to replace (Nothing, File)
  struct stat st {};  // of that file (File)
  std::string error;  // why not (Refused)
};

// The result starts as Refused, so a path that returns early only has to fill in the error.
Target TargetOf(const std::string& path) {
  Target t;
  struct stat own;
  // lstat looks at the name itself, so a link that leads nowhere is not taken for a free name. A
  // missing folder also gives ENOENT and passes as Nothing; creating the temporary file then
  // reports it.
  if (lstat(path.c_str(), &own) != 0) {
    if (errno != ENOENT) {
      t.error = "cannot write " + Quoted(path) + ": " + strerror(errno);
      return t;
    }
    t.standing = Standing::Nothing;  // made beside, where its folder is
    t.place = path;
    return t;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    t.error = errno == ENOENT ? Quoted(path) + " is a link that leads to nothing"
                              : "cannot write " + Quoted(path) + ": " + strerror(errno);
    return t;
  }
  if (S_ISREG(st.st_mode)) {
    t.standing = Standing::File;
    t.st = st;
    t.place = path;
    if (S_ISLNK(own.st_mode)) {
      // The file the link leads to is replaced; the link stays.
      char* real = realpath(path.c_str(), nullptr);
      if (real == nullptr) {
        t.standing = Standing::Refused;
        t.error = "cannot follow the link " + Quoted(path) + ": " + strerror(errno);
        return t;
      }
      t.place = real;
      free(real);
    }
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) {
    t.standing = Standing::Stream;
  } else if (S_ISDIR(st.st_mode)) {
    t.error = Quoted(path) + " is a folder, not a file to write";
  } else {
    t.error = Quoted(path) + " is a socket, not a file to write";
  }
  return t;
}

// The stream at path opened for writing: never as the controlling terminal.
int StreamOpen(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) error = "cannot write " + Quoted(path) + ": " + strerror(errno);
  return fd;
}

// Must be called with errno still as the failed write left it. That error wins over one from
// close, and a failing close turns an otherwise good write into a failure.
bool StreamClose(int fd, const std::string& path, bool written, std::string& error) {
  const int e = errno;
  if (close(fd) != 0 && written) {
    error = "cannot write " + Quoted(path) + ": " + strerror(errno);
    return false;
  }
  if (!written) error = "cannot write " + Quoted(path) + ": " + strerror(e);
  return written;
}

std::string TemporaryFolder() {
  const char* tmp = getenv("TMPDIR");
  return tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp";
}

}  // namespace

bool OutputCheck(const std::string& path, std::string& error) {
  if (path == "-") return true;
  const Target t = TargetOf(path);
  if (t.standing != Standing::Refused) return true;
  error = t.error;
  return false;
}

OutputTemp::OutputTemp(const std::string& target) : target_(target) {
  const Target t = TargetOf(target);
  if (t.standing == Standing::Refused) {
    error_ = t.error;
    return;
  }
  stream_ = t.standing == Standing::Stream;
  place_ = t.place;
  // A file beside the target is on the same file system, which rename needs. mkstemp replaces the
  // six X's in pattern, so pattern then holds the real name.
  std::string pattern = (stream_ ? TemporaryFolder() + "/vorrel-output" : place_) + ".XXXXXX";
  const int fd = mkstemp(pattern.data());  // O_EXCL: never an existing file
  if (fd < 0) {
    error_ = stream_ ? "cannot create a temporary file in " + Quoted(TemporaryFolder()) + ": " + strerror(errno)
                     : "cannot create a file beside " + Quoted(place_) + ": " + strerror(errno);
    return;
  }
  if (t.standing == Standing::File) {
    // The new file takes the old one's rights and, where allowed, its owner.
    fchmod(fd, t.st.st_mode & 07777);
    if (fchown(fd, t.st.st_uid, t.st.st_gid) != 0) {
      // Only the owner's group or root may give a file away; it stays ours.
    }
  } else {
    // mkstemp creates the file with rights for its owner only, so a new output has to be given the
    // ordinary ones.
    fchmod(fd, NewFileMode());
  }
  close(fd);
  // Set last, so an empty Path() means that construction failed and error_ says why.
  temp_ = pattern;
}

OutputTemp::~OutputTemp() {
  // A stream commit leaves committed_ false, so its temporary file is removed here even after
  // success.
  if (!temp_.empty() && !committed_) unlink(temp_.c_str());
}

bool OutputTemp::Commit(std::string& error) {
  if (temp_.empty()) {
    error = error_;
    return false;
  }
  if (stream_) {
    // The temporary file's bytes go into the stream; the file goes.
    const int from = open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
      error = "cannot read " + Quoted(temp_) + ": " + strerror(errno);
      return false;
    }
    const int to = StreamOpen(target_, error);
    bool written = to >= 0;
    char buffer[65536];
    while (written) {
      const ssize_t n = read(from, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Reading 0 bytes is the end of the file and counts as success; a negative result is a
        // read error.
        written = n == 0;
        break;
      }
      written = WriteAll(to, buffer, size_t(n));
    }
    // close may change errno, which StreamClose still needs for its message.
    const int e = errno;
    close(from);
    errno = e;
    if (to < 0) return false;
    return StreamClose(to, target_, written, error);
  }
  // The rename swaps the file in one step. If it fails, the old file stays and the destructor
  // removes the temporary one.
  if (rename(temp_.c_str(), place_.c_str()) != 0) {
    error = "cannot write " + Quoted(target_) + ": " + strerror(errno);
    return false;
  }
  committed_ = true;
  host::SyncDirectoryOf(place_);
  return true;
}

bool OutputWrite(const std::string& path, const std::string& bytes, std::string& error) {
  if (path == "-") {
    if (!WriteAll(STDOUT_FILENO, bytes.data(), bytes.size())) {
      error = std::string("cannot write to standard output: ") + strerror(errno);
      return false;
    }
    return true;
  }
  const Target t = TargetOf(path);
  if (t.standing == Standing::Refused) {
    error = t.error;
    return false;
  }
  if (t.standing == Standing::Stream) {
    const int fd = StreamOpen(path, error);
    if (fd < 0) return false;
    return StreamClose(fd, path, WriteAll(fd, bytes.data(), bytes.size()), error);
  }
  OutputTemp temp(path);
  if (temp.Path().empty()) {
    error = temp.Error();
    return false;
  }
  const int fd = open(temp.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write " + Quoted(path) + ": " + strerror(errno);
    return false;
  }
  // The bytes are synced before Commit renames the file, so that a crash does not leave the name
  // on content that never reached the disk.
  const bool written = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  if (!StreamClose(fd, path, written, error)) return false;
  return temp.Commit(error);
}

bool InputRead(const std::string& path, size_t limit, std::string& bytes, std::string& error, InputFault& fault) {
  // Set first, so the open and read failures below carry it without setting it themselves.
  fault = InputFault::Unreadable;
  // Standard input is duplicated so that closing fd leaves the process's own descriptor open.
  const int fd = path == "-" ? dup(STDIN_FILENO) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + Quoted(path) + ": " + strerror(errno);
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + Quoted(path) + ": " + strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    // Tested before appending, so bytes never grows past limit, and a file of exactly limit bytes
    // is accepted. With a limit of 100000, reads of 65536 and 40000 make 105536 and are refused.
    if (bytes.size() + size_t(n) > limit) {
      error = Quoted(path) + " is larger than " + std::to_string(limit) + " bytes";
      fault = InputFault::TooLarge;
      close(fd);
      return false;
    }
    bytes.append(buffer, size_t(n));
  }
  close(fd);
  fault = InputFault::None;
  return true;
}

bool InputRead(const std::string& path, size_t limit, std::string& bytes, std::string& error) {
  InputFault ignored;
  return InputRead(path, limit, bytes, error, ignored);
}

}  // namespace host
