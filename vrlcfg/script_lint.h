// The lint of VRLSCR scripts: what the script runner really does with a file,
// line by line. The lines are read with the runtime's own text reading (the
// one line rule VRLSCR uses) and judged with the runner's own StripChar and
// ParseHexByte; the raw bytes only tell what that reading left out.
#pragma once

#include <stddef.h>
#include <string>
#include <vector>

namespace vrlcfg {

struct LintFinding {
  size_t line;  // as VRLSCR counts its lines, from 1
  std::string message;
};

struct LintReport {
  size_t lines = 0;     // lines VRLSCR reads
  size_t commands = 0;  // of them, lines VRLSCR takes for a command
  std::vector<LintFinding> findings;
};

constexpr size_t kLongestScript = 16 * 1024 * 1024;

bool LintScript(const std::string& path, LintReport& report, std::string& error);

// The bytes with every line end made CR LF (an LF alone and a CR alone alike);
// what follows a Ctrl-Z is left as it is. count: line ends changed.
std::string LintFixLineEnds(const std::string& bytes, size_t& count);

}  // namespace vrlcfg
