// A hosted PC for one test, its tick count starting at 0, with a fresh folder
// made current for the test and removed after it: the fixture of the tests
// of DOS file services over real files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pc/hosted/machine.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

class MachineInFolder : public ::testing::Test {
 protected:
  explicit MachineInFolder(const std::string& prefix)
      : machine(Options()), scope(machine), dir(prefix), here(dir.Path()) {
    EXPECT_TRUE(here.Entered());
  }
  ~MachineInFolder() override {
    EXPECT_TRUE(here.Leave());
    EXPECT_TRUE(dir.Remove());
  }

  hosted::Machine machine;
  hosted::MachineScope scope;
  TempDir dir;
  CurrentDir here;

 private:
  static hosted::MachineOptions Options() {
    hosted::MachineOptions o;
    o.startTick = 0;
    return o;
  }
};

}  // namespace testsupport
