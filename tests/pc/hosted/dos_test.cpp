// DOS of the hosted PC: files over POSIX with DOS error codes, the handle
// limit, the standard handles, memory blocks, vectors and handler addresses,
// the program image and the command tail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include "pc/hosted/dos.h"
#include "pc/hosted/machine.h"
#include "pc/pc.h"
#include "tests/support/machine_in_folder.h"

namespace {

using hosted::Dos;

class DosFiles : public testsupport::MachineInFolder {
 protected:
  DosFiles() : MachineInFolder("dos_test_") {}
  static void Put(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
  static std::string Get(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

TEST_F(DosFiles, CreateWriteCloseOpenReadBack) {
  uint16_t h = 0, done = 0;
  ASSERT_EQ(pc::DosCreate("NEW.TXT", h), 0);
  EXPECT_GE(h, 5) << "0..4 belong to the standard devices";
  EXPECT_EQ(pc::DosWrite(h, "12\r\n", 4, done), 0);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(pc::DosClose(h), 0);
  EXPECT_EQ(Get("NEW.TXT"), "12\r\n");
  ASSERT_EQ(pc::DosOpen("NEW.TXT", pc::OpenMode::Read, h), 0);
  char buffer[16];
  EXPECT_EQ(pc::DosRead(h, buffer, sizeof buffer, done), 0);
  EXPECT_EQ(std::string(buffer, done), "12\r\n");
  EXPECT_EQ(pc::DosRead(h, buffer, sizeof buffer, done), 0);
  EXPECT_EQ(done, 0) << "end of file: no error, nothing read";
  EXPECT_EQ(pc::DosClose(h), 0);
}

TEST_F(DosFiles, ErrorCodesOfOpening) {
  mkdir("SUB", 0755);
  Put("SUB/IN.TXT", "x");
  Put("LOCKED.TXT", "x");
  chmod("LOCKED.TXT", 0000);
  bool root = geteuid() == 0;
  struct Case {
    const char* name;
    pc::OpenMode mode;
    uint16_t error;
  };
  const Case cases[] = {
      {"MISSING.TXT", pc::OpenMode::Read, 2},   {"NODIR\\X.TXT", pc::OpenMode::Read, 3},
      {"SUB\\IN.TXT", pc::OpenMode::Read, 0},   {"sub\\in.txt", pc::OpenMode::Read, 0},  // names are taken without case
      {"C:SUB\\IN.TXT", pc::OpenMode::Read, 0}, {"", pc::OpenMode::Read, 2},
      {"SUB", pc::OpenMode::Write, 5},          {"LOCKED.TXT", pc::OpenMode::Read, uint16_t(root ? 0 : 5)},
  };
  for (const Case& c : cases) {
    uint16_t h = 0xFFFF;
    EXPECT_EQ(pc::DosOpen(c.name, c.mode, h), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(pc::DosClose(h), 0);
    }
  }
}

TEST_F(DosFiles, DirectoryOpensForReadingAndThenFailsToRead) {
  mkdir("FOLDER", 0755);
  uint16_t h = 0, done = 7;
  ASSERT_EQ(pc::DosOpen("FOLDER", pc::OpenMode::Read, h), 0);
  char b[4];
  EXPECT_EQ(pc::DosRead(h, b, 4, done), 5);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(pc::DosClose(h), 0);
  uint16_t created;
  EXPECT_EQ(pc::DosCreate("FOLDER", created), 5);
}

// Reads by name held to regular files of a length, as the configurator's
// DOS has them: anything else does not open (and a FIFO's bytes stay in it),
// and a regular file, or a link to one, ends at the length, read in pieces
// or whole. Without the hold every kind opens, as a script named on the
// command line may be a FIFO or a device.
TEST_F(DosFiles, ReadsHeldToRegularFilesEndAtTheLength) {
  Put("SHORT.TXT", "123456789");
  Put("EXACT.TXT", "1234567890");
  Put("LONG.TXT", "1234567890ABC");
  ASSERT_EQ(symlink("LONG.TXT", "LINK.TXT"), 0);
  ASSERT_EQ(symlink("/dev/zero", "ZERO"), 0);
  ASSERT_EQ(mkdir("FOLDER", 0755), 0);
  ASSERT_EQ(mkfifo("FIFO", 0600), 0);
  int writer = open("FIFO", O_RDWR);  // a writer that stays
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "abc", 3), 3);
  struct Case {
    const char* name;
    uint16_t error;    // held to 10 bytes
    const char* text;  // what is read then
  };
  const Case cases[] = {
      {"SHORT.TXT", 0, "123456789"},
      {"EXACT.TXT", 0, "1234567890"},
      {"LONG.TXT", 0, "1234567890"},
      {"LINK.TXT", 0, "1234567890"},
      {"ZERO", 5, ""},
      {"FOLDER", 5, ""},
      {"FIFO", 5, ""},
  };
  for (uint16_t piece : {4, 512}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      machine.dos.regularFilesOnlyUpTo = 10;
      uint16_t h = 0;
      ASSERT_EQ(pc::DosOpen(c.name, pc::OpenMode::Read, h), c.error);
      if (c.error == 0) {
        std::string text;
        char b[512];
        uint16_t done = 0;
        do {
          ASSERT_EQ(pc::DosRead(h, b, piece, done), 0);
          text.append(b, done);
        } while (done > 0 && text.size() < 100);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(pc::DosClose(h), 0);
      }
      machine.dos.regularFilesOnlyUpTo = Dos::kAnyFile;
      ASSERT_EQ(pc::DosOpen(c.name, pc::OpenMode::Read, h), 0) << "without the hold";
      EXPECT_EQ(pc::DosClose(h), 0);
    }
  }
  int left = 0;
  EXPECT_EQ(ioctl(writer, FIONREAD, &left), 0);
  EXPECT_EQ(left, 3) << "the FIFO was read";
  close(writer);
  // Writing is not held: a file opens for it as before.
  machine.dos.regularFilesOnlyUpTo = 10;
  uint16_t h = 0;
  ASSERT_EQ(pc::DosOpen("LONG.TXT", pc::OpenMode::ReadWrite, h), 0);
  char b[20];
  uint16_t done = 0;
  EXPECT_EQ(pc::DosRead(h, b, sizeof b, done), 0);
  EXPECT_EQ(done, 13);
  EXPECT_EQ(pc::DosClose(h), 0);
}

TEST_F(DosFiles, CreateErrors) {
  uint16_t h;
  EXPECT_EQ(pc::DosCreate("NODIR\\NEW.TXT", h), 3);
  Put("OLD.TXT", "old contents");
  ASSERT_EQ(pc::DosCreate("old.txt", h), 0) << "an existing file is found without case and emptied";
  EXPECT_EQ(pc::DosClose(h), 0);
  EXPECT_EQ(Get("OLD.TXT"), "");
}

// Create-new takes no name that is there already, whatever it is, and never
// follows a link: the file the link leads to stays as it was.
TEST_F(DosFiles, CreateNewOnlyUnderAFreeName) {
  Put("OLD.TXT", "old contents");
  Put("TARGET.TXT", "precious");
  ASSERT_EQ(symlink("TARGET.TXT", "LINK.TXT"), 0);
  ASSERT_EQ(symlink("NOWHERE.TXT", "DANGLING.TXT"), 0);
  mkdir("FOLDER", 0755);
  const struct {
    const char* name;
    uint16_t error;
  } cases[] = {{"old.txt", 0x50}, {"LINK.TXT", 0x50},    {"DANGLING.TXT", 0x50},
               {"FOLDER", 0x50},  {"NODIR\\NEW.TXT", 3}, {"", 3}};
  for (const auto& c : cases) {
    uint16_t h = 99;
    EXPECT_EQ(pc::DosCreateNew(c.name, h), c.error) << c.name;
    EXPECT_EQ(h, 99) << c.name;
  }
  EXPECT_EQ(Get("OLD.TXT"), "old contents");
  EXPECT_EQ(Get("TARGET.TXT"), "precious");
  EXPECT_EQ(access("NOWHERE.TXT", F_OK), -1) << "a dangling link is not followed either";
  uint16_t h;
  uint16_t done;
  ASSERT_EQ(pc::DosCreateNew("NEW.TXT", h), 0);
  EXPECT_EQ(pc::DosWrite(h, "new", 3, done), 0);
  EXPECT_EQ(pc::DosClose(h), 0);
  EXPECT_EQ(Get("NEW.TXT"), "new");
}

TEST_F(DosFiles, HandleLimitAndInvalidHandles) {
  Put("F.TXT", "x");
  std::vector<uint16_t> open;
  uint16_t h, error;
  while ((error = pc::DosOpen("F.TXT", pc::OpenMode::Read, h)) == 0) open.push_back(h);
  EXPECT_EQ(error, 4);
  EXPECT_EQ(open.size(), Dos::kHandles - Dos::kFirstFileHandle);
  EXPECT_EQ(pc::DosClose(open.back()), 0);
  EXPECT_EQ(pc::DosClose(open.back()), 6) << "closed twice";
  EXPECT_EQ(pc::DosOpen("F.TXT", pc::OpenMode::Read, h), 0);
  EXPECT_EQ(h, open.back()) << "the freed handle is given again";
  uint16_t done;
  char b;
  EXPECT_EQ(pc::DosRead(19 + 1, &b, 1, done), 6);
  EXPECT_EQ(pc::DosWrite(300, &b, 1, done), 6);
}

TEST_F(DosFiles, WriteOfNothingCutsTheFileAtItsPosition) {
  Put("CUT.TXT", "abcdef");
  uint16_t h, done;
  ASSERT_EQ(pc::DosOpen("CUT.TXT", pc::OpenMode::ReadWrite, h), 0);
  char b[3];
  pc::DosRead(h, b, 3, done);
  EXPECT_EQ(pc::DosWrite(h, "", 0, done), 0);
  pc::DosClose(h);
  EXPECT_EQ(Get("CUT.TXT"), "abc");
}

TEST_F(DosFiles, RenameAndDelete) {
  Put("A.TXT", "a");
  Put("B.TXT", "b");
  mkdir("D", 0755);
  struct Case {
    const char* from;
    const char* to;
    uint16_t error;
  };
  const Case renames[] = {
      {"NONE.TXT", "C.TXT", 2}, {"A.TXT", "NODIR\\C.TXT", 3}, {"A.TXT", "D", 5},  // a directory is never replaced
      {"D", "B.TXT", 5},                                                          // nor a file by a directory
      {"a.txt", "C.TXT", 0},    {"C.TXT", "b.txt", 0},  // unlike DOS, an existing file is replaced, in one step
  };
  for (const Case& c : renames) EXPECT_EQ(pc::DosRename(c.from, c.to), c.error) << c.from << " " << c.to;
  EXPECT_EQ(Get("B.TXT"), "a");
  EXPECT_EQ(access("A.TXT", F_OK), -1);
  ASSERT_EQ(pc::DosRename("B.TXT", "C.TXT"), 0);
  EXPECT_EQ(Get("C.TXT"), "a");
  EXPECT_EQ(pc::DosDelete("C.TXT"), 0);
  EXPECT_EQ(access("C.TXT", F_OK), -1);
  EXPECT_EQ(pc::DosDelete("C.TXT"), 2);
  EXPECT_EQ(pc::DosDelete("D"), 5);
  EXPECT_EQ(pc::DosDelete("NODIR\\X"), 3);
}

// What stands at the new name: a regular file or a link (the link itself,
// never what it leads to) gives way; anything else stays, with the file
// under its old name.
TEST_F(DosFiles, RenameReplacesOnlyAFileOrALink) {
  const bool root = geteuid() == 0;
  Put("aim.txt", "aim");
  mkdir("aimdir", 0755);
  struct Case {
    const char* name;
    std::function<bool()> make;  // puts "TO" in place; false: cannot here
    uint16_t error;
  };
  const Case cases[] = {
      {"regular file", [] { return bool(std::ofstream("TO") << "old"); }, 0},
      {"link to a file", [] { return symlink("aim.txt", "TO") == 0; }, 0},
      {"link to a directory", [] { return symlink("aimdir", "TO") == 0; }, 0},
      {"dangling link", [] { return symlink("none", "TO") == 0; }, 0},
      {"directory", [] { return mkdir("TO", 0755) == 0; }, 5},
      {"FIFO", [] { return mkfifo("TO", 0644) == 0; }, 5},
      {"socket",
       [] {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         strcpy(addr.sun_path, "TO");
         bool made = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
         close(fd);
         return made;
       },
       5},
      {"character device", [root] { return root && mknod("TO", S_IFCHR | 0644, makedev(1, 3)) == 0; }, 5},
  };
  for (const Case& c : cases) {
    unlink("TO");
    rmdir("TO");
    Put("FROM.TXT", "new");
    struct stat before;
    if (!c.make()) {
      EXPECT_STREQ(c.name, "character device") << "only a device needs root";
      continue;
    }
    ASSERT_EQ(lstat("TO", &before), 0) << c.name;
    EXPECT_EQ(pc::DosRename("FROM.TXT", "TO"), c.error) << c.name;
    struct stat after;
    ASSERT_EQ(lstat("TO", &after), 0) << c.name;
    if (c.error == 0) {
      EXPECT_TRUE(S_ISREG(after.st_mode)) << c.name;
      EXPECT_EQ(Get("TO"), "new") << c.name;
      EXPECT_EQ(access("FROM.TXT", F_OK), -1) << c.name;
    } else {
      EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
      EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
      EXPECT_EQ(Get("FROM.TXT"), "new") << c.name;
    }
  }
  EXPECT_EQ(Get("aim.txt"), "aim") << "a link's file is never written";
  unlink("TO");
  rmdir("TO");
}

// A file this DOS created is renamed only while its name still holds it:
// replaced since (a link, a file of another's, under the name in another
// case), the rename fails and the new name keeps what it had. A file the DOS
// did not create, or one created anew under the name, renames as before.
TEST_F(DosFiles, ACreatedFileRenamesOnlyWhileItsNameHoldsIt) {
  const struct {
    const char* what;
    std::function<void()> meanwhile;
    uint16_t error;
  } cases[] = {
      {"nothing", [] {}, 0},
      {"a link in its place",
       [] {
         unlink("NEW.TMP");
         symlink("OTHER.TXT", "NEW.TMP");
       },
       5},
      {"another file in its place, under the name in lower case",
       [] {
         unlink("NEW.TMP");
         std::ofstream("new.tmp") << "theirs";
       },
       5},
      {"deleted and created anew by the DOS",
       [] {
         uint16_t again = 0, done = 0;
         pc::DosDelete("NEW.TMP");
         pc::DosCreateNew("NEW.TMP", again);
         pc::DosWrite(again, "anew", 4, done);
         pc::DosClose(again);
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"NEW.TMP", "new.tmp", "TARGET.TXT"}) unlink(name);
    Put("OTHER.TXT", "other");
    Put("TARGET.TXT", "old");
    uint16_t h = 0, done = 0;
    ASSERT_EQ(pc::DosCreateNew("NEW.TMP", h), 0);
    ASSERT_EQ(pc::DosWrite(h, "mine", 4, done), 0);
    ASSERT_EQ(pc::DosClose(h), 0);
    c.meanwhile();
    machine.dos.ClearWriteFault();
    EXPECT_EQ(pc::DosRename("NEW.TMP", "TARGET.TXT"), c.error);
    if (c.error == 0) {
      EXPECT_NE(Get("TARGET.TXT"), "old");
      EXPECT_EQ(machine.dos.WriteFault(), "");
    } else {
      EXPECT_EQ(Get("TARGET.TXT"), "old");
      EXPECT_EQ(machine.dos.WriteFault(), "NEW.TMP no longer holds the file written");
    }
    EXPECT_EQ(Get("OTHER.TXT"), "other");
  }
  // The settings' old file steps aside under another name: it was never
  // created here.
  Put("OLD.TXT", "old");
  EXPECT_EQ(pc::DosRename("OLD.TXT", "ASIDE.TXT"), 0);
}

// A parameter led by "/" is a host path when it holds a second "/" or
// names an existing file; a lone "/S" or a directory stays a switch.
TEST(DosParameters, ASlashLedParameterIsAPathWhenTheHostSaysSo) {
  const struct {
    const char* parameter;
    bool path;
  } cases[] = {
      {"/tmp/none.scr", true}, {"/no/such/dir", true}, {"//", true},    {"/S", false},
      {"/H", false},           {"/?", false},          {"/tmp", false}, {"/", false},
      {"tmp/x.scr", false},    {"-S", false},          {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Dos::IsPathParameter(c.parameter), c.path) << c.parameter;
  // A file of the root folder itself, where the test may make one.
  const std::string atRoot = "/vrl_dos_test_" + std::to_string(getpid()) + ".scr";
  if (!std::ofstream(atRoot)) GTEST_SKIP() << "the root folder takes no file here";
  EXPECT_TRUE(Dos::IsPathParameter(atRoot.c_str()));
  unlink(atRoot.c_str());
  EXPECT_FALSE(Dos::IsPathParameter(atRoot.c_str())) << "gone, it is a switch again";
}

TEST_F(DosFiles, StandardHandles) {
  uint16_t done;
  EXPECT_EQ(pc::DosWrite(pc::kStdOut, "", 0, done), 0);
  EXPECT_EQ(pc::DosIsConsoleInput(pc::kStdIn), bool(isatty(0)));
  EXPECT_FALSE(pc::DosIsConsoleInput(7)) << "a closed handle is no console";
  Put("F.TXT", "x");
  uint16_t h;
  pc::DosOpen("F.TXT", pc::OpenMode::Read, h);
  EXPECT_FALSE(pc::DosIsConsoleInput(h));
  EXPECT_EQ(pc::DosClose(pc::kStdIn), 0);
  char b;
  EXPECT_EQ(pc::DosRead(pc::kStdIn, &b, 1, done), 6) << "closed like any handle";
  EXPECT_NE(fcntl(0, F_GETFD), -1) << "the host's own stdin stays open";
}

TEST_F(DosFiles, MemoryBlocksUntilTheTopOfConventionalMemory) {
  std::vector<uint16_t> frames;
  uint16_t seg;
  while ((seg = pc::DosAllocate(4000)) != 0) frames.push_back(seg);
  ASSERT_GE(frames.size(), 8u);
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GE(frames[i], frames[i - 1] + 4000);
  EXPECT_LE(uint32_t(frames.back()) + 4000, 0xA000u);
  EXPECT_GE(frames.front(), Dos::kImageSegment);
  uint16_t middle = frames[frames.size() / 2];
  pc::DosFree(middle);
  EXPECT_EQ(pc::DosAllocate(4000), middle) << "a freed block is found again";
  EXPECT_EQ(pc::DosAllocate(0), 0);
}

void HandlerA() {}
void HandlerB() {}

TEST_F(DosFiles, VectorsLiveInTheTableAtZero) {
  pc::Far v9 = pc::DosGetVector(9);
  EXPECT_EQ(v9.segment, 0xF000) << "the BIOS keyboard handler in ROM";
  pc::Far a = pc::HandlerAddress(HandlerA);
  pc::Far b = pc::HandlerAddress(HandlerB);
  EXPECT_FALSE(a.segment == b.segment && a.offset == b.offset);
  pc::Far again = pc::HandlerAddress(HandlerA);
  EXPECT_TRUE(again.segment == a.segment && again.offset == a.offset);
  pc::DosSetVector(9, a);
  EXPECT_EQ(pc::Peek8({0, 36}), uint8_t(a.offset));
  EXPECT_EQ(pc::Peek8({0, 38}), uint8_t(a.segment));
  EXPECT_EQ(pc::Peek8({0, 39}), uint8_t(a.segment >> 8));
  pc::Far read = pc::DosGetVector(9);
  EXPECT_TRUE(read.segment == a.segment && read.offset == a.offset);
  EXPECT_EQ(machine.dos.HandlerAt(read), &HandlerA);
  pc::DosSetVector(9, v9);
  EXPECT_EQ(machine.dos.HandlerAt(pc::DosGetVector(9)), nullptr);
}

TEST(DosImage, BlocksLoadAtParagraphBoundariesInOrder) {
  hosted::Memory* memory = new hosted::Memory();
  Dos dos(*memory);
  static const uint8_t one[17] = {1, 2, 3};
  static const uint8_t two[5] = {9, 8, 7, 6, 5};
  hosted::ImageBlock blocks[] = {{one, 17}, {two, 5}};
  dos.LoadImage(blocks, 2);
  pc::Far a = dos.Block(0), b = dos.Block(1);
  EXPECT_EQ(a.offset, 0);
  EXPECT_EQ(b.segment, a.segment + 2) << "17 bytes take two paragraphs";
  EXPECT_EQ(memory->At(b)[4], 5);
  EXPECT_EQ(memory->At(a)[2], 3);
  EXPECT_GE(dos.Allocate(1), b.segment + 1) << "free memory starts after the image";
  delete memory;
}

TEST(DosTail, CommandTailInThePspAndAsText) {
  hosted::Memory* memory = new hosted::Memory();
  Dos dos(*memory);
  dos.SetCommandTail(" /S SCRIPT.TXT");
  EXPECT_STREQ(dos.CommandTail(), " /S SCRIPT.TXT");
  const uint8_t* psp = memory->bytes + (Dos::kPspSegment << 4) + 0x80;
  EXPECT_EQ(psp[0], 14);
  EXPECT_EQ(psp[15], 0x0D);
  dos.SetCommandTail(std::string(200, 'x'));
  EXPECT_EQ(std::string(dos.CommandTail()).size(), 126u) << "the PSP holds 126 characters";
  delete memory;
}

}  // namespace
