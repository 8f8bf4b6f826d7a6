/*
 * Builds a PNG in memory and can save it to disk. PngEncodeRgb lays out the rows, wraps them in a
 * zlib stream of stored blocks closed by Adler32, and passes the result to Chunk, which frames it
 * and adds a Crc32. PngWriteRgb encodes first and then writes the bytes in one go.
 */
#include "tools/png_write.h"

#include <cstdio>

namespace tools {

namespace {

// Most significant byte first, the order PNG uses for lengths, sizes and checksums.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  Put32(out, uint32_t(data.size()));
  // The CRC covers the type and the data but not the length, so it starts here.
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, Crc32(out.data() + start, out.size() - start));
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  static uint32_t table[256];
  // Entry 1 is nonzero once the table is built, so it serves as the "built" mark.
  if (table[1] == 0) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
  }
  // Inverting on entry and exit lets a caller pass an earlier result as crc to continue over more
  // data.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t Adler32(const uint8_t* data, size_t size) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < size; ++i) {
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

std::vector<uint8_t> PngEncodeRgb(int width, int height, const uint8_t* rgb) {
  // Each row is preceded by filter type 0 (none).
  std::vector<uint8_t> raw;
  raw.reserve(size_t(height) * (1 + 3 * size_t(width)));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb + size_t(y) * width * 3, rgb + size_t(y + 1) * width * 3);
  }

  std::vector<uint8_t> z = {0x78, 0x01};   // deflate, 32 KB window, no preset dictionary
  size_t pos = 0;
  // A stored block holds at most 65535 bytes: 320 x 200 gives 200 * 961 = 192200 bytes, hence
  // blocks of 65535, 65535 and 61130. Testing at the end gives even empty data its one final
  // block.
  do {
    size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
    bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);   // BFINAL, BTYPE 00 = stored
    // The length and its complement go low byte first, unlike the Put32 fields.
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
  } while (pos < raw.size());
  Put32(z, Adler32(raw.data(), raw.size()));

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> header;
  Put32(header, uint32_t(width));
  Put32(header, uint32_t(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});   // 8 bits, RGB, deflate, filter 0, no interlace
  Chunk(out, "IHDR", header);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}

bool PngWriteRgb(const std::string& path, int width, int height, const uint8_t* rgb) {
  std::vector<uint8_t> png = PngEncodeRgb(width, height, rgb);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace tools
