// What the build puts on the DOS floppy VORREL.IMG and into VORREL.ZIP, read
// back with mtools and unzip: a 1.44 MB FAT12 disk with the same five files
// in 8.3 names as the archive, byte for byte the build's, and texts a DOS
// user can read (CR LF, under 80 columns, plain ASCII, a title underlined
// end to end, README.TXT telling how to read it a screen at a time).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_io.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quoted;
using testsupport::ShellResult;

// Every command line of the packaging tests is bounded: a minute unless it says.
ShellResult Shell(const std::string& command, int seconds = 60) { return testsupport::Shell(command, seconds); }

const fs::path kDos = VRL_DOS_DIR;
const fs::path kImage = kDos / "VORREL.IMG";
const fs::path kArchive = kDos / "VORREL.ZIP";
const std::vector<std::string> kFiles = {"README.TXT", "SAMPLE.SCR", "VRLDBG.EXE", "VRLGUI.EXE", "VRLSCR.EXE"};
constexpr size_t kFloppyBytes = 1440 * 1024;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(DosDisk, IsA144MegabyteFat12FloppyOfTheFiveFiles) {
  std::string image = ReadAll(kImage);
  ASSERT_EQ(image.size(), kFloppyBytes);
  EXPECT_EQ(image.substr(54, 8), "FAT12   ");
  EXPECT_EQ(uint8_t(image[510]), 0x55);
  EXPECT_EQ(uint8_t(image[511]), 0xAA);
  auto listing = Shell("mdir -b -i " + Quoted(kImage) + " ::");
  ASSERT_EQ(listing.status, 0) << listing.out;
  std::vector<std::string> names;
  for (const std::string& line : Lines(listing.out)) names.push_back(line.substr(line.rfind('/') + 1));
  EXPECT_EQ(names, kFiles);
  // No long names: every entry is its 8.3 name alone.
  auto vfat = Shell("mdir -i " + Quoted(kImage) + " :: | grep -c \"^[A-Z0-9]\\{1,8\\} \\+[A-Z]\\{3\\} \\+[0-9]\"");
  EXPECT_EQ(vfat.out, std::to_string(kFiles.size()) + "\n") << Shell("mdir -i " + Quoted(kImage) + " ::").out;
  for (const std::string& name : kFiles) {
    auto copy = Shell("mcopy -n -i " + Quoted(kImage) + " ::" + name + " -");
    EXPECT_EQ(copy.out, ReadAll(kDos / name)) << name;
  }
}

TEST(DosDisk, ArchiveHoldsTheSameFiles) {
  auto listing = Shell("unzip -Z1 " + Quoted(kArchive));
  ASSERT_EQ(listing.status, 0) << listing.out;
  EXPECT_EQ(Lines(listing.out), kFiles);
  for (const std::string& name : kFiles)
    EXPECT_EQ(Shell("unzip -p " + Quoted(kArchive) + " " + name).out, ReadAll(kDos / name)) << name;
}

struct TextCase {
  const char* name;
  std::vector<std::string> says;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class DosText : public ::testing::TestWithParam<TextCase> {};

TEST_P(DosText, IsCrLfAsciiUnder80ColumnsAndSaysWhatItMust) {
  std::string text = ReadAll(kDos / GetParam().name);
  ASSERT_FALSE(text.empty());
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the last line ends too";
  size_t start = 0, lineNumber = 1;
  std::string previous;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "line " << lineNumber << " has no CR LF";
    std::string line = text.substr(start, end - start);
    EXPECT_LT(line.size(), 80u) << "line " << lineNumber << ": " << line;
    for (char c : line)
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "line " << lineNumber << " holds byte " << int(uint8_t(c));
    // A line of = or - alone underlines the one above it, end to end.
    bool rule =
        !line.empty() && (line[0] == '=' || line[0] == '-') && line.find_first_not_of(line[0]) == std::string::npos;
    if (rule) {
      EXPECT_EQ(line.size(), previous.size()) << "line " << lineNumber << " underlines \"" << previous << "\"";
    }
    previous = line;
    start = end + 2;
    ++lineNumber;
  }
  std::string flat = std::regex_replace(text, std::regex(R"(\s+)"), " ");
  for (const std::string& s : GetParam().says) EXPECT_NE(flat.find(s), std::string::npos) << s;
}

INSTANTIATE_TEST_SUITE_P(Files, DosText,
                         ::testing::Values(TextCase{"README.TXT",
                                                    {"VRLGUI.EXE", "VRLSCR.EXE", "VRLDBG.EXE", "SAMPLE.SCR",
                                                     "VRLGUI.CFG", "This program requires an 80386 or later processor.",
                                                     "> XX", "< XX", "each line ended by CR LF",
                                                     "Errorlevels: 0 the script ran to its end",
                                                     "TYPE README.TXT | MORE"}},
                                           TextCase{"SAMPLE.SCR", {"> C2", "< C2", "> 14"}}),
                         [](const auto& info) { return std::string(info.param.name).substr(0, 6); });

}  // namespace
