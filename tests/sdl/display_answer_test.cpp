// Whether an X display answers before SDL opens it (sdl/display_answer.h):
// the places a display name leads to, and the wait on a socket that takes
// the connection and says nothing, keeps it waiting, answers, refuses or
// closes, or that the program's end cuts short.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sdl/display_answer.h"
#include "tests/support/temp_dir.h"

namespace hosted {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string Describe(const DisplayPlace& p) {
  if (p.tcp) return "tcp " + p.host + " " + std::to_string(p.port);
  size_t length = p.localLength - offsetof(sockaddr_un, sun_path);
  if (p.local.sun_path[0] == '\0') return "@" + std::string(p.local.sun_path + 1, length - 1);
  return std::string(p.local.sun_path, length - 1);  // without the final zero byte
}

TEST(DisplayPlaces, ANameLeadsWhereXlibLooksInItsOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> places;
  } const cases[] = {
      {":0", {"@/tmp/.X11-unix/X0", "/tmp/.X11-unix/X0", "tcp localhost 6000"}},
      {":12.1", {"@/tmp/.X11-unix/X12", "/tmp/.X11-unix/X12", "tcp localhost 6012"}},
      {"unix:3", {"@/tmp/.X11-unix/X3", "/tmp/.X11-unix/X3"}},  // no TCP for a host named
      {"unix/:4", {"@/tmp/.X11-unix/X4", "/tmp/.X11-unix/X4"}},
      {"localhost:10.0", {"tcp localhost 6010"}},  // as ssh forwards a display
      {"tcp/example.net:2", {"tcp example.net 6002"}},
      {"10.0.0.7:1", {"tcp 10.0.0.7 6001"}},
      // Names Xlib turns down: nothing to try.
      {"", {}},
      {"0", {}},
      {":", {}},
      {":x", {}},
      {":1.", {}},
      {":1.x", {}},
      {":1x", {}},
      {"tcp/:0", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const DisplayPlace& p : DisplayPlaces(c.name)) got.push_back(Describe(p));
    EXPECT_EQ(got, c.places) << "\"" << c.name << "\"";
  }
}

DisplayPlace PlaceAt(const std::string& path) {
  DisplayPlace p;
  p.local.sun_family = AF_UNIX;
  snprintf(p.local.sun_path, sizeof p.local.sun_path, "%s", path.c_str());
  p.localLength = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return p;
}

int ListenAt(const std::string& path, int backlog) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  DisplayPlace p = PlaceAt(path);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&p.local), p.localLength) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool NeverEnding() { return false; }
std::atomic<bool> endAsked{false};
bool EndAsked() { return endAsked.load(); }

constexpr int kWaitMs = 400;

// What a server at the other end does with the connection it took.
enum class Server { Silent, Answers, Closes, KeepsWaiting, Nobody };

struct ProbeRun {
  DisplayStart start;
  long long ms;
  std::string received;  // what the server read before it answered
};

ProbeRun Probe(const testsupport::TempDir& dir, Server server, bool (*ending)() = NeverEnding) {
  std::string path = dir / "X0";
  int listener = server == Server::Nobody ? -1 : ListenAt(path, 0);
  std::vector<int> held;
  if (server == Server::KeepsWaiting) {  // its one place in the queue taken, never accepted
    int queued = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    DisplayPlace p = PlaceAt(path);
    EXPECT_EQ(connect(queued, reinterpret_cast<const sockaddr*>(&p.local), p.localLength), 0);
    held.push_back(queued);
  }
  std::string received;
  std::thread serving([&] {
    if (server == Server::Nobody || server == Server::KeepsWaiting) return;
    int peer = accept(listener, nullptr, nullptr);
    if (peer < 0) return;
    held.push_back(peer);
    if (server == Server::Closes) {
      close(peer);
      held.pop_back();
      return;
    }
    if (server != Server::Answers) return;
    char bytes[12];
    size_t got = 0;
    while (got < sizeof bytes) {
      ssize_t n = read(peer, bytes + got, sizeof bytes - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    received.assign(bytes, got);
    const char refused[8] = {0, 0, 11, 0, 0, 0, 0, 0};  // "Failed": still an answer
    EXPECT_EQ(write(peer, refused, sizeof refused), ssize_t(sizeof refused));
  });
  auto start = Clock::now();
  DisplayStart s = DisplayAnswers({PlaceAt(path)}, kWaitMs, ending);
  long long ms = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
  if (listener >= 0) shutdown(listener, SHUT_RDWR);  // a server still in accept lets go
  serving.join();
  for (int fd : held) close(fd);
  if (listener >= 0) close(listener);
  unlink(path.c_str());
  return ProbeRun{s, ms, received};
}

TEST(DisplayAnswers, ASilentServerIsToldApartWithinTheWait) {
  struct Case {
    const char* name;
    Server server;
    DisplayStart want;
    bool waitsItOut;
  } const cases[] = {
      {"takes the connection and says nothing", Server::Silent, DisplayStart::Silent, true},
      {"leaves the connection in its queue", Server::KeepsWaiting, DisplayStart::Silent, true},
      {"answers the setup, if only with a refusal", Server::Answers, DisplayStart::Go, false},
      {"closes the connection", Server::Closes, DisplayStart::Go, false},
      {"is not there: SDL finds out", Server::Nobody, DisplayStart::Go, false},
  };
  testsupport::TempDir dir("vrl_display_answer_");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRun r = Probe(dir, c.server);
    EXPECT_EQ(r.start, c.want);
    if (c.waitsItOut) {
      EXPECT_GE(r.ms, kWaitMs - 5);
      EXPECT_LT(r.ms, kWaitMs + 300);
    } else {
      EXPECT_LT(r.ms, kWaitMs / 2);
    }
    if (c.server == Server::Answers) {
      // The opening of a connection setup: little-endian, protocol 11.0, no authorisation.
      EXPECT_EQ(r.received, std::string("l\0\x0b\0\0\0\0\0\0\0\0\0", 12));
    }
  }
}

TEST(DisplayAnswers, TheProgramsEndCutsTheWaitShort) {
  testsupport::TempDir dir("vrl_display_answer_");
  for (Server server : {Server::Silent, Server::KeepsWaiting}) {
    endAsked = false;
    std::thread asker([] {
      std::this_thread::sleep_for(milliseconds(100));
      endAsked = true;
    });
    ProbeRun r = Probe(dir, server, EndAsked);
    asker.join();
    EXPECT_EQ(r.start, DisplayStart::Ending);
    EXPECT_LT(r.ms, 100 + 2 * kDisplayAnswerSliceMs + 50);
  }
}

TEST(DisplayAnswers, APlaceThatTakesNothingLeadsToTheNext) {
  testsupport::TempDir dir("vrl_display_answer_");
  std::string path = dir / "X1";
  int listener = ListenAt(path, 4);
  ASSERT_GE(listener, 0);
  auto start = Clock::now();
  // Nothing at the first place; the second takes the connection and is silent.
  DisplayStart s = DisplayAnswers({PlaceAt(dir / "none"), PlaceAt(path)}, kWaitMs, NeverEnding);
  long long ms = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(s, DisplayStart::Silent);
  EXPECT_GE(ms, kWaitMs - 5);
  close(listener);
  EXPECT_EQ(DisplayAnswers({}, kWaitMs, NeverEnding), DisplayStart::Go) << "no place at all";
}

}  // namespace
}  // namespace hosted
