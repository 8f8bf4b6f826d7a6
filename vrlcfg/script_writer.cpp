#include "vrlcfg/script_writer.h"

#include "vrlcfg/hex_text.h"
#include "vrlcfg/unit_programming.h"
#include "configurator/programming.h"

namespace vrlcfg {

std::string ScriptForConfig(const ButtonConfig& config) {
  // No comment lines: the script is exactly the exchange, and lints clean.
  std::string out;
  const std::vector<ProgramByte> sequence = ProgramSequence(config);
  for (size_t i = 0; i < sequence.size(); ++i) {
    const ProgramByte& b = sequence[i];
    const uint8_t echo = i < 2 ? KeyBounceCommand : KeyTableCommand;
    out += "> " + HexPair(b.value) + "\r\n";
    out += "< " + HexPair(echo) + "\r\n";
  }
  return out;
}

}  // namespace vrlcfg
