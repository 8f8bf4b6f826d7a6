// PNG as written here: signature, IHDR, PLTE for palette images, one IDAT
// holding a zlib stream of stored deflate blocks (each at most 65535 bytes),
// IEND. Every scan line starts with filter type 0 (none).
// Facts from the PNG standard (ISO/IEC 15948) and RFC 1950/1951.
#include "host/png.h"

#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace host {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

enum class ColourType : uint8_t { Rgb = 0x02, Palette = 0x03 };
enum class Filter : uint8_t { None = 0x00 };

constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};  // deflate, 32 KB window, check bits
constexpr size_t kStoredMax = 65535;              // bytes in one stored block
constexpr uint8_t kBlockStored = 0x00;            // BTYPE 00, BFINAL clear
constexpr uint8_t kBlockStoredFinal = 0x01;       // BTYPE 00, BFINAL set

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;  // reflected
constexpr uint32_t kAdlerModulus = 65521;

// An entry is its index run through eight shift-and-xor steps, so PngCrc32 takes a whole byte per
// lookup. Index 0x80 shifts down to 1 in seven steps, and the eighth yields the polynomial itself.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// The length counts the data alone, while the CRC covers type and data. Exactly four characters of
// type are read, so it needs no terminator.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  PutBig32(out, uint32_t(data.size()));
  // Kept as an offset, not a pointer, because the inserts below may reallocate out.
  size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBig32(out, PngCrc32(out.data() + typeAt, out.size() - typeAt));
}

// The raw image (filter byte + row) wrapped as a zlib stream of stored blocks.
std::vector<uint8_t> ZlibStored(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z(kZlibHeader, kZlibHeader + 2);
  size_t at = 0;
  // The body runs at least once, so empty input still gets the final block a deflate stream must
  // end with. 70000 bytes become a block of 65535 and a final one of 4465.
  do {
    size_t n = raw.size() - at < kStoredMax ? raw.size() - at : kStoredMax;
    bool last = at + n == raw.size();
    z.push_back(last ? kBlockStoredFinal : kBlockStored);
    // Length, then its ones' complement, both low byte first, unlike PNG's own numbers: 4465
    // (0x1171) is written 71 11 8E EE.
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
  } while (at < raw.size());
  // Taken over the raw bytes, without the block headers, and stored high byte first.
  PutBig32(z, PngAdler32(raw.data(), raw.size()));
  return z;
}

std::vector<uint8_t> Encode(int width, int height, ColourType type, const uint8_t* pixels, int bytesPerPixel,
                            const uint8_t* palette, int entries) {
  std::vector<uint8_t> out(kSignature, kSignature + 8);

  std::vector<uint8_t> header;
  PutBig32(header, uint32_t(width));
  PutBig32(header, uint32_t(height));
  header.push_back(8);  // bit depth
  header.push_back(uint8_t(type));
  header.push_back(0);  // compression: deflate
  header.push_back(0);  // filter method 0
  header.push_back(0);  // no interlace
  PutChunk(out, "IHDR", header);

  // The palette has to come before the image data; 256 entries make 768 bytes.
  if (type == ColourType::Palette) PutChunk(out, "PLTE", std::vector<uint8_t>(palette, palette + 3 * entries));

  size_t rowBytes = size_t(width) * bytesPerPixel;
  std::vector<uint8_t> raw;
  // One extra byte per row for the filter type: a 2 by 2 RGB image takes 2 * (6 + 1) = 14 bytes.
  raw.reserve((rowBytes + 1) * height);
  for (int y = 0; y < height; y++) {
    raw.push_back(uint8_t(Filter::None));
    const uint8_t* row = pixels + y * rowBytes;
    raw.insert(raw.end(), row, row + rowBytes);
  }
  PutChunk(out, "IDAT", ZlibStored(raw));
  PutChunk(out, "IEND", {});
  return out;
}

}  // namespace

// The inversions on entry and exit cancel between calls, so passing an earlier result as crc
// continues it over the next piece. With size 0, crc comes back unchanged.
uint32_t PngCrc32(const uint8_t* data, size_t size, uint32_t crc) {
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (size_t i = 0; i < size; i++) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t PngAdler32(const uint8_t* data, size_t size) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < size; i++) {
    // Reducing at every byte keeps both sums below 65521, so each fits its 16-bit half of the
    // result. The single byte 0x61 gives 0x00620062, and no bytes give 1.
    a = (a + data[i]) % kAdlerModulus;
    b = (b + a) % kAdlerModulus;
  }
  return (b << 16) | a;
}

std::vector<uint8_t> PngEncodeRgb(int width, int height, const uint8_t* rgb) {
  return Encode(width, height, ColourType::Rgb, rgb, 3, nullptr, 0);
}

std::vector<uint8_t> PngEncodePalette(int width, int height, const uint8_t* indexes, const uint8_t* palette,
                                      int entries) {
  return Encode(width, height, ColourType::Palette, indexes, 1, palette, entries);
}

bool PngWriteNew(const std::string& path, const std::vector<uint8_t>& bytes) {
  // O_EXCL makes the existence check and the creation one step, so the unlink below is reached
  // only for a file this call created.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take fewer bytes than offered, so each pass resumes at done.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      unlink(path.c_str());
      return false;
    }
    done += size_t(n);
  }
  return close(fd) == 0;
}

}  // namespace host
