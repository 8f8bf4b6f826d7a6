// The viewing tool, its pictures read back through ImageMagick (skipped
// where `convert` is not installed).
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/configurator/assets/assets_fixture.h"

namespace assets_test {
namespace {

using Bytes = std::vector<uint8_t>;

bool HaveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// mkdtemp overwrites the X's in place, so the pattern is a writable array and not a pointer to a
// literal. An empty result means no directory could be made, which the test checks before it
// builds a path from it.
std::string TempDir() {
  char pattern[] = "/tmp/vrl_assets_png_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "";
}

// The RGB bytes of a PNG file as ImageMagick decodes them.
Bytes Decode(const std::string& png, const std::string& dir) {
  std::string raw = dir + "/decoded.rgb";
  std::string command = "convert '" + png + "' -depth 8 'rgb:" + raw + "'";
  // A failed conversion gives no bytes, which the size checks in the test then report. The next
  // picture reuses the raw file, so its bytes are read into memory here.
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(AssetsTest, ViewerShowsPicturesThroughThePaletteWithExpandedComponents) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert not installed";
  std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  std::string command = std::string(VRLASSETS2PNG) + " " + VRL_ASSET_DIR + " " + dir;
  ASSERT_EQ(std::system(command.c_str()), 0);

  struct Shown {
    const char* file;
    const uint8_t* frame;
  } shown[] = {{"background.png", a.background}, {"atlas.png", a.atlas}};
  for (const Shown& s : shown) {
    Bytes rgb = Decode(dir + "/" + s.file, dir);
    ASSERT_EQ(rgb.size(), size_t(kW) * kH * 3) << s.file;
    for (int i = 0; i < kW * kH; ++i)
      for (int k = 0; k < 3; ++k) {
        // A frame byte is a palette index, and a palette entry is three 6-bit components. The top
        // two bits are repeated at the bottom so that the result spans the whole byte: 35 gives
        // 140 | 2 = 142, and 63 gives 252 | 3 = 255.
        uint8_t v = a.palette[3 * s.frame[i] + k];
        ASSERT_EQ(rgb[3 * i + k], uint8_t((v << 2) | (v >> 4))) << s.file << " pixel " << i;
      }
  }
  // Paper (35, 45, 41) shows as (142, 182, 166); white 63 as 255.
  Bytes background = Decode(dir + "/background.png", dir);
  // Offset of the pixel in column 160 of row 100, at three bytes a pixel.
  const size_t paper = 3 * (100 * kW + 160);
  EXPECT_EQ(background[paper], 142);
  EXPECT_EQ(background[paper + 1], 182);
  EXPECT_EQ(background[paper + 2], 166);

  // The hot-spot map in false colours: neighbouring cells differ.
  Bytes map = Decode(dir + "/hotspots.png", dir);
  ASSERT_EQ(map.size(), size_t(kW) * kH * 3);
  for (int n = 1; n < 64; ++n) {
    // Buttons 8, 16 and so on end a row of eight, so the next number has no cell beside them to
    // compare with.
    if (n % 8 == 0) continue;
    size_t here = 3 * ((CellTop(n) + 5) * kW + CellLeft(n) + 16);
    size_t next = 3 * ((CellTop(n + 1) + 5) * kW + CellLeft(n + 1) + 16);
    EXPECT_FALSE(map[here] == map[next] && map[here + 1] == map[next + 1] && map[here + 2] == map[next + 2])
        << "buttons " << n << " and " << n + 1;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace assets_test
