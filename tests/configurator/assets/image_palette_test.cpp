// The program image's blocks, the raw files the DOS build packs, and the
// palette's fixed entries.
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/configurator/assets/assets_fixture.h"

namespace assets_test {
namespace {

const char* const kFiles[4] = {"ScreenPalette.pal", "BackgroundPicture.raw", "SpriteAtlas.raw", "HotspotMap.raw"};
const uint32_t kSizes[4] = {768, 64000, 64000, 64000};

TEST(ProgramImage, HoldsPaletteBackgroundAtlasAndHotspotsInBlockOrder) {
  int count = 0;
  const hosted::ImageBlock* blocks = hosted::ProgramImage(count);
  ASSERT_EQ(count, 4);
  for (int b = 0; b < 4; ++b) {
    EXPECT_EQ(blocks[b].size, kSizes[b]) << kFiles[b];
    // Pictures copied with paragraph addressing must start on 16 bytes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[b].data) % 16, 0u) << kFiles[b];
  }
}

TEST(ProgramImage, RawFilesHoldTheSameBytes) {
  int count = 0;
  const hosted::ImageBlock* blocks = hosted::ProgramImage(count);
  ASSERT_EQ(count, 4);
  for (int b = 0; b < 4; ++b) {
    std::ifstream in(std::string(VRL_ASSET_DIR) + "/" + kFiles[b], std::ios::binary);
    ASSERT_TRUE(in) << kFiles[b];
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), kSizes[b]) << kFiles[b];
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), blocks[b].data)) << kFiles[b];
  }
}

struct Entry {
  int index;
  uint8_t r, g, b;
};

const Entry kFixedEntries[] = {
    // system colours, low end
    {0, 0, 0, 0},
    {1, 32, 0, 0},
    {2, 0, 32, 0},
    {3, 32, 32, 0},
    {4, 0, 0, 32},
    {5, 32, 0, 32},
    {6, 0, 32, 32},
    {7, 48, 48, 48},
    {8, 48, 55, 48},
    {9, 41, 50, 60},
    // system colours, high end
    {246, 63, 62, 60},
    {247, 40, 40, 41},
    {248, 32, 32, 32},
    {249, 63, 0, 0},
    {250, 0, 63, 0},
    {251, 63, 63, 0},
    {252, 0, 0, 63},
    {253, 63, 0, 63},
    {254, 0, 63, 63},
    {255, 63, 63, 63},
    // colours with a role
    {15, 63, 63, 63},
    {76, 18, 22, 20},
    {99, 0, 24, 51},
    {192, 35, 45, 41},
    {245, 63, 63, 63},
};

TEST_F(AssetsTest, PaletteHoldsTheFixedColours) {
  for (const Entry& e : kFixedEntries) {
    EXPECT_EQ(a.palette[3 * e.index], e.r) << "entry " << e.index;
    EXPECT_EQ(a.palette[3 * e.index + 1], e.g) << "entry " << e.index;
    EXPECT_EQ(a.palette[3 * e.index + 2], e.b) << "entry " << e.index;
  }
}

TEST_F(AssetsTest, PaletteComponentsFitTheSixBitDac) {
  for (int i = 0; i < 768; ++i) EXPECT_LE(a.palette[i], 63) << "byte " << i;
}

// A picture that used an index the palette leaves black by accident would
// show holes; every index the pictures use is either black on purpose (0)
// or a colour that is not black.
TEST_F(AssetsTest, PicturesUseNoUnsetPaletteEntry) {
  for (const uint8_t* frame : {a.background, a.atlas}) {
    for (int i = 0; i < kW * kH; ++i) {
      uint8_t c = frame[i];
      if (c == kBlack) continue;
      ASSERT_GT(Brightness(a.palette, c), 0) << "index " << int(c) << " at " << i;
    }
  }
}

}  // namespace
}  // namespace assets_test
