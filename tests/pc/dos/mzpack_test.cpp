// The MZ packer on small made-up images: header fields, the minimum
// allocation that stands for zeroed data and stack, blocks at paragraph
// boundaries, LOCK moved to the front of the prefixes the disassembly shows,
// refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <sys/stat.h>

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
  int Pack(const std::string& args) { return std::system((std::string(MZPACK) + " " + args + " 2>/dev/null").c_str()); }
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
  ASSERT_EQ(exe.size(), 32u + 1008u);  // code and data rounded up to a paragraph
  EXPECT_EQ(exe[0], 'M');
  EXPECT_EQ(exe[1], 'Z');
  EXPECT_EQ(At16(exe, 0x02), 1040u % 512);  // bytes in the last page
  EXPECT_EQ(At16(exe, 0x04), 3u);           // pages
  EXPECT_EQ(At16(exe, 0x06), 0u);           // no relocations
  EXPECT_EQ(At16(exe, 0x08), 2u);           // header paragraphs
  EXPECT_EQ(At16(exe, 0x0A), (0x3000u - 1008u) / 16);
  EXPECT_EQ(At16(exe, 0x0E), 0u);         // SS
  EXPECT_EQ(At16(exe, 0x10), 0x3000u);    // SP at the segment's end
  EXPECT_EQ(At16(exe, 0x14), 0u);         // IP
  EXPECT_EQ(At16(exe, 0x16), 0u);         // CS
  EXPECT_EQ(At16(exe, 32 + 16), 0x300u);  // the whole segment in paragraphs
  EXPECT_EQ(At16(exe, 32 + 18), 0u);      // no blocks
}

TEST_F(Packer, BlocksFollowTheWholeSegmentAtParagraphs) {
  fs::path in = Write("g.bin", Image(100, 0x200));
  fs::path a = Write("a.raw", Bytes(768, 0xAA));
  fs::path b = Write("b.raw", Bytes(20, 0xBB));  // not a whole paragraph: padded
  fs::path c = Write("c.raw", Bytes(16, 0xCC));
  ASSERT_EQ(Pack(in.string() + " " + (dir / "G.EXE").string() + " " + a.string() + " " + b.string() + " " + c.string()),
            0);
  Bytes exe = Read("G.EXE");
  const size_t image = 32;
  ASSERT_EQ(exe.size(), image + 0x200 + 768 + 32 + 16);
  EXPECT_EQ(At16(exe, 0x0A), 0u);           // nothing beyond the file
  EXPECT_EQ(At16(exe, image + 18), 3u);     // three blocks
  EXPECT_EQ(At16(exe, image + 20), 0x20u);  // first right after the segment
  EXPECT_EQ(At16(exe, image + 22), 0x20u + 48);
  EXPECT_EQ(At16(exe, image + 24), 0x20u + 48 + 2);
  EXPECT_EQ(At16(exe, image + 16), 0x20u + 48 + 2 + 1);  // total paragraphs
  EXPECT_EQ(exe[image + 150], 0u);                       // zeroed data stands in the file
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

INSTANTIATE_TEST_SUITE_P(Layout, PackerRefuses,
                         ::testing::Values(Refusal{"NoLayoutRecord", 64, 0x100, true, 0},
                                           Refusal{"SegmentBeyond64K", 64, 0x10000, false, 0},
                                           Refusal{"SegmentEndNotAParagraph", 64, 0x108, false, 0},
                                           Refusal{"SegmentEndedBeforeTheData", 0x200, 0x100, false, 0},
                                           Refusal{"FileLongerThanItsRecordSays", 64, 0x100, false, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stand-in for objdump: prints the given disassembly whatever it is asked,
// and ends with the given status.
fs::path FakeObjdump(const fs::path& dir, const std::string& listing, int status = 0) {
  fs::path listingPath = dir / "listing.txt";
  std::ofstream(listingPath, std::ios::binary) << listing;
  fs::path script = dir / "objdump";
  std::ofstream(script) << "#!/bin/sh\ncat '" << listingPath.string() << "'\nexit " << status << "\n";
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// objdump's line for one instruction at a hex address.
std::string Line(const char* address, const char* bytes, const char* mnemonic) {
  return std::string("  ") + address + ":\t" + bytes + "\t" + mnemonic + "\n";
}

struct LockCase {
  const char* name;
  Bytes code;      // placed at offset 0x40
  Bytes expected;  // what stands there in the executable
};

class PackerLocks : public Packer, public ::testing::WithParamInterface<LockCase> {};

TEST_P(PackerLocks, LockGoesInFrontOfThePrefixes) {
  const LockCase& c = GetParam();
  Bytes image = Image(0x80, 0x100);
  std::copy(c.code.begin(), c.code.end(), image.begin() + 0x40);
  std::string hex;
  for (uint8_t b : c.code) {
    char two[4];
    std::snprintf(two, sizeof two, "%02x ", b);
    hex += two;
  }
  fs::path objdump = FakeObjdump(dir, "\nP.elf:     file format elf32-i386\n\n" + Line("3e", "eb 00 ", "jmp 40") +
                                          Line("40", hex.c_str(), "lock ...") + Line("48", "90 ", "nop"));
  fs::path in = Write("p.bin", image);
  ASSERT_EQ(Pack("--lock-first " + objdump.string() + " P.elf " + in.string() + " " + (dir / "P.EXE").string()), 0);
  Bytes exe = Read("P.EXE");
  ASSERT_GE(exe.size(), 32u + 0x40 + c.expected.size());
  EXPECT_EQ(Bytes(exe.begin() + 32 + 0x40, exe.begin() + 32 + 0x40 + c.expected.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, PackerLocks,
    ::testing::Values(
        LockCase{"AddressSize",
                 {0x67, 0xF0, 0xFE, 0x80, 0x02, 0x01, 0x00, 0x00},
                 {0xF0, 0x67, 0xFE, 0x80, 0x02, 0x01, 0x00, 0x00}},
        LockCase{"AddressAndOperandSize", {0x67, 0x66, 0xF0, 0xFF, 0x08}, {0xF0, 0x67, 0x66, 0xFF, 0x08}},
        // A 32-bit count at a 16-bit address: DOSBox would drop the 66 and
        // increment only the low word.
        LockCase{"OperandSizeOnly", {0x66, 0xF0, 0xFF, 0x06, 0x00, 0x00}, {0xF0, 0x66, 0xFF, 0x06, 0x00, 0x00}},
        LockCase{"AlreadyFirst", {0xF0, 0x67, 0xFE, 0x00}, {0xF0, 0x67, 0xFE, 0x00}},
        // 67 F0 inside an immediate is no prefix pair.
        LockCase{"PairInsideAnImmediate", {0xB8, 0x67, 0xF0}, {0xB8, 0x67, 0xF0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LockRefusal {
  const char* name;
  std::string listing;
  int status;
};

class PackerLockRefuses : public Packer, public ::testing::WithParamInterface<LockRefusal> {};

// The image holds 67 F0 FE 00 at 0x40, the same bytes in the layout record's
// first block paragraph (0x14), and 0x90 (nops) at 0x50.
TEST_P(PackerLockRefuses, StopsRatherThanGuess) {
  const LockRefusal& r = GetParam();
  Bytes image = Image(0x80, 0x100);
  image[0x40] = 0x67;
  image[0x41] = 0xF0;
  image[0x42] = 0xFE;
  image[0x43] = 0x00;
  std::copy(image.begin() + 0x40, image.begin() + 0x44, image.begin() + 0x14);
  fs::path objdump = FakeObjdump(dir, r.listing, r.status);
  fs::path in = Write("p.bin", image);
  EXPECT_NE(Pack("--lock-first " + objdump.string() + " P.elf " + in.string() + " " + (dir / "P.EXE").string()), 0);
  EXPECT_FALSE(fs::exists(dir / "P.EXE"));
}

INSTANTIATE_TEST_SUITE_P(
    Disassembly, PackerLockRefuses,
    ::testing::Values(LockRefusal{"ObjdumpFails", Line("40", "67 f0 fe 00 ", "lock incb (%bx,%si)"), 1},
                      LockRefusal{"NoInstructions", "P.elf: file format not recognized\n", 0},
                      LockRefusal{"ImageDisagrees", Line("50", "67 f0 fe 00 ", "lock incb (%bx,%si)"), 0},
                      // A wrapped instruction's tail could start with 67 F0 of an immediate.
                      LockRefusal{
                          "InstructionSplitOverLines",
                          Line("39", "67 66 c7 80 00 01 00 ", "movl $0xf067,0x100(%eax)") + "  40:\t67 f0 00 00 \n", 0},
                      LockRefusal{"LockInTheLayoutRecord", Line("14", "67 f0 fe 00 ", "lock incb (%bx,%si)"), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Packer, MissingObjdumpStopsThePacking) {
  fs::path in = Write("p.bin", Image(0x80, 0x100));
  EXPECT_NE(
      Pack("--lock-first " + (dir / "no-objdump").string() + " P.elf " + in.string() + " " + (dir / "P.EXE").string()),
      0);
  EXPECT_FALSE(fs::exists(dir / "P.EXE"));
}

}  // namespace
