/*
 * Names captures by number and writes each under the first number that is free.
 */
#include "sdl/window_capture.h"

#include <stdio.h>
#include <sys/stat.h>

#include "host/png.h"

namespace hosted {

std::string CapturePath(const CaptureNames& names, int n) {
  // Room for the longest number: "_2147483647.png" is 15 characters and the terminator.
  char number[16];
  snprintf(number, sizeof number, "_%03d.png", n);
  std::string name = names.stem + number;
  return names.dir.empty() ? name : names.dir + "/" + name;
}

int CaptureFreeNumber(const CaptureNames& names, int from) {
  for (int n = from < 0 ? 0 : from; n < names.numbers; n++) {
    struct stat st;
    // Any failure of stat counts as free, a missing folder too; the write then fails, and
    // CaptureWrite's limit on attempts ends the search.
    if (stat(CapturePath(names, n).c_str(), &st) != 0) return n;
  }
  return -1;
}

std::string CaptureWrite(const CaptureNames& names, const std::vector<uint8_t>& png) {
  int failed = 0;
  for (int n = CaptureFreeNumber(names); n >= 0 && failed < kCaptureWriteAttempts;
       n = CaptureFreeNumber(names, n + 1)) {
    std::string path = CapturePath(names, n);
    if (host::PngWriteNew(path, png)) return path;
    failed++;
  }
  return "";
}

void CaptureReport(const std::string& path) {
  if (path.empty()) fprintf(stderr, "Capture failed\n");
  else fprintf(stderr, "Capture written to %s\n", path.c_str());
}

}  // namespace hosted
