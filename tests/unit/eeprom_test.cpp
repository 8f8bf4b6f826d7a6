// The unit's EEPROM in a host file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/unit_driver.h"
#include "unit/eeprom.h"

namespace unittest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using testsupport::TempDir;

// A file that cannot be opened reads as no bytes, so a missing image fails a comparison with a
// real one.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file's layout, 65 bytes: the key bounce, then the key numbers of buttons 1 to 64, counting
// up from firstKey. Image(25, 60) is 25 followed by 60 to 123.
Bytes Image(uint8_t bounce, uint8_t firstKey) {
  Bytes image = {bounce};
  for (int i = 0; i < 64; ++i) image.push_back(static_cast<uint8_t>(firstKey + i));
  return image;
}

// The PC's whole programming run: key bounce, then the key table.
void Program(unit::SimulatedUnit& u, uint8_t bounce, uint8_t firstKey) {
  Bytes image = Image(bounce, firstKey);
  // 0xC2 carries the key bounce; 0xC1 carries the count 0x40, which is 64, and then that many key
  // numbers. The image's first byte is the bounce, already sent, so the copy starts behind it.
  Bytes run = {0xC2, bounce, 0xC1, 0x40};
  run.insert(run.end(), image.begin() + 1, image.end());
  uint64_t now = 0;
  // One echo for each byte sent: two for the key bounce, two for the table's command and count,
  // and 64 for the key numbers.
  ASSERT_EQ(Converse(u, now, run).size(), 68u);
}

TEST(UnitEeprom, ProgrammedSettingsSurviveInTheFile) {
  TempDir dir;
  std::string path = dir / "unit.eeprom";
  {
    unit::SimulatedUnit u;
    ASSERT_TRUE(u.KeepIn(path));  // absent: kept from the first exchange on
    EXPECT_FALSE(fs::exists(path));
    Program(u, 25, 60);
    EXPECT_FALSE(u.LastSaveFailed());
  }
  EXPECT_EQ(ReadFile(path), Image(25, 60));
  EXPECT_FALSE(fs::exists(path + ".new"));
  // The image is readable and writable by its owner and by nobody else.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A fresh unit has the factory settings until KeepIn loads the file, so the values checked below
  // can have come from nowhere else.
  unit::SimulatedUnit again;
  ASSERT_TRUE(again.KeepIn(path));
  EXPECT_EQ(again.KeyBounce(), 25);
  for (int b = 1; b <= 64; ++b) EXPECT_EQ(again.KeyAt(b), 60 + b - 1);
}

TEST(UnitEeprom, EachCompletedExchangeIsSaved) {
  TempDir dir;
  std::string path = dir / "unit.eeprom";
  unit::SimulatedUnit u;
  ASSERT_TRUE(u.KeepIn(path));
  uint64_t now = 0;
  Converse(u, now, {0xC2, 77});
  // Just the key bounce was programmed, but the file has to hold a whole image, so the 64 key
  // numbers are taken from the unit. Element 0 is the bounce, which puts button b at index b.
  Bytes expected = Image(77, 0);
  for (int b = 1; b <= 64; ++b) expected[b] = u.KeyAt(b);
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(UnitEeprom, AbandonedExchangeWritesNothing) {
  TempDir dir;
  std::string path = dir / "unit.eeprom";
  WriteFile(path, Image(5, 1));
  unit::SimulatedUnit u;
  ASSERT_TRUE(u.KeepIn(path));
  uint64_t now = 0;
  Converse(u, now, {0xC1, 0x40, 9, 9, 9});  // the PC stops after three key numbers
  // The pause outlasts the stall, so the open exchange is dropped and 0xEE is a keyboard command
  // again. Were the exchange still open, it would be taken as the fourth key number.
  Converse(u, now += 3000 * Millisecond, {0xEE});
  EXPECT_EQ(ReadFile(path), Image(5, 1));
  EXPECT_EQ(u.KeyAt(1), 1);
}

struct BadImageCase {
  const char* name;
  Bytes contents;
};

class UnitEepromBadImage : public ::testing::TestWithParam<BadImageCase> {};

TEST_P(UnitEepromBadImage, IsRefusedAndTheFactorySettingsStay) {
  TempDir dir;
  std::string path = dir / "unit.eeprom";
  WriteFile(path, GetParam().contents);
  unit::SimulatedUnit u;
  EXPECT_FALSE(u.KeepIn(path));
  EXPECT_NE(u.EepromError(), "");
  // The settings a unit has at power-up: a key bounce of 10 ms, and key 83, the up arrow, on
  // button 1.
  EXPECT_EQ(u.KeyBounce(), 10);
  EXPECT_EQ(u.KeyAt(1), 83);
  // Not kept: a completed exchange leaves the file alone.
  uint64_t now = 0;
  Converse(u, now, {0xC2, 1});
  EXPECT_EQ(ReadFile(path), GetParam().contents);
}

// A valid image has 65 bytes; these have none, one too few and one too many.
INSTANTIATE_TEST_SUITE_P(Files, UnitEepromBadImage,
                         ::testing::Values(BadImageCase{"Empty", {}}, BadImageCase{"Short", Bytes(64, 1)},
                                           BadImageCase{"Long", Bytes(66, 1)}),
                         [](const ::testing::TestParamInfo<BadImageCase>& i) { return std::string(i.param.name); });

TEST(UnitEeprom, DirectoryIsNoImage) {
  TempDir dir;
  std::string path = dir / "unit.eeprom";
  fs::create_directory(path);
  unit::SimulatedUnit u;
  EXPECT_FALSE(u.KeepIn(path));
  EXPECT_NE(u.EepromError(), "");
}

TEST(UnitEeprom, FailedSaveKeepsThePreviousFile_NoRoomForTheNewImage) {
  TempDir dir;
  std::string path = dir / "unit.eeprom";
  WriteFile(path, Image(5, 1));
  unit::SimulatedUnit u;
  ASSERT_TRUE(u.KeepIn(path));
  fs::create_directory(path + ".new");  // the new image cannot be created
  Program(u, 30, 40);
  EXPECT_TRUE(u.LastSaveFailed());
  // The key bounce and the key table are two exchanges, and each completed exchange saves on its
  // own, so one programming run counts two failures.
  EXPECT_EQ(u.SaveFailures(), 2u);  // both exchanges tried
  EXPECT_NE(u.EepromError().find(".new"), std::string::npos) << u.EepromError();
  EXPECT_EQ(ReadFile(path), Image(5, 1));
  EXPECT_EQ(u.KeyBounce(), 30);  // the unit itself took the settings
}

TEST(UnitEeprom, FailedSaveKeepsThePreviousFile_WriteCutShort) {
  TempDir dir;
  std::string path = dir / "unit.eeprom";
  WriteFile(path, Image(5, 1));
  // A file size limit makes the write of the new image fail part way; run it
  // in a child so the limit stays there.
  const int code = testsupport::ChildCall([&] {
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored the write fails with an error instead, and the unit gets to handle it.
    signal(SIGXFSZ, SIG_IGN);
    // 20 bytes are fewer than the 65 of an image, so the new file can be begun but not finished.
    rlimit limit{20, 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    unit::SimulatedUnit u;
    if (!u.KeepIn(path)) _exit(10);
    uint64_t now = 0;
    Converse(u, now, {0xC2, 99});
    // _exit ends the child without running destructors or the test framework's own exit work,
    // which belong to the parent. The exit code carries the result back.
    _exit(u.LastSaveFailed() ? 0 : 11);
  });
  ASSERT_TRUE(code >= 0 && code < 128) << "the child did not end by itself: " << code;
  EXPECT_EQ(code, 0) << "10: not kept, 11: the save did not fail";
  EXPECT_EQ(ReadFile(path), Image(5, 1));
  EXPECT_FALSE(fs::exists(path + ".new"));
}

// A link planted where the new image goes is removed, not written through:
// the file it points to stays as it was and the image is a plain file.
TEST(UnitEeprom, SaveNeverWritesThroughALinkInPlaceOfTheNewImage) {
  TempDir dir;
  std::string path = dir / "unit.eeprom";
  std::string victim = dir / "victim";
  WriteFile(victim, Bytes{'k', 'e', 'e', 'p'});
  fs::create_symlink(victim, path + ".new");
  unit::SimulatedUnit u;
  ASSERT_TRUE(u.KeepIn(path));
  uint64_t now = 0;
  Converse(u, now, {0xC2, 21});
  EXPECT_FALSE(u.LastSaveFailed()) << u.EepromError();
  EXPECT_EQ(ReadFile(victim), Bytes({'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(ReadFile(path).at(0), 21);
  // symlink_status looks at the link itself. Following it, as a plain exists on the path does,
  // would report a link to a missing file as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".new")));
}

TEST(UnitEeprom, SaveAfterAFailureSucceedsAgain) {
  TempDir dir;
  std::string path = dir / "unit.eeprom";
  unit::SimulatedUnit u;
  ASSERT_TRUE(u.KeepIn(path));
  fs::create_directory(path + ".new");
  uint64_t now = 0;
  Converse(u, now, {0xC2, 12});
  EXPECT_TRUE(u.LastSaveFailed());
  fs::remove(path + ".new");
  // With the obstacle gone the next completed exchange saves again, which also has to clear the
  // failure flag and the error text of the one before.
  Converse(u, now, {0xC2, 13});
  EXPECT_FALSE(u.LastSaveFailed());
  EXPECT_EQ(u.EepromError(), "");
  EXPECT_EQ(ReadFile(path).at(0), 13);
}

}  // namespace
}  // namespace unittest
