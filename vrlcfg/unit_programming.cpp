#include "vrlcfg/unit_programming.h"

#include <stdio.h>

#include "configurator/programming.h"
#include "link/clock.h"
#include "link/link.h"
#include "line/keyboard_line.h"
#include "pc/hosted/machine.h"
#include "runtime/exit.h"
#include "runtime/program.h"

namespace vrlcfg {

// The configurator's exchange (what ProgramUnit sends and awaits) and the
// unit's (what the unit takes and echoes) each keep their own bytes; vrlcfg
// stands above both and holds them to each other.
static_assert(KeyBounceCommand == uint8_t(unit::UnitCommand::KeyBounce), "key-bounce command");
static_assert(KeyTableCommand == uint8_t(unit::UnitCommand::KeyTable), "key-table command");
static_assert(4 + kButtonCount == unit::ProgrammingRunBytes, "two commands, bounce, count, the key numbers");

namespace {

// The line as the 8042 sees it, passed through unchanged; every byte sent
// means the echo of the one before has come.
class WatchedLine : public line::KeyboardLine {
 public:
  WatchedLine(line::KeyboardLine& line, const ProgramHooks& hooks) : line_(line), hooks_(hooks) {}
  void Send(uint8_t byte, uint64_t now) override {
    if (sent_ > 0) Acknowledged(sent_ - 1);
    ++sent_;
    answers_.clear();
    line_.Send(byte, now);
  }
  bool Receive(uint64_t now, uint8_t& byte) override {
    if (!line_.Receive(now, byte)) return false;
    if (answers_.size() < kAnswersKept) answers_.push_back(byte);
    return true;
  }
  uint64_t NextDue() const override { return line_.NextDue(); }
  uint64_t LastDue() const override { return line_.LastDue(); }
  int WaitDescriptor() const override { return line_.WaitDescriptor(); }
  bool Look(uint64_t now) override { return line_.Look(now); }

  void Restart() { sent_ = 0; }
  size_t Sent() const { return sent_; }
  // The bytes from the line since the last one sent.
  const std::vector<uint8_t>& Answers() const { return answers_; }
  void Acknowledged(size_t count) {
    if (hooks_.progress) hooks_.progress(count + 1);
  }

 private:
  line::KeyboardLine& line_;
  const ProgramHooks& hooks_;
  size_t sent_ = 0;
  static constexpr size_t kAnswersKept = 16;
  std::vector<uint8_t> answers_;
};

constexpr uint8_t kKeyboardAck = 0xFA;     // a keyboard's acknowledgement
constexpr uint8_t kKeyboardResend = 0xFE;  // its answer to a byte it does not know

}  // namespace

std::string AnswersNote(const std::vector<uint8_t>& answers) {
  if (answers.empty()) return "";
  std::string list;
  bool keyboard = true;
  for (uint8_t b : answers) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%s0x%02X", list.empty() ? "" : " ", b);
    list += hex;
    keyboard = keyboard && (b == kKeyboardAck || b == kKeyboardResend);
  }
  return "; the line answered " + list + " instead" +
         (keyboard ? ", as a keyboard answers a byte it does not know: is a keyboard on this line, not the unit?" : "");
}

std::vector<ProgramByte> ProgramSequence(const ButtonConfig& config) {
  std::vector<ProgramByte> bytes = {
      {KeyBounceCommand, "the key-bounce command"},
      {config[kKeyBounce], "the key bounce"},
      {KeyTableCommand, "the key-table command"},
      {kKeyTableCount, "the key count"},
  };
  for (int b = 1; b <= kButtonCount; ++b) bytes.push_back({config[b], "the key of button " + std::to_string(b)});
  return bytes;
}

ProgramOutcome ProgramRun(hosted::Machine& machine, line::KeyboardLine& line, const ButtonConfig& config, int retries,
                          const ProgramHooks& hooks) {
  WatchedLine watched(line, hooks);
  machine.SetLine(&watched);
  ProgramOutcome outcome;
  {
    hosted::MachineScope scope(machine);
    // The start-up of the programs: run time, link, clock, each on the exit chain.
    RuntimeInit();
    LinkInit();
    ClockInit();
    CurrentConfig = config;
    do {
      ++outcome.attempts;
      if (hooks.attemptStarts) hooks.attemptStarts(outcome.attempts);
      watched.Restart();
      if (hooks.progress) hooks.progress(0);
      outcome.ok = ProgramUnit();
      if (outcome.ok) {
        outcome.acknowledged = watched.Sent();
        watched.Acknowledged(watched.Sent() - 1);
      } else {
        outcome.acknowledged = watched.Sent() - 1;
        outcome.unanswered = watched.Sent() - 1;
        outcome.answers = watched.Answers();
      }
    } while (!outcome.ok && outcome.attempts <= retries);
    ExitChainRun();  // the timer and the keyboard vector given back
  }
  machine.SetLine(static_cast<line::KeyboardLine*>(nullptr));
  return outcome;
}

}  // namespace vrlcfg
