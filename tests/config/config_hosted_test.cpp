// The settings file on the hosted PC: DOS file services over real files in a
// fresh folder, where names, directories and permissions are the host's.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "configurator/config.h"
#include "pc/hosted/machine.h"
#include "tests/support/machine_in_folder.h"

namespace {

class HostedFiles : public testsupport::MachineInFolder {
 protected:
  HostedFiles() : MachineInFolder("vrl_config_") {}
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
};

std::string DefaultText() {
  std::string text;
  for (int b = 1; b <= 64; ++b) text += std::to_string(DefaultConfig[b]) + "\r\n";
  return text + "10\r\n";
}

TEST_F(HostedFiles, MissingFileLeavesDefaults) {
  ButtonConfig config = DefaultConfig;
  EXPECT_FALSE(LoadConfig(config, ConfigFileName));
  EXPECT_EQ(config, DefaultConfig);
}

TEST_F(HostedFiles, LoadsFileInCurrentDirectory) {
  Put("VRLGUI.CFG", "  42\r\n$2a\r\nnot a number\r\n300\r\n");
  ButtonConfig config = DefaultConfig;
  EXPECT_TRUE(LoadConfig(config, ConfigFileName));
  ButtonConfig expected = DefaultConfig;
  expected[1] = 42;
  expected[2] = 42;
  expected[3] = 44;
  EXPECT_EQ(config, expected);
}

TEST_F(HostedFiles, LfOnlyFileChangesNothingAndSucceeds) {
  Put("VRLGUI.CFG", "1\n2\n3\n4\n");
  ButtonConfig config = DefaultConfig;
  EXPECT_TRUE(LoadConfig(config, ConfigFileName));
  EXPECT_EQ(config, DefaultConfig);
}

TEST_F(HostedFiles, DirectoryAsSettingsFileFailsToLoad) {
  ASSERT_EQ(mkdir("VRLGUI.CFG", 0700), 0);
  ButtonConfig config = DefaultConfig;
  EXPECT_FALSE(LoadConfig(config, ConfigFileName));
  EXPECT_EQ(config, DefaultConfig);
}

TEST_F(HostedFiles, SaveWritesExactBytesAndLeavesNoTemporary) {
  ASSERT_TRUE(SaveConfig(DefaultConfig, ConfigFileName));
  const std::string text = Text("VRLGUI.CFG");
  EXPECT_EQ(text.size(), 256u);
  EXPECT_EQ(text.substr(0, 8), "83\r\n84\r\n");
  EXPECT_EQ(text.substr(248), "96\r\n10\r\n");
  EXPECT_EQ(text, DefaultText());
  EXPECT_FALSE(Exists("VRLGUI.$$$"));
}

// DOS renames do not replace: the existing file has to make way.
TEST_F(HostedFiles, SaveReplacesLongerExistingFile) {
  Put("VRLGUI.CFG", std::string(1000, '7') + "\r\n");
  ASSERT_TRUE(SaveConfig(DefaultConfig, ConfigFileName));
  EXPECT_EQ(Text("VRLGUI.CFG"), DefaultText());
  EXPECT_FALSE(Exists("VRLGUI.$$$"));
}

TEST_F(HostedFiles, SaveThenLoadRoundTrip) {
  ButtonConfig config;
  for (int i = 0; i <= 64; ++i) config[i] = uint8_t(255 - i * 3);
  config[kKeyBounce] = 127;
  ASSERT_TRUE(SaveConfig(config, ConfigFileName));
  ButtonConfig back = DefaultConfig;
  ASSERT_TRUE(LoadConfig(back, ConfigFileName));
  EXPECT_EQ(back, config);
}

TEST_F(HostedFiles, SaveIntoMissingDirectoryFails) {
  EXPECT_FALSE(SaveConfig(DefaultConfig, "NODIR\\VRLGUI.CFG"));
  EXPECT_FALSE(Exists("NODIR"));
}

TEST_F(HostedFiles, SaveOntoDirectoryFailsAndLeavesIt) {
  ASSERT_EQ(mkdir("VRLGUI.CFG", 0700), 0);
  Put("VRLGUI.CFG/inside", "kept");
  EXPECT_FALSE(SaveConfig(DefaultConfig, ConfigFileName));
  EXPECT_EQ(Text("VRLGUI.CFG/inside"), "kept");
  EXPECT_FALSE(Exists("VRLGUI.$$$"));
}

TEST_F(HostedFiles, SaveInReadOnlyDirectoryFailsAndKeepsOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: directory permissions do not stop writes";
  ASSERT_EQ(mkdir("RO", 0700), 0);
  Put("RO/VRLGUI.CFG", "5\r\n");
  ASSERT_EQ(chmod("RO", 0500), 0);
  EXPECT_FALSE(SaveConfig(DefaultConfig, "RO\\VRLGUI.CFG"));
  chmod("RO", 0700);
  EXPECT_EQ(Text("RO/VRLGUI.CFG"), "5\r\n");
  EXPECT_FALSE(Exists("RO/VRLGUI.$$$"));
}

// The temporary file goes beside the target, not into the current directory.
TEST_F(HostedFiles, SaveInSubdirectoryUsesTemporaryBesideTarget) {
  ASSERT_EQ(mkdir("SUB", 0700), 0);
  Put("SUB/VRLGUI.CFG", "1\r\n");
  ASSERT_TRUE(SaveConfig(DefaultConfig, "SUB\\VRLGUI.CFG"));
  EXPECT_EQ(Text("SUB/VRLGUI.CFG"), DefaultText());
  EXPECT_FALSE(Exists("SUB/VRLGUI.$$$"));
  EXPECT_FALSE(Exists("VRLGUI.$$$"));
  EXPECT_FALSE(Exists("VRLGUI.CFG"));
}

}  // namespace
