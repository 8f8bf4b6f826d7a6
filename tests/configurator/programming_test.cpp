// Programming the unit and capturing keys on the hosted PC, with the
// simulated unit (or a stand-in device) on the keyboard line.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "configurator/config.h"
#include "configurator/programming.h"
#include "configurator/screen.h"
#include "link/clock.h"
#include "link/link.h"
#include "pc/hosted/bios.h"
#include "pc/hosted/machine.h"
#include "runtime/exit.h"
#include "tests/configurator/composer.h"
#include "tests/configurator/recording_line.h"
#include "tests/configurator/scripted_front_end.h"
#include "unit/simulated_unit.h"

namespace {

using script::kMs;

// Drives ProgramUnit, RunProgramming, WaitEcho and CaptureKey on a simulated PC and checks the
// bytes sent, the machine time spent and the state left behind. Bytes go through a RecordingLine,
// which logs them and can stop handing them on, to a SimulatedUnit that answers. The fixture sets
// up screen, link and clock for each test and resets CurrentConfig and ConfigChanged, which are
// globals. User actions come from scripted steps that run while the tested call waits, so a script
// has to be attached before that call.
hosted::MachineOptions Options() {
  hosted::MachineOptions o;
  o.startTick = 0x000C0000;
  return o;
}

class ProgrammingTest : public ::testing::Test {
 protected:
  explicit ProgrammingTest(const hosted::MachineOptions& options = Options())
      : machine(options), scope(machine), line(unit) {
    machine.SetLine(&line);
    ExitStepSet(nullptr);
    ScreenInit();
    LinkInit();
    ClockInit();
    ScreenOpen();
    CurrentConfig = DefaultConfig;
    ConfigChanged = false;
  }
  // Runs the exit chain while the machine still exists, then detaches the line: line is destroyed
  // before machine, which would otherwise keep a pointer to it.
  ~ProgrammingTest() override {
    ExitChainRun();
    machine.SetLine(nullptr);
  }
  double Ms() const { return double(machine.Now()) / kMs; }
  // Interrupt 9 is the keyboard interrupt. Finding the BIOS handler there again shows that the
  // link has put back the vector it took over.
  bool KeyboardVectorIsTheBios() {
    pc::Far v = pc::DosGetVector(9);
    return v.segment == hosted::Bios::kRomSegment && v.offset == uint16_t(hosted::Bios::Rom::KeyboardHandler);
  }
  // The bytes of a complete run in sending order: 0xC2 and the bounce, then 0xC1, 0x40 (64, the
  // number of table bytes that follow) and the key numbers of buttons 1 to 64. That makes 2 + 2 +
  // 64 = 68 bytes, each of which needs its echo.
  std::vector<uint8_t> FullRun(const ButtonConfig& c) {
    std::vector<uint8_t> b = {0xC2, c[0], 0xC1, 0x40};
    for (int i = 1; i <= 64; ++i) b.push_back(c[i]);
    return b;
  }

  // Declaration order matters: scope is built from machine, and line keeps a reference to unit, so
  // each must come after what it uses.
  hosted::Machine machine;
  hosted::MachineScope scope;
  unit::SimulatedUnit unit;
  script::RecordingLine line;
};

// ---- programming ------------------------------------------------------------

TEST_F(ProgrammingTest, AnAnsweringUnitGetsBounceAndTableWith68Acknowledgements) {
  CurrentConfig[0] = 37;
  // The values run from 200 to 249 and wrap: button 49 gets 249, button 50 gets 200. Neighbours
  // always differ, so a table shifted by one place would be noticed.
  for (int i = 1; i <= 64; ++i) CurrentConfig[i] = uint8_t(200 + i % 50);  // sent as stored
  EXPECT_TRUE(ProgramUnit());
  EXPECT_EQ(line.Bytes(), FullRun(CurrentConfig));
  EXPECT_EQ(unit.KeyBounce(), 37);
  for (int i = 1; i <= 64; ++i) EXPECT_EQ(unit.KeyAt(i), CurrentConfig[i]) << i;
  EXPECT_FALSE(LinkHeld);
  EXPECT_TRUE(KeyboardVectorIsTheBios());
  EXPECT_FALSE(ConfigChanged);
}

// Each exchange takes the link for itself: between them it is given back.
TEST_F(ProgrammingTest, EachExchangeHoldsTheLinkOnlyForItself) {
  std::vector<bool> heldAtSend;
  // Notes the state of LinkHeld at the moment of each write to the keyboard data port, which the
  // checks after each call returns could not see.
  machine.onPortAccess = [&](const hosted::PortAccess& a) {
    if (a.write && a.port == 0x60) heldAtSend.push_back(LinkHeld);
  };
  ASSERT_TRUE(SendKeyBounce());
  EXPECT_FALSE(LinkHeld);
  ASSERT_TRUE(SendKeyTable());
  EXPECT_FALSE(LinkHeld);
  machine.onPortAccess = nullptr;
  // SendKeyBounce accounts for 2 of the writes and SendKeyTable for 66.
  ASSERT_EQ(heldAtSend.size(), 68u);
  for (bool held : heldAtSend) EXPECT_TRUE(held);
}

// The PC sends a byte only after the one before was echoed, so sent is one more than answered: the
// last byte goes out and its echo never comes.
struct CutCase {
  const char* what;
  size_t answered;  // bytes the unit hears
  size_t sent;      // bytes the PC sends before it gives up
};

TEST_F(ProgrammingTest, ASilentUnitEndsTheExchangeAtTheFirstMissingEcho) {
  const CutCase cases[] = {
      {"never answers", 0, 1},
      {"answers the command only", 1, 2},
      {"bounce done, table command unanswered", 2, 3},
      {"key numbers of buttons 1..29 only", 4 + 29, 4 + 30},
      {"all but the last", 67, 68},
  };
  for (const CutCase& c : cases) {
    // RecordingLine compares passLimit with the size of sent, so clearing the log also restarts
    // the count for this case.
    line.sent.clear();
    line.passLimit = c.answered;
    double start = Ms();
    EXPECT_FALSE(ProgramUnit()) << c.what;
    ASSERT_EQ(line.sent.size(), c.sent) << c.what;
    std::vector<uint8_t> want = FullRun(CurrentConfig);
    // Cuts the full run down to the part sent before giving up. With 33 bytes answered, that is 34
    // bytes, ending with the key number of button 30.
    want.resize(c.sent);
    EXPECT_EQ(line.Bytes(), want) << c.what;
    // Given up a little more than 2000 ms after the last byte went out.
    double waited = Ms() - double(line.sent.back().time) / kMs;
    EXPECT_GT(waited, 2000) << c.what;
    // The margin of 60 ms is a little more than one PC timer tick of about 55 ms.
    EXPECT_LT(waited, 2000 + 60) << c.what;
    EXPECT_GT(Ms() - start, 2000) << c.what;
    EXPECT_FALSE(LinkHeld) << c.what;
    EXPECT_TRUE(KeyboardVectorIsTheBios()) << c.what;
    // Let the unit's half-done exchange lapse before the next case.
    machine.Advance(200 * kMs);
  }
}

// The web page's machine sleeps through the ticks its program does not see;
// the wait for an echo reads the clock, so its time limit ends as on the
// window's machine.
class PageProgrammingTest : public ProgrammingTest {
 protected:
  // Static because it is called for the base constructor's argument, before the object is built.
  static hosted::MachineOptions PageOptions() {
    hosted::MachineOptions o = Options();
    o.sleepThroughUnseenTicks = true;
    return o;
  }
  PageProgrammingTest() : ProgrammingTest(PageOptions()) {}
};

TEST_F(PageProgrammingTest, ASilentUnitStillTimesOutOnTime) {
  line.passLimit = 0;
  EXPECT_FALSE(ProgramUnit());
  ASSERT_EQ(line.sent.size(), 1u);
  double waited = Ms() - double(line.sent.back().time) / kMs;
  EXPECT_GT(waited, 2000);
  EXPECT_LT(waited, 2000 + 60);
}

// Covers both outcomes: SIZE_MAX lets every byte through, while 4 + 29 cuts the unit off inside
// the key table.
TEST_F(ProgrammingTest, RunProgrammingShowsCompleteOrTimeOutThenWaitsForAClick) {
  struct Case {
    size_t answered;
    const char* message;
  };
  for (Case c : {Case{SIZE_MAX, "PROGRAMMING COMPLETE"}, Case{4 + 29, "COMMUNICATION TIME OUT"}}) {
    line.passLimit = c.answered;
    line.sent.clear();
    const expect::Picture busy = expect::Dialog("PROGRAMMING...", false);
    const expect::Picture result = expect::Dialog(c.message, true);
    bool busyShownBeforeFirstByte = false, vectorBackAtResult = false;
    script::ScriptedFrontEnd fe;
    auto screen = [](hosted::Machine& m) {
      const uint8_t* p = m.memory.At(kScreenMemory);
      return expect::Picture(p, p + 64000);
    };
    // onSend runs before the byte is recorded, so sent is empty for the first byte alone. That is
    // when the busy dialog must already be up.
    line.onSend = [&](uint8_t) {
      if (line.sent.empty()) busyShownBeforeFirstByte = screen(machine) == busy;
    };
    // Fires once the result dialog is on the screen. The click is scripted after it, so
    // RunProgramming cannot get its click before showing the result.
    fe.Add({"result dialog", [&](hosted::Machine& m) { return screen(m) == result; }, 0,
            [&](hosted::Machine&) { vectorBackAtResult = KeyboardVectorIsTheBios(); }});
    fe.Add(script::Mouse("down", 2, 10, 10, 30 * kMs));
    fe.Add(script::Mouse("up", 0, 10, 10, 10 * kMs));
    machine.AddFrontEnd(&fe);
    RunProgramming();
    machine.RemoveFrontEnd(&fe);
    line.onSend = nullptr;
    // An unfinished script means RunProgramming came back without waiting for the click.
    EXPECT_TRUE(fe.Done()) << c.message << ": " << fe.Waiting();
    EXPECT_TRUE(busyShownBeforeFirstByte) << c.message;
    EXPECT_TRUE(vectorBackAtResult) << c.message;
    EXPECT_EQ(expect::FirstDifference(screen(machine), expect::MainScreen(CurrentConfig)), "") << c.message;
    machine.Advance(200 * kMs);
  }
  EXPECT_FALSE(ConfigChanged);
}

// ---- waiting for an echo ----------------------------------------------------

TEST_F(ProgrammingTest, WaitEchoDropsOtherBytesAndCountsFromItsOwnStart) {
  script::TimedBytes device;
  machine.SetLine(&device);
  LinkOpen();
  uint64_t t0 = machine.Now();
  // The wanted 0xC2 arrives 1 ms inside the limit, behind three bytes that have to be dropped.
  device.bytes = {{0xFA, t0 + 100 * kMs}, {0xC1, t0 + 500 * kMs}, {0xFA, t0 + 1900 * kMs}, {0xC2, t0 + 1999 * kMs}};
  EXPECT_TRUE(WaitEcho(0xC2));
  EXPECT_NEAR(Ms() - double(t0) / kMs, 1999, 2);

  // Other bytes go on arriving, the echo never does: false after 2000 ms.
  uint64_t t1 = machine.Now();
  // These bytes must not extend the wait. If each one restarted the limit, the byte at 1990 ms
  // would carry it to about 3990 ms.
  device.bytes.push_back({0xFA, t1 + 1000 * kMs});
  device.bytes.push_back({0xFA, t1 + 1990 * kMs});
  EXPECT_FALSE(WaitEcho(0xC2));
  double waited = Ms() - double(t1) / kMs;
  EXPECT_GT(waited, 2000);
  EXPECT_LT(waited, 2060);
  LinkClose();
  // device is local to this test, so the fixture's line goes back in before it disappears.
  machine.SetLine(&line);
}

// ---- key capture --------------------------------------------------------------

struct CaptureCase {
  const char* what;
  std::vector<uint8_t> keys;  // host key bytes once the link is held
  KeyNumber stored;
};

TEST_F(ProgrammingTest, CaptureKeyStoresTheKeyWhoseBreakCodeComesFirst) {
  // A break code is the make code with the top bit set (0x1E gives 0x9E), and 0xE0 marks the other
  // key of a pair. In the Print Screen case the prefixes are used up by the codes after them, so
  // the final 0x9C is plain Enter, 43, and not keypad Enter, 108.
  const CaptureCase cases[] = {
      {"F1", {0x3B, 0xBB}, 112},
      {"left Control", {0x1D, 0x9D}, 58},
      {"right Control", {0xE0, 0x1D, 0xE0, 0x9D}, 64},
      {"Enter", {0x1C, 0x9C}, 43},
      {"keypad Enter", {0xE0, 0x1C, 0xE0, 0x9C}, 108},
      {"held key: makes repeat, the release counts", {0x1E, 0x1E, 0x1E, 0x9E}, 31},
      {"prefix cleared by a make", {0xE0, 0x1D, 0x9D}, 58},
      {"prefix cleared by a break naming no key", {0xE0, 0xFA, 0x9C}, 43},
      {"acknowledgement and Print Screen pass over", {0xFA, 0xE0, 0x2A, 0xE0, 0xB7, 0xE0, 0xAA, 0x9C}, 43},
      {"Pause: each 0xE1 is a break code naming no key, then 9D", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, 58},
      {"the key the button already had", {0x48 | 0x80}, 96},
  };
  for (const CaptureCase& c : cases) {
    CurrentConfig = DefaultConfig;
    ConfigChanged = false;
    const uint8_t button = 64;  // 96, "NUM 8", by default
    // Bytes left in the queue from before are dropped, not taken as the key.
    QueuePut(LinkQueue, 0x9D);
    script::ScriptedFrontEnd fe;
    // Keys are sent once the link is held, so that they reach CaptureKey and not the BIOS handler.
    // A queued 0x9D taken by mistake would store 58, left Control.
    fe.Add({"link held", [](hosted::Machine&) { return LinkHeld; }, 3 * kMs,
            [&](hosted::Machine& m) { m.HostKeyBytes(c.keys.data(), c.keys.size()); }});
    machine.AddFrontEnd(&fe);
    CaptureKey(button);
    machine.RemoveFrontEnd(&fe);
    EXPECT_EQ(CurrentConfig[button], c.stored) << c.what;
    // Holds even when the captured key equals the old one, as in the last case, 96 over 96.
    EXPECT_TRUE(ConfigChanged) << c.what;
    // Entries 0 to 63 are the bounce and all the other buttons, as the captured button is 64.
    for (int i = 0; i < 64; ++i) {
      if (i != button) {
        ASSERT_EQ(CurrentConfig[i], DefaultConfig[i]) << c.what;
      }
    }
    EXPECT_FALSE(LinkHeld) << c.what;
    EXPECT_TRUE(KeyboardVectorIsTheBios()) << c.what;
    const uint8_t* p = machine.memory.At(kScreenMemory);
    EXPECT_EQ(expect::FirstDifference(expect::Picture(p, p + 64000), expect::MainScreen(CurrentConfig)), "") << c.what;
    machine.Advance(20 * kMs);
  }
}

TEST_F(ProgrammingTest, CaptureKeyWaitsWhileTheKeyIsHeld) {
  bool promptWhileHeld = false;
  const expect::Picture prompt = expect::Dialog("PRESS ANY KEY TO ASSIGN...", false);
  script::ScriptedFrontEnd fe;
  fe.Add({"link held", [](hosted::Machine&) { return LinkHeld; }, 1 * kMs,
          [](hosted::Machine& m) { m.HostKeyBytes({0x3B}); }});
  // With no condition to meet, this step runs one second after the make code. The prompt must
  // still be up and nothing stored until it sends the break code 0xBB.
  fe.Add({"held a second", nullptr, 1000 * kMs, [&](hosted::Machine& m) {
            const uint8_t* p = m.memory.At(kScreenMemory);
            promptWhileHeld = expect::Picture(p, p + 64000) == prompt && LinkHeld &&
                              CurrentConfig[5] == DefaultConfig[5] && !ConfigChanged;
            m.HostKeyBytes({0xBB});
          }});
  machine.AddFrontEnd(&fe);
  CaptureKey(5);
  machine.RemoveFrontEnd(&fe);
  EXPECT_TRUE(promptWhileHeld);
  EXPECT_EQ(CurrentConfig[5], 112);
}

}  // namespace
