#include "vrlcfg/script_writer.h"

#include "vrlcfg/unit_programming.h"
#include "configurator/programming.h"
#include "link/hexbyte.h"

namespace vrlcfg {

namespace {
std::string Hex(uint8_t byte) {
  const Str s = HexByte(byte);
  return {s.chars, s.length};
}
}  // namespace

std::string ScriptForConfig(const ButtonConfig& config) {
  // No comment lines: the script is exactly the exchange, and lints clean.
  std::string out;
  const std::vector<ProgramByte> sequence = ProgramSequence(config);
  for (size_t i = 0; i < sequence.size(); ++i) {
    const ProgramByte& b = sequence[i];
    const uint8_t echo = i < 2 ? KeyBounceCommand : KeyTableCommand;
    out += "> " + Hex(b.value) + "\r\n";
    out += "< " + Hex(echo) + "\r\n";
  }
  return out;
}

}  // namespace vrlcfg
