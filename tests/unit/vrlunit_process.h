// vrlunit as a process, for the tests that watch it from outside: worked
// through its standard input (a pipe), serving a socket, and a PC connected
// to it there. VrlunitOnSocket serves a socket "line" in a folder of its own.
//
//   unittest::VrlunitOnSocket unit;
//   ASSERT_TRUE(unit.Serving());
//   testsupport::SocketPc pc(unit.path);
//   ASSERT_TRUE(unit.Connect(pc));
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/socket_pc.h"
#include "tests/support/temp_dir.h"

namespace unittest {

class VrlunitProcess : public testsupport::Child {
 public:
  // args: its command line after the program's name; env: as ChildOptions::env.
  explicit VrlunitProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
      : Child(Options(args, env)) {}

  // It said that it serves its socket.
  ::testing::AssertionResult Serving() {
    if (WaitError("serving")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "vrlunit does not serve: " << Error();
  }
  // pc reached the socket and the unit said it took it.
  ::testing::AssertionResult Connect(const testsupport::SocketPc& pc) {
    if (!pc.Connected()) return ::testing::AssertionFailure() << "the PC could not connect";
    if (!WaitError("PC connected")) return ::testing::AssertionFailure() << "the unit took no PC: " << Error();
    return ::testing::AssertionSuccess();
  }

 private:
  static testsupport::ChildOptions Options(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv = {VRLUNIT_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildOptions o = testsupport::ChildCommand(argv);
    o.env = env;
    return o;
  }
};

// The folder and its socket's path, made before the unit that serves it.
struct VrlunitFolder {
  testsupport::TempDir dir;
  const std::string path = dir / "line";
};

class VrlunitOnSocket : public VrlunitFolder, public VrlunitProcess {
 public:
  explicit VrlunitOnSocket(const std::vector<std::string>& env = {}) : VrlunitProcess({path}, env) {}
};

}  // namespace unittest
