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
// count) with LOCK after the size prefixes: 67 F0 ..., 67 66 F0 ...,
// 66 F0 .... Real processors take prefixes in any order; DOSBox 0.74 runs
// LOCK as an instruction of its own, which throws away every prefix before
// it: the rest runs with 16-bit addressing or a 16-bit operand and changes
// the wrong bytes. The packer finds each such instruction in the program's
// disassembly (objdump, one line per instruction) and moves LOCK to the front
// of its prefixes, which means the same to every processor and keeps every
// instruction's length and address. It stops instead of guessing: when
// objdump cannot be run or fails, when a line is not a whole instruction,
// when a site lies in the layout record, or when the image's bytes are not
// the prefixes the disassembly showed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLayoutOffset = 4;
constexpr std::size_t kParagraph = 16;
constexpr std::size_t kPage = 512;
constexpr std::size_t kHeaderBytes = 32;  // two paragraphs; the 28-byte header and padding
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

constexpr std::uint8_t kLock = 0xF0;
constexpr std::size_t kLayoutBytes = 24;  // sizeof(dos::ImageLayout)
constexpr std::size_t kLongestInstruction = 15;

// The prefixes that may stand before LOCK: operand and address size, the
// segment overrides, REP/REPNE.
bool IsPrefix(std::uint8_t b) {
  switch (b) {
    case 0x66:
    case 0x67:
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0xF2:
    case 0xF3: return true;
    default: return false;
  }
}

// An instruction whose prefixes hold LOCK behind others: its address (an
// offset in the image) and its prefix bytes up to and including LOCK.
struct LockSite {
  std::size_t at;
  std::vector<std::uint8_t> prefixes;
};

// One line of objdump's disassembly: "  addr:<TAB>bytes<spaces><TAB>mnemonic".
// False for lines that are no instruction (headers, labels, "...").
bool ParseInstruction(const std::string& text, std::size_t& at, std::vector<std::uint8_t>& bytes, bool& whole) {
  static const std::regex line(R"(^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*(\S?))");
  std::smatch m;
  if (!std::regex_search(text, m, line)) return false;
  at = std::stoul(m[1].str(), nullptr, 16);
  bytes.clear();
  std::string hex = m[2].str();
  for (std::size_t i = 0; i + 2 <= hex.size(); i += 3)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  whole = m[3].length() != 0;  // a wrapped instruction's tail has no mnemonic
  return true;
}

bool FindLockSites(const std::string& objdump, const std::string& elf, std::vector<LockSite>& sites) {
  std::string command =
      "'" + objdump + "' -d -m i8086 --insn-width=" + std::to_string(kLongestInstruction) + " '" + elf + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return Fail("cannot run " + command);
  std::string text;
  std::size_t instructions = 0;
  std::string problem;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    text = buffer;
    std::size_t at = 0;
    std::vector<std::uint8_t> bytes;
    bool whole = false;
    if (!problem.empty() || !ParseInstruction(text, at, bytes, whole)) continue;
    if (!whole) {
      problem = "an instruction split over lines at " + text;
      continue;
    }
    ++instructions;
    std::size_t n = 0;
    while (n < bytes.size() && IsPrefix(bytes[n])) ++n;
    if (n == 0 || n == bytes.size() || bytes[n] != kLock) continue;
    if (at < kLayoutOffset + kLayoutBytes && at + n >= kLayoutOffset)
      problem = "a locked instruction in the layout record at " + text;
    sites.push_back({at, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + n + 1)});
  }
  int status = pclose(pipe);
  if (status != 0) return Fail(command + " failed: " + text);
  if (!problem.empty()) return Fail(problem);
  if (instructions == 0) return Fail(command + " showed no instructions");
  return true;
}

bool MoveLocksFirst(std::vector<std::uint8_t>& image, const std::vector<LockSite>& sites) {
  for (const LockSite& s : sites) {
    if (s.at + s.prefixes.size() > image.size() ||
        !std::equal(s.prefixes.begin(), s.prefixes.end(), image.begin() + s.at))
      return Fail("disassembly and image disagree at " + std::to_string(s.at));
    std::rotate(image.begin() + s.at, image.begin() + s.at + s.prefixes.size() - 1,
                image.begin() + s.at + s.prefixes.size());
  }
  return true;
}

std::size_t RoundUp(std::size_t n) { return (n + kParagraph - 1) / kParagraph * kParagraph; }

bool Pack(const std::string& imagePath, const std::string& outPath, const std::vector<std::string>& blockPaths,
          const std::vector<LockSite>& locks) {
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

int Main(int argc, char** argv) {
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

}  // namespace

// An objdump line past what the parser reads (a number out of range), or no
// memory left, ends the packer as a failure with the reason, not an abort.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    Fail(e.what());
    return 1;
  }
}
