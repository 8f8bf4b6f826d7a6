// The PNG captures of our SDL windows (Ctrl+F5 in each): <dir>/<stem>_NNN.png,
// the first free number from 000 on, written so that a capture never takes
// the place of a file that is there.
#pragma once

#include <limits.h>
#include <stdint.h>
#include <string>
#include <vector>

namespace hosted {

// Numbers without an end: after _999 come _1000, _1001 and on.
constexpr int kCaptureNumbersAny = INT_MAX;
// Failed writes before a capture is given up (a folder nobody can write to).
constexpr int kCaptureWriteAttempts = 1000;

struct CaptureNames {
  std::string dir;     // empty: the current directory
  std::string stem;    // the files are <stem>_NNN.png
  int numbers = 1000;  // how many there are: 1000 is _000 to _999
};

// The path of capture number n (three digits at least).
std::string CapturePath(const CaptureNames& names, int n);

// The first number from `from` on whose path names nothing, -1 when none of
// the numbers is left.
int CaptureFreeNumber(const CaptureNames& names, int from = 0);

// Writes png under the first free name, exclusively (host::PngWriteNew). A
// name that was free when looked at but cannot be made (another writer took
// it since) is passed over for the next free one. The path written, empty
// when no number is left or kCaptureWriteAttempts writes failed.
std::string CaptureWrite(const CaptureNames& names, const std::vector<uint8_t>& png);

// Tells the user on standard error where the capture went (path), or that
// it failed (path empty).
void CaptureReport(const std::string& path);

}  // namespace hosted
