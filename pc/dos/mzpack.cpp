// mzpack: turns the flat image of a DOS program into an MZ executable.
//
//   mzpack [--lock-first OBJDUMP ELF] IMAGE.BIN OUT.EXE [BLOCK...]
//
// The image starts with a jump and the layout record (pc/dos/dos.h): the end
// of code and data in the file and the end of the whole segment with its
// zeroed data and stack. Without blocks the file holds code and data only and
// the header asks DOS for the rest of the segment (minimum allocation). With
// blocks the segment is written whole (zeroes included) so that the blocks
// follow it, each at a paragraph boundary; their paragraphs go into the
// layout record, where the program finds them. No relocations: CS = SS = the
// load segment, IP = 0, SP = the segment's end.
//
// --lock-first: g++ emits locked read-modify-writes (the receive queue's
// count) as 67 F0 ..., the address-size prefix before LOCK. Real processors
// take prefixes in any order; DOSBox 0.74 executes LOCK as an instruction of
// its own, which throws away the address-size prefix before it and runs the
// rest with 16-bit addressing, writing to the wrong bytes. The packer finds
// every such instruction in the program's disassembly and moves LOCK to the
// front of its prefixes, which means the same to every processor.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <regex>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLayoutOffset = 4;
constexpr std::size_t kParagraph = 16;
constexpr std::size_t kPage = 512;
constexpr std::size_t kHeaderBytes = 32;   // two paragraphs; the 28-byte header and padding
constexpr std::size_t kMaxBlocks = 4;
constexpr std::uint32_t kSegmentLimit = 0xFFF0;

// Offsets in the layout record.
enum class Layout : std::size_t {
  Magic = 0,
  FileEnd = 4,
  ImageEnd = 8,
  TotalParagraphs = 12,
  BlockCount = 14,
  BlockParagraph = 16,
};

// Offsets in the MZ header.
enum class Mz : std::size_t {
  Signature = 0x00,
  LastPageBytes = 0x02,
  Pages = 0x04,
  Relocations = 0x06,
  HeaderParagraphs = 0x08,
  MinAlloc = 0x0A,
  MaxAlloc = 0x0C,
  InitialSs = 0x0E,
  InitialSp = 0x10,
  Checksum = 0x12,
  InitialIp = 0x14,
  InitialCs = 0x16,
  RelocationTable = 0x18,
  Overlay = 0x1A,
};

bool Fail(const std::string& what) {
  std::fprintf(stderr, "mzpack: %s\n", what.c_str());
  return false;
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read " + path);
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLayout(std::vector<std::uint8_t>& image, Layout field, std::size_t index, std::uint32_t v) {
  Put16(image, kLayoutOffset + static_cast<std::size_t>(field) + 2 * index, v);
}

void PutMz(std::vector<std::uint8_t>& header, Mz field, std::uint32_t v) {
  Put16(header, static_cast<std::size_t>(field), v);
}

enum class Prefix : std::uint8_t {
  OperandSize = 0x66,
  AddressSize = 0x67,
  Lock = 0xF0,
};

// Addresses (offsets in the image) of instructions whose prefixes hold an
// address-size prefix before LOCK, and the number of prefix bytes before LOCK.
struct LockSite {
  std::size_t at;
  std::size_t before;
};

bool FindLockSites(const std::string& objdump, const std::string& elf,
                   std::vector<LockSite>& sites) {
  std::string command = objdump + " -d -m i8086 " + elf;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return Fail("cannot run " + command);
  const std::regex line(R"(^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+))");
  char text[512];
  while (std::fgets(text, sizeof text, pipe.get()) != nullptr) {
    std::cmatch m;
    if (!std::regex_search(text, m, line)) continue;
    std::size_t at = std::stoul(m[1].str(), nullptr, 16);
    std::string bytes = m[2].str();
    std::size_t before = 0;
    bool addressSize = false;
    for (std::size_t i = 0; i + 2 <= bytes.size(); i += 3, ++before) {
      auto b = static_cast<std::uint8_t>(std::stoul(bytes.substr(i, 2), nullptr, 16));
      if (b == static_cast<std::uint8_t>(Prefix::Lock)) {
        if (addressSize) sites.push_back({at, before});
        break;
      }
      if (b == static_cast<std::uint8_t>(Prefix::AddressSize)) addressSize = true;
      else if (b != static_cast<std::uint8_t>(Prefix::OperandSize)) break;
    }
  }
  return true;
}

bool MoveLocksFirst(std::vector<std::uint8_t>& image, const std::vector<LockSite>& sites) {
  for (const LockSite& s : sites) {
    if (s.at + s.before >= image.size() ||
        image[s.at + s.before] != static_cast<std::uint8_t>(Prefix::Lock))
      return Fail("disassembly and image disagree");
    for (std::size_t i = s.at + s.before; i > s.at; --i) image[i] = image[i - 1];
    image[s.at] = static_cast<std::uint8_t>(Prefix::Lock);
  }
  return true;
}

std::size_t RoundUp(std::size_t n) { return (n + kParagraph - 1) / kParagraph * kParagraph; }

bool Pack(const std::string& imagePath, const std::string& outPath,
          const std::vector<std::string>& blockPaths, const std::vector<LockSite>& locks) {
  std::vector<std::uint8_t> image;
  if (!ReadFile(imagePath, image)) return false;
  if (!MoveLocksFirst(image, locks)) return false;
  if (image.size() < kLayoutOffset + 24 ||
      std::string(image.begin() + kLayoutOffset, image.begin() + kLayoutOffset + 4) != "VRL1")
    return Fail(imagePath + " has no layout record");
  std::uint32_t fileEnd = Get32(image, kLayoutOffset + static_cast<std::size_t>(Layout::FileEnd));
  std::uint32_t imageEnd = Get32(image, kLayoutOffset + static_cast<std::size_t>(Layout::ImageEnd));
  if (image.size() > fileEnd) return Fail(imagePath + " is longer than its code and data");
  if (imageEnd > kSegmentLimit || imageEnd % kParagraph != 0 || imageEnd < RoundUp(fileEnd))
    return Fail(imagePath + " has a bad segment end");
  if (blockPaths.size() > kMaxBlocks) return Fail("at most 4 blocks");

  std::size_t minAllocBytes = 0;
  if (blockPaths.empty()) {
    image.resize(RoundUp(fileEnd), 0);
    minAllocBytes = imageEnd - image.size();
  } else {
    image.resize(imageEnd, 0);
  }
  PutLayout(image, Layout::BlockCount, 0, static_cast<std::uint32_t>(blockPaths.size()));
  for (std::size_t i = 0; i < blockPaths.size(); ++i) {
    std::vector<std::uint8_t> block;
    if (!ReadFile(blockPaths[i], block)) return false;
    PutLayout(image, Layout::BlockParagraph, i, static_cast<std::uint32_t>(image.size() / kParagraph));
    image.insert(image.end(), block.begin(), block.end());
    image.resize(RoundUp(image.size()), 0);
  }
  std::size_t totalParagraphs = (image.size() + minAllocBytes) / kParagraph;
  if (totalParagraphs > 0xA000) return Fail("image larger than conventional memory");
  PutLayout(image, Layout::TotalParagraphs, 0, static_cast<std::uint32_t>(totalParagraphs));

  std::size_t fileSize = kHeaderBytes + image.size();
  std::vector<std::uint8_t> header(kHeaderBytes, 0);
  header[0] = 'M';
  header[1] = 'Z';
  PutMz(header, Mz::LastPageBytes, static_cast<std::uint32_t>(fileSize % kPage));
  PutMz(header, Mz::Pages, static_cast<std::uint32_t>((fileSize + kPage - 1) / kPage));
  PutMz(header, Mz::Relocations, 0);
  PutMz(header, Mz::HeaderParagraphs, kHeaderBytes / kParagraph);
  PutMz(header, Mz::MinAlloc, static_cast<std::uint32_t>(minAllocBytes / kParagraph));
  PutMz(header, Mz::MaxAlloc, 0xFFFF);
  PutMz(header, Mz::InitialSs, 0);
  PutMz(header, Mz::InitialSp, imageEnd);
  PutMz(header, Mz::Checksum, 0);
  PutMz(header, Mz::InitialIp, 0);
  PutMz(header, Mz::InitialCs, 0);
  PutMz(header, Mz::RelocationTable, 0x1C);
  PutMz(header, Mz::Overlay, 0);

  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  if (!out) return Fail("cannot write " + outPath);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<LockSite> locks;
  if (args.size() >= 3 && args[0] == "--lock-first") {
    if (!FindLockSites(args[1], args[2], locks)) return 1;
    args.erase(args.begin(), args.begin() + 3);
  }
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: mzpack [--lock-first OBJDUMP ELF] IMAGE.BIN OUT.EXE [BLOCK...]\n");
    return 2;
  }
  std::vector<std::string> blocks(args.begin() + 2, args.end());
  return Pack(args[0], args[1], blocks, locks) ? 0 : 1;
}
