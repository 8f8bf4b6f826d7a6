// The DOS functions (int 21h, in AH) that the DOS platform calls and the
// disk's boot system answers: one list for the caller and the server.
#pragma once

#include <stdint.h>

namespace pc {

enum class DosFunction : uint8_t {
  SetVector = 0x25,
  GetVector = 0x35,
  Create = 0x3C,
  Open = 0x3D,
  Close = 0x3E,
  Read = 0x3F,
  Write = 0x40,
  Delete = 0x41,
  Seek = 0x42,
  Ioctl = 0x44,
  Allocate = 0x48,
  Free = 0x49,
  Resize = 0x4A,
  Exit = 0x4C,
  Rename = 0x56,
  CreateNew = 0x5B,
};

}  // namespace pc
