// What the asset tools (vrlassets2png, vrlicons) share: the painted asset
// files read whole, the PNG files they make written, and a palette's 6-bit
// DAC components as the 8-bit values a VGA shows.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace assetfiles {

using Bytes = std::vector<uint8_t>;

// The file's bytes in out; false unless it holds exactly size bytes.
inline bool ReadFile(const std::string& path, size_t size, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return out.size() == size;
}

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A 6-bit DAC component as the 8-bit value a VGA shows.
inline uint8_t Expand(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

}  // namespace assetfiles
