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

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The rights a file created the ordinary way would get.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputTemp::OutputTemp(const std::string& target) : target_(target) {
  std::string pattern = target + ".XXXXXX";
  const int fd = mkstemp(pattern.data());  // O_EXCL: never an existing file
  if (fd < 0) {
    error_ = "cannot create a file beside \"" + target + "\": " + strerror(errno);
    return;
  }
  fchmod(fd, NewFileMode());
  close(fd);
  temp_ = pattern;
}

OutputTemp::~OutputTemp() {
  if (!temp_.empty() && !committed_) unlink(temp_.c_str());
}

bool OutputTemp::Commit(std::string& error) {
  if (temp_.empty()) {
    error = error_;
    return false;
  }
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    error = "cannot write \"" + target_ + "\": " + strerror(errno);
    return false;
  }
  committed_ = true;
  host::SyncDirectoryOf(target_);
  return true;
}

bool OutputWrite(const std::string& path, const std::string& bytes, std::string& error) {
  if (path == "-") {
    if (!WriteAll(STDOUT_FILENO, bytes)) {
      error = std::string("cannot write to standard output: ") + strerror(errno);
      return false;
    }
    return true;
  }
  OutputTemp temp(path);
  if (temp.Path().empty()) {
    error = temp.Error();
    return false;
  }
  const int fd = open(temp.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  const bool written = fd >= 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  const int e = errno;
  if (fd >= 0 && close(fd) != 0 && written) {
    error = "cannot write \"" + path + "\": " + strerror(errno);
    return false;
  }
  if (!written) {
    error = "cannot write \"" + path + "\": " + strerror(e);
    return false;
  }
  return temp.Commit(error);
}

bool InputRead(const std::string& path, size_t limit, std::string& bytes, std::string& error) {
  const int fd = path == "-" ? dup(STDIN_FILENO) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open \"" + path + "\": " + strerror(errno);
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read \"" + path + "\": " + strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    if (bytes.size() + size_t(n) > limit) {
      error = "\"" + path + "\" is larger than " + std::to_string(limit) + " bytes";
      close(fd);
      return false;
    }
    bytes.append(buffer, size_t(n));
  }
  close(fd);
  return true;
}

}  // namespace host
