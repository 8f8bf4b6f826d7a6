#include "pc/hosted/machine.h"
#include "host/monotonic_clock.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include "pc/hosted/program_image.h"
#ifdef __EMSCRIPTEN__
#include "pc/hosted/page_wait.h"
#endif

namespace hosted {

Machine* Machine::current_ = nullptr;

namespace {
// The host thread's timer slack in ns; returns the one before, 0 where the
// host has none to set (a browser page).
int TimerSlackSet(int ns) {
#ifdef __EMSCRIPTEN__
  (void)ns;
  return 0;
#else
  int before = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  prctl(PR_SET_TIMERSLACK, ns, 0, 0, 0);
  return before;
#endif
}

// A line with nothing at its end: what an unwired machine has.
class NoLine : public line::KeyboardLine {
 public:
  void Send(uint8_t, uint64_t) override {}
  bool Receive(uint64_t, uint8_t&) override { return false; }
  uint64_t NextDue() const override { return UINT64_MAX; }
};
NoLine noLine;

constexpr int kTimerIrq = 0;
constexpr int kKeyboardIrq = 1;
}  // namespace

// The 8042's view of the line: the wired line's bytes and the host keyboard's,
// whichever is due first.
class Machine::MergedLine : public line::KeyboardLine {
 public:
  explicit MergedLine(Machine& m) : m_(m) {}
  void Send(uint8_t byte, uint64_t now) override {
    m_.sentSinceReceive_ = true;
    m_.lineAnswered_ = true;
    m_.answerFrom_ = now + line::AnswerTime;
    m_.line_->Send(byte, now);
  }
  bool Receive(uint64_t now, uint8_t& byte) override {
    if (ReceiveByte(now, byte)) {
      // A byte the program let pass without sending one back: it does not
      // answer the line, and a wait for the next byte need not spin.
      if (!m_.sentSinceReceive_) m_.lineAnswered_ = false;
      m_.sentSinceReceive_ = false;
      return true;
    }
    return false;
  }
  uint64_t NextDue() const override {
    uint64_t host = m_.hostKeys_.empty() ? UINT64_MAX : m_.hostKeys_.front().due;
    return std::min(host, m_.line_->NextDue());
  }
  // Host keys are typed one at a time: they keep the line's bytes to theirs.
  uint64_t LastDue() const override { return m_.hostKeys_.empty() ? m_.line_->LastDue() : NextDue(); }
  int WaitDescriptor() const override { return m_.line_->WaitDescriptor(); }
  bool Look(uint64_t now) override { return m_.line_->Look(now); }

 private:
  bool ReceiveByte(uint64_t now, uint8_t& byte) {
    bool hostDue = !m_.hostKeys_.empty() && m_.hostKeys_.front().due <= now;
    if (hostDue && m_.hostKeys_.front().due <= m_.line_->NextDue()) {
      byte = m_.hostKeys_.front().byte;
      m_.hostKeys_.pop_front();
      return true;
    }
    // A byte the machine slept toward, or past, came in at its time, the
    // host woke to it later: the wire's next frame counts from its time.
    const uint64_t due = m_.line_->NextDue();
    const uint64_t at = m_.lineSleptTo_ != 0 && due <= m_.lineSleptTo_ && due <= now ? due : now;
    if (m_.line_->Receive(at, byte)) {
      m_.answerFrom_ = UINT64_MAX;
      return true;
    }
    if (hostDue) {
      byte = m_.hostKeys_.front().byte;
      m_.hostKeys_.pop_front();
      return true;
    }
    return false;
  }

  Machine& m_;
};

Machine::Machine(const MachineOptions& options)
    : memoryStore_(new Memory()),
      memory(*memoryStore_),
      dos(memory),
      timeMode_(options.time),
      line_(&noLine),
      merged_(new MergedLine(*this)),
      sleepThroughUnseenTicks_(options.sleepThroughUnseenTicks),
      readCounts_(0x10000, 0) {
  hostStart_ = host::MonotonicNs();
  if (timeMode_ == TimeMode::Real) {
    // The kernel's default slack (50 us) would let every wait of the
    // machine end that much late; the waits here are exact on purpose.
    savedTimerSlack_ = TimerSlackSet(1);
  }
  pit = Pit8253(0);
  uint32_t tick =
      options.startTick == MachineOptions::kTickFromHostClock ? Bios::TicksSinceMidnight() : options.startTick;
  bios.Install(memory, tick);
  dos.SetVector(kTimerVector, {Bios::kRomSegment, uint16_t(Bios::Rom::TimerHandler)});
  dos.SetVector(kKeyboardVector, {Bios::kRomSegment, uint16_t(Bios::Rom::KeyboardHandler)});
  dos.hostWait = [this](int fd, short events) { return WaitHost(fd, events); };
  if (options.loadImage) {
    int count = 0;
    const ImageBlock* blocks = ProgramImage(count);
    dos.LoadImage(blocks, count);
  }
}

Machine::~Machine() {
  dos.hostWait = nullptr;  // the machine no longer runs: what is held goes out as it can
  dos.FlushConsole();
  RestoreFrontEnds();
  if (savedTimerSlack_ > 0) TimerSlackSet(savedTimerSlack_);
  if (current_ == this) current_ = nullptr;
}

MachineScope::MachineScope(Machine& machine) : previous_(Machine::current_) { Machine::current_ = &machine; }
MachineScope::~MachineScope() { Machine::current_ = previous_; }

// ---- wiring --------------------------------------------------------------------

void Machine::SetLine(std::unique_ptr<line::KeyboardLine> line) {
  ownedLine_ = std::move(line);
  line_ = ownedLine_ ? ownedLine_.get() : &noLine;
}

void Machine::SetLine(line::KeyboardLine* line) {
  ownedLine_.reset();
  line_ = line ? line : &noLine;
}

void Machine::AddFrontEnd(FrontEnd* frontEnd) { frontEnds_.push_back(frontEnd); }

void Machine::RemoveFrontEnd(FrontEnd* frontEnd) {
  frontEnds_.erase(std::remove(frontEnds_.begin(), frontEnds_.end(), frontEnd), frontEnds_.end());
}

void Machine::HostKeyBytes(const uint8_t* bytes, size_t count, uint64_t notBefore) {
  for (size_t i = 0; i < count; ++i) {
    uint64_t earliest = std::max(now_, notBefore);
    uint64_t due =
        hostKeys_.empty() && lastHostKeyDue_ == 0 ? earliest : std::max(earliest, lastHostKeyDue_ + line::WireByteTime);
    hostKeys_.push_back(HostKey{bytes[i], due});
    lastHostKeyDue_ = due;
  }
}

void Machine::HostKeyBytes(std::initializer_list<uint8_t> bytes, uint64_t notBefore) {
  HostKeyBytes(bytes.begin(), bytes.size(), notBefore);
}

// ---- ports ---------------------------------------------------------------------

uint32_t Machine::ReadCount(uint16_t port) const { return readCounts_[port]; }

uint8_t Machine::PortIn(uint16_t port) {
  uint8_t value = 0xFF;  // an empty bus reads all ones
  if (port == uint16_t(Kbc8042::Port::Data) || port == uint16_t(Kbc8042::Port::Status)) {
    value = kbc.In(port, now_);
  } else if (port == uint16_t(Pit8253::Port::Channel0) || port == uint16_t(Pit8253::Port::Control)) {
    value = pit.In(port, now_);
  } else if (port == uint16_t(Pic8259::Port::Command) || port == uint16_t(Pic8259::Port::Data)) {
    value = pic.In(port);
  } else if (port >= Vga::kPortFirst && port <= Vga::kPortLast) {
    value = vga.In(port, now_);
  }
  if (Pit8253::ReadChangesWithTime(port)) timerCountReadAt_ = idleCalls;
  if (Vga::ReadChangesWithTime(port)) retraceReadAt_ = idleCalls;
  if (port == uint16_t(Kbc8042::Port::Status)) {
    inputFullSeenAt_ = (value & uint8_t(Kbc8042::Status::InputFull)) ? idleCalls : kNeverRead;
  }
  ++readCounts_[port];
  PortAccess access{now_, port, value, false};
  if (trace) trace->push_back(access);
  if (onPortAccess) onPortAccess(access);
  return value;
}

void Machine::PortOut(uint16_t port, uint8_t value) {
  PortAccess access{now_, port, value, true};
  if (trace) trace->push_back(access);
  if (onPortAccess) onPortAccess(access);
  if (port == uint16_t(Kbc8042::Port::Data) || port == uint16_t(Kbc8042::Port::Status)) {
    kbc.Out(port, value, now_, *merged_);
  } else if (port == uint16_t(Pit8253::Port::Channel0) || port == uint16_t(Pit8253::Port::Control)) {
    pit.Out(port, value, now_);
    if (!Pit8253::IsLatch(port, value)) timerBacklog_ = 0;  // programmed anew: periods count from here
  } else if (port == uint16_t(Pic8259::Port::Command) || port == uint16_t(Pic8259::Port::Data)) {
    pic.Out(port, value);
  } else if (port >= Vga::kPortFirst && port <= Vga::kPortLast) {
    vga.Out(port, value, now_);
  }
}

// ---- time and devices ----------------------------------------------------------

uint64_t Machine::HostNow() const { return host::MonotonicNs() - hostStart_; }

uint64_t Machine::PresentTime() const { return timeMode_ == TimeMode::Real ? std::max(now_, HostNow()) : now_; }

void Machine::Service() {
  if (inService_) return;  // a front end's own calls into the machine
  inService_ = true;
  timerBacklog_ += pit.TakeTicks(now_);
  // One timer request at a time; ticks missed while the host was away follow.
  if (timerBacklog_ > 0 && !(pic.irr & (1u << kTimerIrq))) {
    pic.Raise(kTimerIrq);
    --timerBacklog_;
  }
  const bool wasFull = kbc.OutputFull();
  if (kbc.Update(now_, *merged_)) pic.Raise(kKeyboardIrq);
  if (!wasFull && kbc.OutputFull()) ++kbcFilled_;
  // While the program holds ends off (the settings save), the front ends
  // wait for it: one may end the program from its service (the window, when
  // its display is lost), which would cut the save in two.
  if (!ExitHeld()) {
    bool due = now_ >= nextFrontEndService_;
    for (FrontEnd* f : frontEnds_) {
      if (due || f->NextDue() <= now_) f->Service(*this, now_);
    }
    if (due) nextFrontEndService_ = now_ + kFrontEndEveryNs;
  }
  inService_ = false;
}

void Machine::EnterAhead(uint64_t ahead) {
  ++platformCalls;
  if (timeMode_ == TimeMode::Virtual) {
    now_ += kVirtualStepNs;
  } else {
    const uint64_t host = HostNow();
    now_ = std::max(now_, host);
    if (ahead > now_ && ahead - host <= kTakeLeadNs) now_ = ahead;
    callsSinceClockRead_ = 0;
  }
  Service();
  CarryOutForcedEnd();
  DeliverInterrupts();
}

// An end asked for while the program holds ends off (the settings save)
// waits for the first call after that work; every call it makes meanwhile is
// a file call on the host that is bounded of itself (a regular file it
// created, names it renames; no wait on a pipe or a terminal). One forced end
// at a time: a request while one runs changes nothing, as that end is on its
// way already and each of its waits is bounded (WaitHost); it ends with the
// code of the request that started it.
void Machine::CarryOutForcedEnd() {
  if (host::forcedEnd == host::kNoForcedEnd || ExitHeld()) return;
  int code = host::forcedEnd;
  host::forcedEnd = host::kNoForcedEnd;
  if (forcedEndRunning_) return;
  forcedEndRunning_ = true;
  ExitForced(uint8_t(code));
}

bool Machine::Watching(uint64_t readAtIdle) const {
  return readAtIdle != kNeverRead && idleCalls - readAtIdle < kWatchIdles;
}

// The next byte the 8042 can take from the line, UINT64_MAX when it can take none.
uint64_t Machine::LineNextDue() const {
  return !kbc.OutputFull() && kbc.KeyboardEnabled() ? merged_->NextDue() : UINT64_MAX;
}

// Whether the program can tell a timer tick from its absence before it
// looks again: it has read the timer's count or the BIOS tick count within
// the last kWatchIdles idles, or the timer's vector holds a handler of its
// own. Otherwise a tick only counts up a number it does not read, which the
// ticks owed bring up to date before it looks (DeliverInterrupts).
bool Machine::TicksSeen() const {
  if (!sleepThroughUnseenTicks_ || Watching(timerCountReadAt_) || Watching(tickCountReadAt_)) return true;
  pc::Far handler = dos.GetVector(kTimerVector);
  return handler.segment != Bios::kRomSegment || handler.offset != uint16_t(Bios::Rom::TimerHandler);
}

uint64_t Machine::NextEvent() const { return std::min(NextEventBesidesLine(), LineNextDue()); }

uint64_t Machine::NextEventBesidesLine() const {
  uint64_t next = TicksSeen() ? pit.NextTick() : UINT64_MAX;
  // The input buffer's emptying matters only to a program that saw it full.
  if (Watching(inputFullSeenAt_)) next = std::min(next, kbc.NextDue());
  if (Watching(retraceReadAt_)) next = std::min(next, vga.NextDue(now_));
  for (FrontEnd* f : frontEnds_) next = std::min(next, f->NextDue());
  return next;
}

// The descriptors of one wait: first the caller's own when it has one, then
// the line's and every front end's, each for input. Built for every wait, as
// a descriptor may come and go (the line's while its far end is away); the
// list keeps its room, so a wait allocates only when there are more
// descriptors than ever before.
void Machine::BuildPollList(const pollfd* first) {
  pollList_.clear();
  if (first) pollList_.push_back(*first);
  int fd = line_->WaitDescriptor();
  if (fd >= 0) pollList_.push_back(pollfd{fd, POLLIN, 0});
  for (FrontEnd* f : frontEnds_) {
    fd = f->WaitDescriptor();
    if (fd >= 0) pollList_.push_back(pollfd{fd, POLLIN, 0});
  }
}

// True when a descriptor became readable (host input is waiting).
bool Machine::Wait(uint64_t ns) {
#ifdef __EMSCRIPTEN__
  return PageWait(ns);
#endif
  BuildPollList(nullptr);
  timespec ts{time_t(ns / 1000000000ull), long(ns % 1000000000ull)};
  // EINTR: a signal ends the wait early, which is fine.
  return ppoll(pollList_.data(), nfds_t(pollList_.size()), &ts, nullptr) > 0;
}

bool Machine::WaitHost(int fd, short events) {
  if (forcedEndRunning_) {
    // The exit chain's last words (console output, the settings file) get
    // one bounded wait, no more.
    if (forcedEndStalled_) return false;
    pollfd one{fd, events, 0};
    if (poll(&one, 1, int(kHostWaitNs / 1000000)) > 0) return true;
    forcedEndStalled_ = true;
    return false;
  }
  for (;;) {
    // The end is carried out here, as at the start of a platform call, so
    // the program never sees a call that failed only because it is ending.
    CarryOutForcedEnd();
    const pollfd waited{fd, events, 0};
    BuildPollList(&waited);
    uint64_t now = timeMode_ == TimeMode::Real ? std::max(now_, HostNow()) : now_;
    uint64_t next = NextEvent();
    // At least a millisecond: an event the wait cannot take (a byte the
    // program has not read yet) must not make it spin.
    uint64_t wait = std::clamp<uint64_t>(next > now ? next - now : 0, kFrontEndEveryNs, kHostWaitNs);
    timespec ts{time_t(wait / 1000000000ull), long(wait % 1000000000ull)};
    int ready = ppoll(pollList_.data(), nfds_t(pollList_.size()), &ts, nullptr);
    if (ready > 0 && pollList_[0].revents) return true;  // an end of file or an error: the call reports it
    if (timeMode_ == TimeMode::Virtual) {
      now_ += wait;
    } else {
      now_ = std::max(now_, HostNow());
    }
    if (ready > 0) nextFrontEndService_ = now_;  // host input: the front ends take it at once
    Service();
  }
}

// An idle waits for the next event: a timer tick, a byte due on the line,
// the 8042's input buffer emptying, a front end's next service, host input
// on a descriptor. Between two idles a polling program reads the same things
// again, and what it reads changes only at those events, except two readings
// that follow time itself: the timer's count (port 0x40, which the
// millisecond clock reads) and the retrace bit (port 0x3DA). So while the
// program has read the timer's count within the last kWatchIdles idles, one
// idle waits at most kIdleWaitNs and a time limit is seen as it passes; and
// the retrace bit's edges end a wait only while the program reads that bit.
// A program waiting for a click or a byte, reading neither, sleeps until its
// input or the next tick; nothing it looks at can change before that, so its
// wait keeps its meaning, and the host is woken 18 times a second instead of
// a thousand. A program that waits for a time limit says when it ends
// (IdleUntil): it then sleeps from tick to tick up to that moment, as
// nothing but input can end its wait sooner. A machine that sleeps through
// unseen ticks (MachineOptions) leaves the ticks out too while the program
// cannot see them (TicksSeen): it then sleeps until its input or a due
// moment of a device or a front end, kIdleWaitTicksUnseenNs at most, and
// the ticks owed meanwhile come in before the program looks again, so its
// clock reads as if each had come on time.
void Machine::Idle() { IdleToTime(0); }

void Machine::IdleUntil(pc::TimerMoment until) { IdleToTime(TimeOfMoment(until)); }

// Machine time of a moment given in timer ticks and clocks, 0 when it cannot
// be told: the timer not as the clock keeps it (mode 2, the full count), a
// tick not yet counted by the BIOS, or the moment not ahead.
uint64_t Machine::TimeOfMoment(pc::TimerMoment moment) const {
  constexpr int64_t kTicksPerDay = Bios::kTicksPerDay;
  if (pit.mode != uint8_t(Pit8253::Mode::RateGenerator) || pit.reload != 65536) return 0;
  if (timerBacklog_ > 0 || (pic.irr & (1u << kTimerIrq)) || (pic.isr & (1u << kTimerIrq))) return 0;
  if (pit.NextTick() <= now_) return 0;
  uint32_t ticks = bios.Ticks(memory);
  int64_t ahead = int64_t(moment.ticks) - int64_t(ticks);
  if (ahead > kTicksPerDay / 2) ahead -= kTicksPerDay;  // across midnight, either way
  if (ahead < -kTicksPerDay / 2) ahead += kTicksPerDay;
  if (ahead < 0) return 0;
  uint64_t at = pit.TimeOfTickClock(uint64_t(ahead), moment.clocks);
  return at > now_ ? at : 0;
}

// until: machine time after which nothing but input is awaited (0: not
// known). With it the idle sleeps through to the next event or that time;
// without it a clock-watching program is woken every kIdleWaitNs.
void Machine::IdleToTime(uint64_t until) {
  ++idleCalls;
  // Every idle serves the front ends: one watching the machine's state (a
  // test's script) learns here what it waits for, and says so by NextDue.
  nextFrontEndService_ = now_;
  Service();
  // A request raised just now is taken before the wait, as it ends a HLT:
  // its handler empties the 8042, which lets the line's next byte count.
  DeliverInterrupts();
  // A handler that ran since the last idle ended (during the program's last
  // look, or just now) may have given the program what it waits for, after
  // it looked: the program must look again before anything sleeps. So may a
  // line byte that entered the 8042 meanwhile (one due while the machine
  // slept past it), for a program that polls the 8042 with interrupts off.
  bool handlerRan = interruptsDelivered_ != deliveredAtIdleEnd_ || kbcFilled_ != kbcFilledAtIdleEnd_;
  uint64_t longest = Watching(timerCountReadAt_) ? kIdleWaitNs
                     : TicksSeen()               ? kIdleWaitUnwatchedNs
                                                 : kIdleWaitTicksUnseenNs;
  uint64_t next = NextEvent();
  bool input = false;
  if (handlerRan) {
    if (timeMode_ == TimeMode::Real) now_ = std::max(now_, HostNow());
    if (ConsoleHeldPast(now_)) dos.FlushConsole();
  } else if (timeMode_ == TimeMode::Virtual) {
    dos.FlushConsole();
    // Bytes from outside the process come in real time: let a little real
    // time pass for them, and virtual time no faster than that.
    uint64_t wakeBy = until > now_ ? until : now_ + longest;
    if (line_->WaitDescriptor() >= 0) {
      input = Wait(kIdleWaitNs);
      wakeBy = now_ + kIdleWaitNs;
    }
    if (next > now_) now_ = std::min(next, wakeBy);
  } else {
    uint64_t now = std::max(now_, HostNow());
    uint64_t wakeBy = until > now ? until : now + longest;
    uint64_t end = std::min(next, wakeBy);
    const bool lineByte = end > now && end == LineNextDue();
    if (lineByte && !lineAnswered_ && !Watching(timerCountReadAt_) && !Watching(retraceReadAt_)) {
      end = LineBatchEnd(end, wakeBy);
    }
    if (ConsoleHeldPast(end)) {
      dos.FlushConsole();
      now = std::max(now_, HostNow());
    }
    const bool spin = spinGate_.Allowed(HostNow());
    const uint64_t answer = spin ? AnswerAwaited() : UINT64_MAX;
    if (end > now && answer < end) {
      input = AwaitAnswer(answer, end);
    } else if (end > now) {
      // Only a program that answers the line's bytes gains by taking one on
      // time: the rest of the wait is spun then, else slept through.
      uint64_t early = lineByte && lineAnswered_ && spin ? wakeLate_.Span() : 0;
      if (end - now > early) {
        uint64_t asked = end - early;
        input = Wait(asked - now);
        uint64_t woke = HostNow();
        if (early > 0 && !input && woke > asked && !spinGate_.BusySeen(asked, woke)) wakeLate_.Saw(woke - asked);
      } else {
        // A line byte due within wakeLate_'s span.
        for (uint64_t last = HostNow(), t; (t = HostNow()) < end; last = t) {
          if (spinGate_.BusySeen(last, t)) break;
        }
      }
      if (lineByte) lineSleptTo_ = input ? std::min(end, HostNow()) : end;
    }
    now_ = std::max(now_, HostNow());
    callsSinceClockRead_ = 0;
  }
  if (input) nextFrontEndService_ = now_;  // the front ends take it at once
  Service();
  if (merged_->NextDue() > lineSleptTo_) lineSleptTo_ = 0;  // what it slept past is taken
  DeliverInterrupts();
  deliveredAtIdleEnd_ = interruptsDelivered_;
  kbcFilledAtIdleEnd_ = kbcFilled_;
}

// The end of an idle toward a line byte, first, of a program that neither
// answers the line nor watches what follows time (the timer's count, the
// retrace bit): the bytes already read ahead come due one after the other,
// and nothing the program looks at but them changes before the last of them
// or the machine's next other event; it sleeps until then, kLineBatchNs at
// most, and takes each at its own time when it wakes (lineSleptTo_). Such a
// program sees them in the order and at the pace of the wire in machine
// time; it has no clock to tell that they reached it in one go.
uint64_t Machine::LineBatchEnd(uint64_t first, uint64_t wakeBy) const {
  return std::max(first, std::min({merged_->LastDue(), NextEventBesidesLine(), wakeBy, first + kLineBatchNs}));
}

// Whether output held for the console would be held past kConsoleHoldNs by
// an idle that ends at until; the holding is timed from the first idle that
// saw it.
bool Machine::ConsoleHeldPast(uint64_t until) {
  if (!dos.ConsolePending()) {
    consoleHeldSince_ = kNeverRead;
    return false;
  }
  if (consoleHeldSince_ == kNeverRead) consoleHeldSince_ = now_;
  if (until < consoleHeldSince_ + kConsoleHoldNs) return false;
  consoleHeldSince_ = kNeverRead;
  return true;
}

// Only a line fed from outside the process, with nothing read ahead, is
// looked at for its answer; the unit in the process names its bytes' times.
uint64_t Machine::AnswerAwaited() const {
  if (answerFrom_ == UINT64_MAX || line_->WaitDescriptor() < 0 || LineNextDue() != UINT64_MAX) return UINT64_MAX;
  if (kbc.OutputFull() || !kbc.KeyboardEnabled()) return UINT64_MAX;
  return answerFrom_;
}

// True when input came: the answer, or while sleeping toward it any input.
// The idle ends at end at the latest, and the look at the answer's lateness
// bound: an answer not there by then is slept for by the next idle, as any
// byte from outside is. The look reads the line and nothing else, for a few
// hundred microseconds at most; other input and a requested end are taken
// as it ends.
bool Machine::AwaitAnswer(uint64_t from, uint64_t end) {
  uint64_t now = HostNow();
  const uint64_t early = wakeLate_.Span();
  if (from > now + early) {
    const uint64_t asked = from - early;
    if (Wait(asked - now)) return true;
    const uint64_t woke = HostNow();
    if (spinGate_.BusySeen(asked, woke)) return false;  // the next idle sleeps for it
    if (woke > asked) wakeLate_.Saw(woke - asked);
  }
  const uint64_t giveUp = from + answerLate_.Span();
  const uint64_t lookEnd = std::min(giveUp, end);
  // Only a look from before the answer's moment on tells how late it came.
  const bool timed = HostNow() <= from;
  for (uint64_t last = HostNow();; last = now) {
    now = HostNow();
    if (spinGate_.BusySeen(last, now)) return false;
    if (line_->Look(now)) {
      if (timed) answerLate_.Saw(now > from ? now - from : 0);
      return true;
    }
    if (now >= giveUp) {
      answerFrom_ = UINT64_MAX;
      if (timed) answerLate_.Missed();
      return false;
    }
    if (now >= lookEnd || host::forcedEnd != host::kNoForcedEnd) return false;
    if (line_->WaitDescriptor() < 0) break;  // the far end went away
  }
  answerFrom_ = UINT64_MAX;
  return false;
}

void Machine::Advance(uint64_t ns) {
  uint64_t end = now_ + ns;
  while (now_ < end) {
    uint64_t next = std::min(NextEvent(), end);
    now_ = std::max(now_ + 1, next);
    Service();
    DeliverInterrupts();
  }
}

// ---- interrupts ----------------------------------------------------------------

void Machine::RunHandler(uint8_t vector) {
  pc::Far at = dos.GetVector(vector);
  if (at.segment == Bios::kRomSegment && at.offset == uint16_t(Bios::Rom::TimerHandler)) {
    bios.TimerInterrupt(*this);
  } else if (at.segment == Bios::kRomSegment && at.offset == uint16_t(Bios::Rom::KeyboardHandler)) {
    bios.KeyboardInterrupt(*this);
  } else if (pc::Handler h = dos.HandlerAt(at)) {
    h();
  }
  // Anything else is an IRET: the request stays in service, as on a PC.
}

void Machine::DeliverInterrupts() {
  while (interruptFlag) {
    int irq = pic.Acknowledge();
    if (irq < 0) return;
    ++delivered[irq];
    ++interruptsDelivered_;
    interruptFlag = false;
    RunHandler(uint8_t(kIrqBase + irq));
    interruptFlag = true;  // IRET restores the flags of the interrupted code
    // Ticks owed since the host last ran the machine come in one after the
    // other now, not one per platform call: the tick count must agree at
    // once with the timer's count, which already follows the host's clock,
    // or a clock reading taken meanwhile runs behind and a wait timed from
    // it ends early.
    if (irq == kTimerIrq && timerBacklog_ > 0 && !(pic.irr & (1u << kTimerIrq))) {
      pic.Raise(kTimerIrq);
      --timerBacklog_;
    }
  }
}

// ---- program end ---------------------------------------------------------------

void Machine::RestoreFrontEnds() {
  for (FrontEnd* f : frontEnds_) f->Restore();
}

void Machine::Exit(uint8_t code) {
  dos.FlushConsole();  // the program's last lines before the front ends put the host's terminal back
  RestoreFrontEnds();
  if (exitHook) exitHook(code);
  dos.FlushConsole();
  fflush(stdout);
  _exit(code);
}

}  // namespace hosted
