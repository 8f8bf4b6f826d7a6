// Puts the directory entry of a file just renamed into place on the disk, so
// that the new name survives a power cut as well as the file's bytes (which
// the writer flushed before the rename). Header only: the Linux tools and the
// simulated unit use it as well as the hosted PC's DOS.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <string>

namespace host {

// A failure is not reported: the rename it follows has been done.
inline void SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace host
