// The PNG writer: its checksums against published values, and its files
// read back by an independent decoder (ImageMagick).
#include <gtest/gtest.h>

#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/png.h"
#include "tests/support/host_io.h"

namespace hosted {
namespace {

using testsupport::ShellOutput;

TEST(Png, Checksums) {
  const std::string digits = "123456789";
  const std::string wiki = "Wikipedia";
  auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
  EXPECT_EQ(host::PngCrc32(bytes(digits), digits.size()), 0xCBF43926u);
  EXPECT_EQ(host::PngCrc32(bytes("IEND"), 4), 0xAE426082u);
  EXPECT_EQ(host::PngAdler32(bytes(wiki), wiki.size()), 0x11E60398u);
  EXPECT_EQ(host::PngAdler32(nullptr, 0), 1u);
  // CRC in two pieces equals CRC of the whole
  EXPECT_EQ(host::PngCrc32(bytes(digits) + 4, 5, host::PngCrc32(bytes(digits), 4)), 0xCBF43926u);
}

bool HaveImageMagick() { return system("command -v convert >/dev/null 2>&1") == 0; }

struct TempFile {
  std::string path;
  TempFile() {
    char t[] = "/tmp/vrl_png_XXXXXX";
    int fd = mkstemp(t);
    close(fd);
    unlink(t);
    path = std::string(t) + ".png";
  }
  ~TempFile() { unlink(path.c_str()); }
};

std::vector<uint8_t> DecodeRgb(const std::string& path) {
  std::string raw = ShellOutput("convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
  return std::vector<uint8_t>(raw.begin(), raw.end());
}

std::vector<uint8_t> Noise(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(gen());
  return v;
}

TEST(Png, RgbImagesDecodeToTheSamePixels) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick convert missing";
  struct Case {
    int w, h;
  } const cases[] = {
      {1, 1},     {3, 2}, {28, 771},  // 65535 bytes of rows: one full stored block
      {85, 256},                      // 65536: a full block and a block of one byte
      {320, 200},                     // three blocks
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rgb = Noise(size_t(c.w) * c.h * 3, c.w * 7 + c.h);
    TempFile f;
    ASSERT_TRUE(host::PngWriteNew(f.path, host::PngEncodeRgb(c.w, c.h, rgb.data())));
    // Any warning of the decoder (a bad checksum, say) would show in this text.
    EXPECT_EQ(ShellOutput("identify -format '%wx%h %m' '" + f.path + "' 2>&1"),
              std::to_string(c.w) + "x" + std::to_string(c.h) + " PNG");
    EXPECT_TRUE(DecodeRgb(f.path) == rgb) << c.w << "x" << c.h;
  }
}

TEST(Png, PaletteImagesDecodeThroughTheirPalette) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick convert missing";
  std::vector<uint8_t> palette = Noise(256 * 3, 1);
  std::vector<uint8_t> indexes = Noise(320 * 200, 2);
  TempFile f;
  ASSERT_TRUE(host::PngWriteNew(f.path, host::PngEncodePalette(320, 200, indexes.data(), palette.data(), 256)));
  std::vector<uint8_t> want;
  for (uint8_t i : indexes) want.insert(want.end(), &palette[3 * i], &palette[3 * i] + 3);
  EXPECT_TRUE(DecodeRgb(f.path) == want);
}

TEST(Png, WriteNeverReplacesAFile) {
  TempFile f;
  uint8_t px[3] = {1, 2, 3};
  ASSERT_TRUE(host::PngWriteNew(f.path, host::PngEncodeRgb(1, 1, px)));
  EXPECT_FALSE(host::PngWriteNew(f.path, host::PngEncodeRgb(1, 1, px)));
  EXPECT_FALSE(host::PngWriteNew("/nonexistent-dir/x.png", host::PngEncodeRgb(1, 1, px)));
}

}  // namespace
}  // namespace hosted
