/*
 * Keeps the unit's settings in a small image file: the key bounce in byte 0, then one key number
 * per button. Loading fills the settings only after the whole image has been read and its size
 * checked. Saving writes a temporary file beside the target and renames it into place, so a failed
 * write leaves the old image as it was.
 */
#include "unit/eeprom.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
#include "host/sync_directory.h"

namespace unit {

namespace {

std::string Reason(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + strerror(err);
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    // A signal that interrupts the call before any byte is written is no failure; a short write
    // continues with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the caller's message.
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

EepromLoadResult EepromLoad(const std::string& path, UnitSettings& settings, std::string& error) {
  error.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file has its own result and leaves error empty.
    if (errno == ENOENT) return EepromLoadResult::Absent;
    error = Reason("cannot open", path, errno);
    return EepromLoadResult::Unreadable;
  }
  // One byte more than an image, so that a file that is too long shows up as a wrong size.
  uint8_t image[EepromSize + 1];
  size_t got = 0;
  for (;;) {
    ssize_t n = read(fd, image + got, sizeof image - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Reason("cannot read", path, errno);
      close(fd);
      return EepromLoadResult::Unreadable;
    }
    if (n == 0 || got + static_cast<size_t>(n) == sizeof image) {
      got += static_cast<size_t>(n);
      break;
    }
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != EepromSize) {
    error = path + ": not an EEPROM image (" + std::to_string(EepromSize) + " bytes expected)";
    return EepromLoadResult::Unreadable;
  }
  settings.keyBounce = image[0];
  for (int i = 0; i < ButtonCount; ++i) settings.keys[i] = image[1 + i];
  return EepromLoadResult::Loaded;
}

bool EepromSave(const std::string& path, const UnitSettings& settings, std::string& error) {
  error.clear();
  uint8_t image[EepromSize];
  image[0] = settings.keyBounce;
  for (int i = 0; i < ButtonCount; ++i) image[1 + i] = settings.keys[i];

  // A stale image, or a link planted in its place, goes by name; the new one
  // is created exclusively, so it is never written through a link.
  const std::string temp = path + ".new";
  unlink(temp.c_str());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = Reason("cannot create", temp, errno);
    return false;
  }
  bool ok = WriteAll(fd, image, sizeof image);
  if (!ok) error = Reason("cannot write", temp, errno);
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (ok && fsync(fd) != 0) {
    error = Reason("cannot flush", temp, errno);
    ok = false;
  }
  // The descriptor is closed even after a failure, but the first error's message is kept.
  if (close(fd) != 0 && ok) {
    error = Reason("cannot close", temp, errno);
    ok = false;
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    error = Reason("cannot replace", path, errno);
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  host::SyncDirectoryOf(path);
  return true;
}

}  // namespace unit
