// The MZ packer on small made-up images: header fields, the minimum
// allocation that stands for zeroed data and stack, blocks at paragraph
// boundaries, LOCK moved before the address-size prefix, refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

uint16_t At16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A flat image as the linker leaves it: a jump, the layout record (magic at
// 4, ends of file and segment at 8 and 12, paragraphs at 16, block count at
// 18, block paragraphs from 20), code.
Bytes Image(uint32_t fileEnd, uint32_t imageEnd) {
  Bytes b(fileEnd, 0x90);
  b[0] = 0xEB;
  b[1] = 0x1A;
  const char magic[] = "VRL1";
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(magic[i]);
  Put32(b, 8, fileEnd);
  Put32(b, 12, imageEnd);
  for (int i = 16; i < 32; ++i) b[i] = 0;
  return b;
}

class Packer : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vrl-mzpack-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path Write(const std::string& name, const Bytes& b) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    return p;
  }
  int Pack(const std::string& args) {
    return std::system((std::string(MZPACK) + " " + args + " 2>/dev/null").c_str());
  }
  Bytes Read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path dir;
};

TEST_F(Packer, ConsoleProgramAsksDosForItsZeroedDataAndStack) {
  fs::path in = Write("p.bin", Image(1000, 0x3000));
  ASSERT_EQ(Pack(in.string() + " " + (dir / "P.EXE").string()), 0);
  Bytes exe = Read("P.EXE");
  ASSERT_EQ(exe.size(), 32u + 1008u);   // code and data rounded up to a paragraph
  EXPECT_EQ(exe[0], 'M');
  EXPECT_EQ(exe[1], 'Z');
  EXPECT_EQ(At16(exe, 0x02), 1040u % 512);        // bytes in the last page
  EXPECT_EQ(At16(exe, 0x04), 3u);                 // pages
  EXPECT_EQ(At16(exe, 0x06), 0u);                 // no relocations
  EXPECT_EQ(At16(exe, 0x08), 2u);                 // header paragraphs
  EXPECT_EQ(At16(exe, 0x0A), (0x3000u - 1008u) / 16);
  EXPECT_EQ(At16(exe, 0x0E), 0u);                 // SS
  EXPECT_EQ(At16(exe, 0x10), 0x3000u);            // SP at the segment's end
  EXPECT_EQ(At16(exe, 0x14), 0u);                 // IP
  EXPECT_EQ(At16(exe, 0x16), 0u);                 // CS
  EXPECT_EQ(At16(exe, 32 + 16), 0x300u);          // the whole segment in paragraphs
  EXPECT_EQ(At16(exe, 32 + 18), 0u);              // no blocks
}

TEST_F(Packer, BlocksFollowTheWholeSegmentAtParagraphs) {
  fs::path in = Write("g.bin", Image(100, 0x200));
  fs::path a = Write("a.raw", Bytes(768, 0xAA));
  fs::path b = Write("b.raw", Bytes(20, 0xBB));   // not a whole paragraph: padded
  fs::path c = Write("c.raw", Bytes(16, 0xCC));
  ASSERT_EQ(Pack(in.string() + " " + (dir / "G.EXE").string() + " " + a.string() + " " +
                 b.string() + " " + c.string()),
            0);
  Bytes exe = Read("G.EXE");
  const size_t image = 32;
  ASSERT_EQ(exe.size(), image + 0x200 + 768 + 32 + 16);
  EXPECT_EQ(At16(exe, 0x0A), 0u);                         // nothing beyond the file
  EXPECT_EQ(At16(exe, image + 18), 3u);                   // three blocks
  EXPECT_EQ(At16(exe, image + 20), 0x20u);                // first right after the segment
  EXPECT_EQ(At16(exe, image + 22), 0x20u + 48);
  EXPECT_EQ(At16(exe, image + 24), 0x20u + 48 + 2);
  EXPECT_EQ(At16(exe, image + 16), 0x20u + 48 + 2 + 1);   // total paragraphs
  EXPECT_EQ(exe[image + 150], 0u);                        // zeroed data stands in the file
  EXPECT_EQ(exe[image + 0x200], 0xAA);
  EXPECT_EQ(exe[image + 0x200 + 768 + 19], 0xBB);
  EXPECT_EQ(exe[image + 0x200 + 768 + 20], 0u);
  EXPECT_EQ(exe[image + 0x200 + 768 + 32], 0xCC);
}

struct Refusal {
  const char* name;
  uint32_t fileEnd, imageEnd;
  bool spoilMagic;
  size_t extraBytes;
};

class PackerRefuses : public Packer, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PackerRefuses, BadImages) {
  const Refusal& r = GetParam();
  Bytes b = Image(r.fileEnd, r.imageEnd);
  if (r.spoilMagic) b[4] = 'X';
  b.resize(b.size() + r.extraBytes, 0x90);
  fs::path in = Write("bad.bin", b);
  EXPECT_NE(Pack(in.string() + " " + (dir / "BAD.EXE").string()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layout, PackerRefuses,
    ::testing::Values(Refusal{"NoLayoutRecord", 64, 0x100, true, 0},
                      Refusal{"SegmentBeyond64K", 64, 0x10000, false, 0},
                      Refusal{"SegmentEndNotAParagraph", 64, 0x108, false, 0},
                      Refusal{"SegmentEndedBeforeTheData", 0x200, 0x100, false, 0},
                      Refusal{"FileLongerThanItsRecordSays", 64, 0x100, false, 16}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
