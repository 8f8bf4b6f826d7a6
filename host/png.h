// A small PNG writer: 8-bit RGB or 8-bit palette images, one IDAT of stored
// (uncompressed) deflate blocks, so it needs no compression library. Files
// come out larger than a compressing writer's but decode everywhere.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

namespace host {

// rgb: width*height pixels, three bytes each (red, green, blue), row by row.
std::vector<uint8_t> PngEncodeRgb(int width, int height, const uint8_t* rgb);

// indexes: width*height bytes; palette: entries*3 bytes of 8-bit red, green,
// blue (1..256 entries). Every index must be below entries.
std::vector<uint8_t> PngEncodePalette(int width, int height, const uint8_t* indexes, const uint8_t* palette,
                                      int entries);

// Writes bytes to path, refusing to replace an existing file. False on any failure.
bool PngWriteNew(const std::string& path, const std::vector<uint8_t>& bytes);

// The checksums the format uses, exposed for tests.
uint32_t PngCrc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t PngAdler32(const uint8_t* data, size_t size);

}  // namespace host
