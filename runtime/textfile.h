// Text files by the system's one line rule.
//
// A line ends at CR; an LF right after the CR belongs to the line end, an LF
// anywhere else is an ordinary character. The text ends at the physical end
// of the file or at the first Ctrl-Z (0x1A). Only the first 255 characters of
// a line are kept; the rest of a longer line is skipped. Written lines end in
// CR LF, the last one included, with no Ctrl-Z.
#pragma once

#include <stdint.h>
#include "runtime/str.h"

struct TextFile {
  uint16_t handle;
  bool open;
  bool ended;      // end of file, Ctrl-Z or a read error was met
  bool writing;    // made by TextCreate: the buffer holds unwritten bytes
  uint16_t error;  // first DOS error code met, 0 when none
  uint16_t fill;   // bytes in buffer
  uint16_t next;   // next unread byte in buffer
  uint8_t buffer[512];
};

// What the system hands DOS of a file's name at most: the text files here and
// the settings file's save (configurator/config.cpp) cut longer names there.
constexpr uint8_t kLongestFileName = 79;

// Opens for reading. An empty name means standard input (this cannot fail).
// Of a longer name the first kLongestFileName characters are handed to the
// file system. Result 0 or the DOS error code.
uint16_t TextOpen(TextFile& file, const Str& name);
uint16_t TextCreate(TextFile& file, const Str& name);     // truncates an existing file
uint16_t TextCreateNew(TextFile& file, const Str& name);  // fails (0x50) when the name is taken

bool TextAtEnd(TextFile& file);                       // no further line: end of text
bool TextReadLine(TextFile& file, Str& line);         // false at the end of the text
bool TextWriteLine(TextFile& file, const Str& line);  // false after an error
uint16_t TextClose(TextFile& file);                   // 0, or the first error met (read, write or close)
