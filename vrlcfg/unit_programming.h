// Programming the unit with the configurator's own exchange: ProgramUnit
// (SendKeyBounce, then SendKeyTable, every echo awaited EchoTimeout) run on a
// hosted PC whose keyboard line the caller wired. The line is watched on its
// way, so that the progress and the byte that got no echo can be told.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <functional>
#include <string>
#include <vector>
#include "configurator/config.h"
#include "unit/protocol.h"

namespace hosted {
class Machine;
}  // namespace hosted
namespace line {
class KeyboardLine;
}  // namespace line

namespace vrlcfg {

// The bytes of one run, in the order ProgramUnit sends them: 0xC2, the key
// bounce, 0xC1, 0x40, the key numbers of buttons 1..64; as many as the unit
// takes in a run.
constexpr size_t kProgramBytes = unit::ProgrammingRunBytes;
struct ProgramByte {
  uint8_t value;
  std::string what;  // "the key of button 30", "the key bounce", ...
};
std::vector<ProgramByte> ProgramSequence(const ButtonConfig& config);

struct ProgramOutcome {
  bool ok = false;
  int attempts = 0;
  size_t acknowledged = 0;       // of the last attempt
  size_t unanswered = 0;         // index of the byte that got no echo, when not ok
  std::vector<uint8_t> answers;  // what came instead of that echo (the first 16 bytes)
};

// What the answers say of the far end, for the time-out's message: "" when
// nothing came; a keyboard's answers to a byte it does not know (0xFE,
// resend, or 0xFA) say that a keyboard is on the line instead of the unit.
std::string AnswersNote(const std::vector<uint8_t>& answers);

struct ProgramHooks {
  std::function<void(int attempt)> attemptStarts;     // from 1
  std::function<void(size_t acknowledged)> progress;  // 0..68, as echoes come
};

// Runs ProgramUnit with config as CurrentConfig on machine, over line, once
// and then up to retries more times while it fails. The machine is made
// current for the run; the link and the clock are set up as the programs set
// them up and given back through the exit chain at the end.
ProgramOutcome ProgramRun(hosted::Machine& machine, line::KeyboardLine& line, const ButtonConfig& config, int retries,
                          const ProgramHooks& hooks);

}  // namespace vrlcfg
