// A small PNG writer for viewing pictures: 8-bit RGB, no filtering, the image
// data in stored (uncompressed) deflate blocks, so it needs no zlib.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

namespace tools {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t Adler32(const uint8_t* data, size_t size);

// rgb: width * height * 3 bytes, rows from the top.
std::vector<uint8_t> PngEncodeRgb(int width, int height, const uint8_t* rgb);
bool PngWriteRgb(const std::string& path, int width, int height, const uint8_t* rgb);

}  // namespace tools
