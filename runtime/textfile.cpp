// Text files by the one line rule, read and written through a 512-byte buffer.
#include "runtime/textfile.h"

#include "pc/pc.h"

namespace {
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint16_t kErrorDiskFull = 0x27;  // a write that took fewer bytes than given

void Start(TextFile& file, uint16_t handle, bool writing) {
  file.handle = handle;
  file.open = true;
  file.ended = false;
  file.writing = writing;
  file.error = 0;
  // Equal fill and next mean an empty buffer: the first Peek then reads from the file, and the
  // first Put stores at 0.
  file.fill = 0;
  file.next = 0;
}

void Name(const Str& name, char (&out)[256]) {
  uint8_t n = name.length < kLongestFileName ? name.length : kLongestFileName;
  for (uint8_t i = 0; i < n; ++i) out[i] = name.chars[i];
  out[n] = '\0';
}

// Keeps the first error; a later one, such as from the close after a failed write, does not
// replace it.
void Fail(TextFile& file, uint16_t error) {
  if (file.error == 0) file.error = error;
}

// The next byte of the text without taking it; false at the end of the text.
bool Peek(TextFile& file, uint8_t& byte) {
  if (!file.open || file.writing) return false;
  if (file.next == file.fill) {
    if (file.ended) return false;
    uint16_t done = 0;
    uint16_t error = pc::DosRead(file.handle, file.buffer, sizeof file.buffer, done);
    file.next = 0;
    // A failed read leaves the buffer empty and so ends the text like a real end of file; only
    // file.error tells the two apart.
    file.fill = error == 0 ? done : 0;
    if (error != 0) Fail(file, error);
    if (file.fill == 0) {
      file.ended = true;
      return false;
    }
  }
  byte = file.buffer[file.next];
  if (byte == kCtrlZ) {
    // Nothing at or behind the Ctrl-Z is text.
    file.ended = true;
    // With the buffer marked as used up, the next Peek stops at ended and reads nothing more from
    // the file.
    file.next = file.fill;
    return false;
  }
  return true;
}

// Goes on behind a partial write: if 512 bytes are given and 200 taken, the next DosWrite starts
// at 200 with 312. After an error the buffer is emptied all the same, so the bytes not yet written
// are dropped.
bool Flush(TextFile& file) {
  uint16_t at = 0;
  while (at < file.fill && file.error == 0) {
    uint16_t done = 0;
    uint16_t error = pc::DosWrite(file.handle, file.buffer + at, file.fill - at, done);
    if (error != 0) Fail(file, error);
    else if (done == 0) Fail(file, kErrorDiskFull);
    at = static_cast<uint16_t>(at + done);
  }
  file.fill = 0;
  return file.error == 0;
}

bool Put(TextFile& file, uint8_t byte) {
  // The buffer is written out only when a further byte finds it full, so up to 512 bytes can wait
  // for TextClose.
  if (file.fill == sizeof file.buffer && !Flush(file)) return false;
  file.buffer[file.fill++] = byte;
  return true;
}
}  // namespace

uint16_t TextOpen(TextFile& file, const Str& name) {
  file.open = false;
  file.writing = false;
  if (name.length == 0) {
    Start(file, pc::kStdIn, false);
    return 0;
  }
  char asciiz[256];
  Name(name, asciiz);
  uint16_t handle = 0;
  uint16_t error = pc::DosOpen(asciiz, pc::OpenMode::Read, handle);
  if (error != 0) return error;
  Start(file, handle, false);
  return 0;
}

namespace {
uint16_t CreateWith(TextFile& file, const Str& name, uint16_t (*create)(const char*, uint16_t&)) {
  file.open = false;
  file.writing = false;
  char asciiz[256];
  Name(name, asciiz);
  uint16_t handle = 0;
  uint16_t error = create(asciiz, handle);
  if (error != 0) return error;
  Start(file, handle, true);
  return 0;
}
}  // namespace

uint16_t TextCreate(TextFile& file, const Str& name) { return CreateWith(file, name, pc::DosCreate); }

uint16_t TextCreateNew(TextFile& file, const Str& name) { return CreateWith(file, name, pc::DosCreateNew); }

bool TextAtEnd(TextFile& file) {
  uint8_t byte;
  return !Peek(file, byte);
}

bool TextReadLine(TextFile& file, Str& line) {
  line.length = 0;
  uint8_t byte;
  // Tells an empty line from the end of the text: CR LF alone gives one empty line and then false,
  // and a last line without CR still counts.
  if (!Peek(file, byte)) return false;
  while (Peek(file, byte)) {
    ++file.next;
    if (byte == kCr) {
      // This Peek may refill the buffer, so a CR as byte 512 still finds its LF at the start of
      // the next block.
      if (Peek(file, byte) && byte == kLf) ++file.next;
      break;
    }
    StrAppendChar(line, static_cast<char>(byte));  // beyond 255: skipped
  }
  return true;
}

bool TextWriteLine(TextFile& file, const Str& line) {
  if (!file.open || !file.writing || file.error != 0) return false;
  for (uint8_t i = 0; i < line.length; ++i) {
    if (!Put(file, static_cast<uint8_t>(line.chars[i]))) return false;
  }
  return Put(file, kCr) && Put(file, kLf);
}

uint16_t TextClose(TextFile& file) {
  if (!file.open) return file.error;
  if (file.writing) Flush(file);
  // Standard input stays open for the run time, which closes it at the end.
  if (file.handle != pc::kStdIn || file.writing) {
    uint16_t error = pc::DosClose(file.handle);
    if (error != 0) Fail(file, error);
  }
  file.open = false;
  return file.error;
}
