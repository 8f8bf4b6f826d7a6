// The hosted PC: one object that holds the whole emulated machine (memory,
// chips, BIOS, DOS, display, mouse), its time source, its keyboard line and
// its front ends. A test builds one, wires it, probes it and throws it away.
// The pc:: functions reach the machine made current by a MachineScope.
//
// There is no CPU: the program runs as host code, and every pc:: call is a
// platform call. Each one lets machine time pass (a fixed step in virtual
// time, the monotonic clock in real time, read by the calls that look at
// time), brings the devices up to the present, and delivers pending
// interrupts when the interrupt flag is set and the 8259 lets them through,
// by calling the handler the vector holds.
#pragma once

#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <functional>
#include <initializer_list>
#include <memory>
#include <deque>
#include <vector>
#include "pc/pc.h"
#include "host/forced_end.h"
#include "host/wake_lateness.h"
#include "line/line_timing.h"
#include "pc/hosted/bios.h"
#include "pc/hosted/dos.h"
#include "pc/hosted/front_end.h"
#include "pc/hosted/kbc8042.h"
#include "line/keyboard_line.h"
#include "pc/hosted/memory.h"
#include "pc/hosted/mouse_driver.h"
#include "pc/hosted/pic8259.h"
#include "pc/hosted/pit8253.h"
#include "pc/hosted/vga.h"

namespace hosted {

enum class TimeMode : uint8_t { Real, Virtual };

struct MachineOptions {
  static constexpr uint32_t kTickFromHostClock = UINT32_MAX;
  TimeMode time = TimeMode::Virtual;
  uint32_t startTick = kTickFromHostClock;  // BIOS tick count at start
  bool loadImage = true;                    // load ProgramImage() into memory
  // An idle sleeps through the timer ticks the program cannot see, and the
  // ticks owed come in at its end (see Machine::Idle). For a host where each
  // wake costs far more than the work it does (a browser's task for every
  // tick): the web page's. Elsewhere an idle wakes at every tick.
  bool sleepThroughUnseenTicks = false;
};

struct PortAccess {
  uint64_t time;
  uint16_t port;
  uint8_t value;
  bool write;
  bool operator==(const PortAccess& o) const {
    return port == o.port && value == o.value && write == o.write;  // time left out
  }
};

class Machine {
 public:
  static constexpr uint64_t kVirtualStepNs = 1000;  // per platform call
  static constexpr uint64_t kFrontEndEveryNs = 1000000;
  // The longest wait of one idle while the program watches the timer's
  // count, and while it watches nothing that follows time (a BIOS tick comes
  // before that); see Machine::Idle. A clock-watching program thus sees a
  // time limit within two milliseconds of its passing; a wait of one
  // millisecond would double the host's wake-ups (each costs about 20 us of
  // kernel time on a virtual machine) for no change a program can rely on,
  // as bytes and host input end every wait at once anyway.
  static constexpr uint64_t kIdleWaitNs = 2000000;
  static constexpr uint64_t kIdleWaitUnwatchedNs = 60000000;
  static constexpr uint64_t kWatchIdles = 16;  // idles a read keeps watching
  // The longest wait of one idle that sleeps through unseen ticks
  // (MachineOptions::sleepThroughUnseenTicks): the ticks owed at its end, a
  // second's worth at most, come in one after the other.
  static constexpr uint64_t kIdleWaitTicksUnseenNs = 1000000000;
  // The longest wait of one round of WaitHost: a signal that comes just
  // before the wait begins is seen after this at the latest.
  static constexpr uint64_t kHostWaitNs = 50000000;
  // The host wakes a sleeper late: a few microseconds on a quiet machine,
  // tens on a virtual one, now and then hundreds. A wait for a byte due on
  // the line, which the program answers at once, ends early by the lateness
  // the host showed lately, plus a margin, and spins the rest, so each
  // exchange on the line keeps to the wire's pace instead of adding the
  // host's lateness. The lateness kept follows a late wake at once and an
  // earlier one by a sixteenth of the difference (it tracks the late end of
  // what the host does); the lead stays within bounds (host::Lateness,
  // wakeLate_).
  //
  // A line fed from outside the process says nothing of a byte until it is
  // there, but the answer to a byte the program sent cannot come before
  // line::AnswerTime has passed: an idle that would sleep through that
  // moment sleeps until wakeLate_'s span before it and then looks for the
  // answer without sleeping, so the host's lateness in waking the machine
  // to it is not added to every exchange. It looks past that moment for as
  // long as the answers seen lately came late, plus a margin, within bounds
  // (answerLate_); an answer later than that is slept for.
  //
  // On a host busy with other work the spins and looks give way to plain
  // sleeps for a while (host::SpinGate, spinGate_).
  //
  // Console output the program printed is held at most this long while it
  // idles (see Dos::FlushConsole): written out at the first idle that would
  // sleep past it, so a program printing a line per line byte costs one host
  // write per ten milliseconds instead of one per line, and a reader still
  // sees every line within a frame of its printing.
  static constexpr uint64_t kConsoleHoldNs = 10000000;
  // A program that does not answer the line and watches no clock (the
  // monitor) gains nothing by taking each byte as it comes: an idle toward
  // one sleeps on through the bytes read ahead after it, up to this long,
  // and they are taken at their times when it wakes (see LineBatchEnd). As
  // long as the sixteen bytes a stream line reads ahead take on the wire, so
  // that one wake takes all of them: a line byte a wire time costs a host
  // wake-up every sixteen bytes instead of every byte (a shorter batch would
  // leave the last few of the sixteen a wake of their own); the program
  // sees each byte within 14 ms of its coming.
  static constexpr uint64_t kLineBatchNs = 16 * line::WireByteTime;
  // Real time: platform calls that neither look at nor change anything that
  // follows time (memory, the interrupt flag, a latched count) keep the
  // machine's time and leave the devices as they are; at least every this
  // many calls the host clock is read anyway, so a loop of such calls still
  // sees interrupts come.
  static constexpr uint32_t kCallsPerClockRead = 16;
  // The 8042 takes a written byte Kbc8042::kTakeNs after the write, and the
  // program polls its status until it has (three times an exchange on the
  // line, twice a byte the link's handler takes). Real time: a status read
  // that finds the controller still taking a byte moves the machine's time
  // on to the moment it has, as long as that is at most this far ahead of
  // the host's, instead of the host spinning through it. The program sees
  // the controller take as long as ever in machine time; the machine's time
  // is then at most this far ahead of the host's, until its next wait lets
  // the host catch up. Its line bytes go out that much earlier, never
  // closer together than the program sent them in machine time.
  static constexpr uint64_t kTakeLeadNs = 10000;
  static constexpr uint8_t kTimerVector = 0x08;
  static constexpr uint8_t kKeyboardVector = 0x09;
  static constexpr uint8_t kIrqBase = 0x08;

  explicit Machine(const MachineOptions& options = MachineOptions());
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  static Machine* Current() { return current_; }

 private:
  std::unique_ptr<Memory> memoryStore_;

 public:
  Memory& memory;
  Pic8259 pic;
  Pit8253 pit;
  Kbc8042 kbc;
  Bios bios;
  Dos dos;
  Vga vga;
  MouseDriver mouse;

  // ---- wiring ----
  void SetLine(std::unique_ptr<line::KeyboardLine> line);  // the machine keeps it
  void SetLine(line::KeyboardLine* line);                  // the caller keeps it
  line::KeyboardLine* Line() const { return line_; }
  void AddFrontEnd(FrontEnd* frontEnd);  // the caller keeps it
  void RemoveFrontEnd(FrontEnd* frontEnd);
  // Bytes from the host's keyboard (set 1 codes), merged with the line's own,
  // each taking a byte's wire time after the one before.
  // notBefore: machine time the first of them is typed at (a test's script).
  void HostKeyBytes(const uint8_t* bytes, size_t count, uint64_t notBefore = 0);
  void HostKeyBytes(std::initializer_list<uint8_t> bytes, uint64_t notBefore = 0);

  // ---- time (ns since the machine was built) ----
  TimeMode Time() const { return timeMode_; }
  uint64_t Now() const { return now_; }
  // The host's present in machine time, without running anything: the time
  // of input that comes while the program sleeps, which Now() has not
  // caught up with yet (virtual time: Now()).
  uint64_t PresentTime() const;
  // Virtual time: let ns pass, running every event on the way (no program
  // code runs but interrupt handlers).
  void Advance(uint64_t ns);

  // ---- processor ----
  bool interruptFlag = true;
  uint8_t PortIn(uint16_t port);  // one bus cycle, traced
  void PortOut(uint16_t port, uint8_t value);
  void Enter() { EnterAhead(0); }  // the start of a platform call: time up to now
  // The same, the machine's time moved on to ahead when that is later and
  // at most kTakeLeadNs past the host's present (real time).
  void EnterAhead(uint64_t ahead);
  // The start of one that needs no fresh time. Virtual time steps at every
  // call, as tests count on; real time is read only where it can make a
  // difference (see kCallsPerClockRead). Nothing that follows time can change
  // between two calls that do not read the clock, so the devices are left as
  // they are; a pending request is still delivered as soon as the interrupt
  // flag lets it. Most platform calls are these: the path is here to inline.
  void EnterKeepingTime() {
    if (timeMode_ == TimeMode::Virtual || ++callsSinceClockRead_ >= kCallsPerClockRead) {
      Enter();
      return;
    }
    ++platformCalls;
    if (host::forcedEnd != host::kNoForcedEnd) CarryOutForcedEnd();
    if (interruptFlag && pic.irr != 0) DeliverInterrupts();
  }
  // The start of a port read. What the 8042's status, an unlatched timer
  // count and the retrace bit read follows time; a latched count, the data
  // port and the others do not.
  void EnterToRead(uint16_t port) {
    bool latchedCount = port == uint16_t(Pit8253::Port::Channel0) && pit.Latched();
    if (port == uint16_t(Kbc8042::Port::Status)) {
      EnterAhead(kbc.NextDue());  // see kTakeLeadNs
      return;
    }
    bool followsTime = Vga::ReadChangesWithTime(port) || (Pit8253::ReadChangesWithTime(port) && !latchedCount);
    if (followsTime) {
      Enter();
    } else {
      EnterKeepingTime();
    }
  }
  // The start of a port write. A latch takes the count at the machine's
  // present time, the moment up to which the BIOS has counted the ticks.
  // Were it to fetch the host's time, a host that kept the program off the
  // processor between its read of the tick count and the latch would let
  // several ticks in between them, which no PC can do while the clock reads:
  // the reading would take the older tick count with the newer count and lag
  // by those ticks. The time comes in at the STI before the reading instead.
  void EnterToWrite(uint16_t port, uint8_t value) {
    if (Pit8253::IsLatch(port, value)) {
      EnterKeepingTime();
    } else {
      Enter();
    }
  }
  void Idle();
  void IdleUntil(pc::TimerMoment until);  // the program's time limit ends then
  // The program read count bytes of memory at linear: a read of the BIOS
  // tick count shows it the timer's ticks (see Machine::Idle).
  void NoteRead(uint32_t linear, uint32_t count) {
    if (linear < kTickCountEnd && linear + count > kTickCountFirst) tickCountReadAt_ = idleCalls;
  }
  void DeliverInterrupts();
  void Service();  // devices and front ends up to now
  // A DOS call waiting on a host descriptor (a pipe, a FIFO, a socket):
  // waits until fd has events, serving the line and the front ends
  // meanwhile. An end asked for meanwhile is carried out from within the
  // wait, so it does not return then. While a forced end runs, a wait lasts
  // kHostWaitNs at most, and after one has run out every later one fails.
  bool WaitHost(int fd, short events);

  // ---- program end ----
  // Runs at DosExit after the front ends are restored; a runner reports
  // from here and may end the process itself. Otherwise the process ends.
  std::function<void(uint8_t code)> exitHook;
  [[noreturn]] void Exit(uint8_t code);
  void RestoreFrontEnds();

  // ---- probes ----
  std::vector<PortAccess>* trace = nullptr;  // every In/Out while set
  std::function<void(const PortAccess&)> onPortAccess;
  uint32_t ReadCount(uint16_t port) const;
  uint64_t platformCalls = 0;
  uint64_t idleCalls = 0;
  uint32_t delivered[8] = {};  // interrupts delivered per IRQ

 private:
  class MergedLine;
  friend class MachineScope;
  uint64_t NextEvent() const;
  uint64_t NextEventBesidesLine() const;
  uint64_t LineBatchEnd(uint64_t first, uint64_t wakeBy) const;
  uint64_t LineNextDue() const;
  uint64_t TimeOfMoment(pc::TimerMoment moment) const;
  void IdleToTime(uint64_t until);
  bool Watching(uint64_t readAtIdle) const;
  bool TicksSeen() const;
  bool Wait(uint64_t ns);
  void BuildPollList(const pollfd* first);  // into pollList_
  bool ConsoleHeldPast(uint64_t until);
  uint64_t AnswerAwaited() const;  // when the answer can first come, UINT64_MAX: none awaited
  bool AwaitAnswer(uint64_t from, uint64_t end);
  void CarryOutForcedEnd();
  static Machine* current_;
  // A forced end is under way; once one of its waits on the host has run
  // out, the rest give up at once: the end must not hang on a reader that is
  // gone.
  bool forcedEndRunning_ = false;
  bool forcedEndStalled_ = false;
  uint64_t HostNow() const;
  void RunHandler(uint8_t vector);

  TimeMode timeMode_;
  uint64_t now_ = 0;
  uint64_t hostStart_ = 0;
  std::unique_ptr<line::KeyboardLine> ownedLine_;
  line::KeyboardLine* line_ = nullptr;
  std::unique_ptr<MergedLine> merged_;
  std::vector<FrontEnd*> frontEnds_;
  std::vector<pollfd> pollList_;  // of the wait under way, see BuildPollList
  struct HostKey {
    uint8_t byte;
    uint64_t due;
  };
  std::deque<HostKey> hostKeys_;  // oldest first
  uint64_t lastHostKeyDue_ = 0;
  uint64_t nextFrontEndService_ = 0;
  uint32_t timerBacklog_ = 0;
  bool inService_ = false;
  uint32_t callsSinceClockRead_ = 0;
  host::Lateness wakeLate_;  // how early a wait for a line byte ends
  // The line's answer to the program's last byte can come from then on;
  // UINT64_MAX once a byte came or the look for it ran out.
  uint64_t answerFrom_ = UINT64_MAX;
  host::Lateness answerLate_;  // how long past its moment an answer is looked for
  host::SpinGate spinGate_;    // host time
  uint64_t interruptsDelivered_ = 0;
  uint64_t deliveredAtIdleEnd_ = 0;
  uint64_t kbcFilled_ = 0;  // line bytes that entered the 8042's output buffer
  uint64_t kbcFilledAtIdleEnd_ = 0;
  int savedTimerSlack_ = -1;
  static constexpr uint64_t kNeverRead = UINT64_MAX;
  uint64_t timerCountReadAt_ = kNeverRead;  // idleCalls at the last read
  uint64_t tickCountReadAt_ = kNeverRead;   // of the BIOS tick count or midnight flag
  // Their linear addresses, 0040:006C to 0040:0070.
  static constexpr uint32_t kTickCountFirst = uint32_t(Bios::kDataSegment) * 16 + uint32_t(Bios::Data::TickCount);
  static constexpr uint32_t kTickCountEnd = uint32_t(Bios::kDataSegment) * 16 + uint32_t(Bios::Data::MidnightFlag) + 1;
  bool sleepThroughUnseenTicks_;
  uint64_t retraceReadAt_ = kNeverRead;
  uint64_t inputFullSeenAt_ = kNeverRead;  // idleCalls at a status read with bit 1 set
  uint64_t consoleHeldSince_ = kNeverRead;
  // The time the last idle toward a line byte slept to (0: none): the bytes
  // due by then are taken at their times, however late the host woke.
  uint64_t lineSleptTo_ = 0;
  bool lineAnswered_ = true;       // the program sent a byte after the last it took
  bool sentSinceReceive_ = false;  // machine time of the first idle that saw output held
  std::vector<uint32_t> readCounts_;
};

// Makes a machine the one the pc:: functions reach, for the scope's life.
class MachineScope {
 public:
  explicit MachineScope(Machine& machine);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

}  // namespace hosted
