// The processor check at the entry of every DOS program, on the executables
// as built: its bytes (and the entry's jump to it) disassembled as 8086 code
// hold only 8086 instructions, and run on a small interpreter of that code
// with the FLAGS register of an 8086, a 286 and a 386 they refuse the first
// two with the one line and exit code 1 and let the 386 go on with its flags
// as they were. DOSBox, a 386 or later, runs the check in every DOS test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_io.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellOutput;

const char* const kPrograms[] = {"VRLGUI", "VRLSCR", "VRLDBG"};
const std::string kRefusal = "This program requires an 80386 or later processor.\r\n";

std::map<std::string, uint32_t> Symbols(const fs::path& elf) {
  std::map<std::string, uint32_t> symbols;
  std::istringstream lines(ShellOutput(std::string("'") + VRL_NM + "' '" + elf.string() + "'"));
  std::string address, kind, name;
  while (lines >> address >> kind >> name) symbols[name] = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
  return symbols;
}

// The program segment as DOS loads it: the EXE's image after its header.
std::vector<uint8_t> LoadImage(const fs::path& exe) {
  std::ifstream in(exe, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 32 || file[0] != 'M' || file[1] != 'Z') return {};
  size_t header = size_t(file[8] | file[9] << 8) * 16;
  return std::vector<uint8_t>(file.begin() + long(header), file.end());
}

struct Program {
  std::string name;
  fs::path exe, elf;
  std::map<std::string, uint32_t> symbols;
  std::vector<uint8_t> image;
};

Program Load(const std::string& name) {
  Program p;
  p.name = name;
  p.exe = fs::path(VRL_DOS_DIR) / (name + ".EXE");
  p.elf = fs::path(VRL_DOS_DIR) / (name + ".elf");
  if (fs::exists(p.exe) && fs::exists(p.elf)) {
    p.symbols = Symbols(p.elf);
    p.image = LoadImage(p.exe);
  }
  return p;
}

// ---- the bytes as 8086 code -------------------------------------------------

// The 8086's instructions as objdump names them (AT&T syntax, -m i8086).
const std::set<std::string> k8086 = {
    "aaa",  "aad",  "aam",   "aas",   "adc",   "add",   "and",    "call", "lcall", "cbtw",  "cwtd", "clc",   "cld",
    "cli",  "cmc",  "cmp",   "cmpsb", "cmpsw", "daa",   "das",    "dec",  "div",   "hlt",   "idiv", "imul",  "in",
    "inc",  "int",  "int3",  "into",  "iret",  "ja",    "jae",    "jb",   "jbe",   "jcxz",  "je",   "jg",    "jge",
    "jl",   "jle",  "jmp",   "ljmp",  "jne",   "jno",   "jnp",    "jns",  "jo",    "jp",    "js",   "lahf",  "lds",
    "lea",  "les",  "lock",  "lods",  "loop",  "loope", "loopne", "mov",  "movsb", "movsw", "mul",  "neg",   "nop",
    "not",  "or",   "out",   "pop",   "popf",  "push",  "pushf",  "rcl",  "rcr",   "rep",   "repz", "repnz", "ret",
    "lret", "rol",  "ror",   "sahf",  "sar",   "sbb",   "scas",   "shl",  "shr",   "stc",   "std",  "sti",   "stos",
    "sub",  "test", "fwait", "xchg",  "xlat",  "xor"};

struct Disassembled {
  uint32_t at;
  std::string bytes, mnemonic, operands;
};

std::vector<Disassembled> Disassemble(const fs::path& elf, uint32_t from, uint32_t to) {
  char range[64];
  std::snprintf(range, sizeof range, " --start-address=0x%x --stop-address=0x%x ", from, to);
  std::istringstream lines(ShellOutput(std::string("'") + VRL_OBJDUMP + "' -d -m i8086 --insn-width=15" + range + "'" +
                                       elf.string() + "' 2>&1"));
  static const std::regex line(R"(^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(\S*)\s*(.*)$)");
  std::vector<Disassembled> out;
  std::string text;
  while (std::getline(lines, text)) {
    std::smatch m;
    if (std::regex_match(text, m, line))
      out.push_back({static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16)), m[2].str(), m[3].str(), m[4].str()});
  }
  return out;
}

// Why an instruction is not 8086 code; empty when it is.
std::string Not8086(const Disassembled& d) {
  static const std::regex wide(R"(%e[a-z]{2}|%[fg]s|%cr|%dr)");
  if (d.mnemonic.empty() || d.mnemonic == "(bad)") return "no instruction";
  if (d.bytes.rfind("66 ", 0) == 0 || d.bytes.rfind("67 ", 0) == 0) return "a 386 size prefix";
  if (k8086.count(d.mnemonic) == 0) return "not an 8086 instruction";
  if (std::regex_search(d.operands, wide)) return "a 386 register";
  if (d.mnemonic == "push" && d.operands.rfind("$", 0) == 0) return "push of an immediate (80186)";
  static const std::set<std::string> shifts = {"rol", "ror", "rcl", "rcr", "shl", "shr", "sar"};
  if (shifts.count(d.mnemonic) && d.operands.rfind("$", 0) == 0 && d.operands.rfind("$0x1,", 0) != 0)
    return "a shift by an immediate count (80186)";
  if (d.mnemonic == "imul" && std::count(d.operands.begin(), d.operands.end(), ',') == 2)
    return "three-operand imul (80186)";
  return "";
}

class ProcessorCheck : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    p = Load(GetParam());
    if (p.image.empty()) GTEST_SKIP() << p.name << ".EXE not built";
    for (const char* s : {"vrl_image_layout", "vrl_cpu_check", "vrl_cpu_check_end", "vrl_cpu_message", "vrl_cpu_ok"})
      ASSERT_TRUE(p.symbols.count(s)) << s << " missing in " << p.elf;
  }
  Program p;
};

TEST_P(ProcessorCheck, EntryAndCheckAreOnly8086Instructions) {
  // The entry jumps over the layout record straight into the check.
  auto entry = Disassemble(p.elf, 0, p.symbols["vrl_image_layout"]);
  ASSERT_FALSE(entry.empty());
  EXPECT_EQ(entry[0].mnemonic, "jmp");
  ASSERT_GE(p.image.size(), 2u);
  ASSERT_EQ(p.image[0], 0xEB) << "a short jump";
  EXPECT_EQ(uint32_t(2 + int8_t(p.image[1])), p.symbols["vrl_cpu_check"]);

  auto check = Disassemble(p.elf, p.symbols["vrl_cpu_check"], p.symbols["vrl_cpu_check_end"]);
  ASSERT_GT(check.size(), 10u);
  EXPECT_EQ(check.back().at + (check.back().bytes.size() / 3), p.symbols["vrl_cpu_check_end"])
      << "the last instruction ends where the check ends";
  for (const auto& list : {entry, check})
    for (const Disassembled& d : list) {
      std::string why = Not8086(d);
      EXPECT_EQ(why, "") << std::hex << d.at << ": " << d.bytes << d.mnemonic << " " << d.operands;
    }
}

// The classifier itself on instructions a 386 compiler emits.
TEST(ProcessorCheckClassifier, Tells386CodeFrom8086Code) {
  struct Case {
    Disassembled d;
    bool is8086;
  } cases[] = {
      {{0, "9c ", "pushf", ""}, true},
      {{0, "25 ff 0f ", "and", "$0xfff,%ax"}, true},
      {{0, "66 9c ", "pushfl", ""}, false},
      {{0, "66 b8 00 00 00 00 ", "mov", "$0x0,%eax"}, false},
      {{0, "0f b6 c0 ", "movzbw", "%al,%ax"}, false},
      {{0, "6a 01 ", "push", "$0x1"}, false},
      {{0, "c1 e0 04 ", "shl", "$0x4,%ax"}, false},
      {{0, "d1 e0 ", "shl", "$0x1,%ax"}, true},
      {{0, "0f a0 ", "push", "%fs"}, false},
      {{0, "ff ", "(bad)", ""}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Not8086(c.d).empty(), c.is8086) << c.d.mnemonic << " " << c.d.operands;
}

// ---- the check run on three processors --------------------------------------

enum class Model { I8086, I286, I386 };

// What POPF leaves in FLAGS: an 8086 holds bits 12..15 set, a 286 in real
// mode holds them clear, a 386 in real mode takes IOPL and NT (bits 12..14).
uint16_t FlagsAfterPopf(Model model, uint16_t value) {
  value = uint16_t((value & 0xFFD7) | 0x0002);  // bits 3 and 5 read 0, bit 1 reads 1
  switch (model) {
    case Model::I8086: return uint16_t(value | 0xF000);
    case Model::I286: return uint16_t(value & 0x0FFF);
    case Model::I386: return uint16_t(value & 0x7FFF);
  }
  return value;
}

struct Outcome {
  bool reachedOk = false;
  int exitCode = -1;
  std::string printed;
  uint16_t flags = 0;
  size_t stackDepth = 0;
  std::string fault;  // an instruction outside the interpreter's 8086 set, or a runaway
};

constexpr uint16_t kZeroFlag = 0x0040;

// Interprets 8086 code from the check's first byte until it reaches
// vrl_cpu_ok or ends through DOS. It knows the instructions such a check
// needs; any other byte is a fault.
Outcome Interpret(const Program& p, Model model, uint16_t entryFlags) {
  constexpr uint16_t kProgramSegment = 0x1000, kPsp = 0x0FF0;
  enum { AX, CX, DX, BX, SP, BP, SI, DI };
  uint16_t reg[8] = {0x0000, 0x00FF, kPsp, 0x0000, 0xFFFE, 0x091C, 0x0000, 0xFFFE};
  uint16_t ds = kPsp, flags = FlagsAfterPopf(model, entryFlags);
  std::vector<uint16_t> stack;
  uint32_t ip = p.symbols.at("vrl_cpu_check");
  const uint32_t ok = p.symbols.at("vrl_cpu_ok");
  Outcome out;
  auto byte = [&](uint32_t at) -> uint8_t { return at < p.image.size() ? p.image[at] : 0xF4; };
  auto word = [&](uint32_t at) { return uint16_t(byte(at) | byte(at + 1) << 8); };
  auto setZero = [&](uint16_t result) { flags = uint16_t(result == 0 ? flags | kZeroFlag : flags & ~kZeroFlag); };
  auto pop = [&]() {
    uint16_t v = stack.empty() ? 0 : stack.back();
    if (!stack.empty()) stack.pop_back();
    return v;
  };
  for (int steps = 0; steps < 200; ++steps) {
    if (ip == ok) {
      out.reachedOk = true;
      break;
    }
    uint8_t op = byte(ip);
    if (op == 0x9C) {
      stack.push_back(flags), ip += 1;
    } else if (op == 0x9D) {
      flags = FlagsAfterPopf(model, pop()), ip += 1;
    } else if (op >= 0x50 && op <= 0x57) {
      stack.push_back(reg[op - 0x50]), ip += 1;
    } else if (op >= 0x58 && op <= 0x5F) {
      reg[op - 0x58] = pop(), ip += 1;
    } else if (op == 0x0E) {
      stack.push_back(kProgramSegment), ip += 1;
    } else if (op == 0x1F) {
      ds = pop(), ip += 1;
    } else if ((op == 0x89 || op == 0x8B) && (byte(ip + 1) & 0xC0) == 0xC0) {
      int r = (byte(ip + 1) >> 3) & 7, m = byte(ip + 1) & 7;
      if (op == 0x89) reg[m] = reg[r];
      else reg[r] = reg[m];
      ip += 2;
    } else if (op == 0x25) {
      reg[AX] &= word(ip + 1), setZero(reg[AX]), ip += 3;
    } else if (op == 0x0D) {
      reg[AX] |= word(ip + 1), setZero(reg[AX]), ip += 3;
    } else if (op == 0x3D) {
      setZero(uint16_t(reg[AX] - word(ip + 1))), ip += 3;
    } else if (op == 0xA9) {
      setZero(uint16_t(reg[AX] & word(ip + 1))), ip += 3;
    } else if (op == 0x74 || op == 0x75 || op == 0xEB) {
      bool taken = op == 0xEB || ((flags & kZeroFlag) != 0) == (op == 0x74);
      ip += 2 + (taken ? int8_t(byte(ip + 1)) : 0);
    } else if (op >= 0xB0 && op <= 0xB7) {
      int r = (op - 0xB0) & 3;
      reg[r] = op < 0xB4 ? uint16_t((reg[r] & 0xFF00) | byte(ip + 1)) : uint16_t((reg[r] & 0x00FF) | byte(ip + 1) << 8);
      ip += 2;
    } else if (op >= 0xB8 && op <= 0xBF) {
      reg[op - 0xB8] = word(ip + 1), ip += 3;
    } else if (op == 0xCD && byte(ip + 1) == 0x21) {
      uint8_t function = uint8_t(reg[AX] >> 8);
      if (function == 0x09) {
        if (ds != kProgramSegment) {
          out.fault = "DOS prints from the PSP, not the program's segment";
          break;
        }
        for (uint32_t at = reg[DX]; byte(at) != '$' && at < p.image.size(); ++at) out.printed += char(byte(at));
      } else if (function == 0x4C) {
        out.exitCode = reg[AX] & 0xFF;
        break;
      } else {
        out.fault = "DOS function " + std::to_string(function);
        break;
      }
      ip += 2;
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "byte %02X at %04X", op, ip);
      out.fault = text;
      break;
    }
  }
  if (!out.reachedOk && out.exitCode < 0 && out.fault.empty()) out.fault = "runs on and on";
  out.flags = flags;
  out.stackDepth = stack.size();
  return out;
}

struct ModelCase {
  const char* name;
  Model model;
  uint16_t entryFlags;  // what DOS hands over: interrupts enabled
};

const ModelCase kModels[] = {
    {"I8086", Model::I8086, 0xF202},
    {"I286", Model::I286, 0x0202},
    {"I386", Model::I386, 0x0202},
    {"I386WithCarrySet", Model::I386, 0x0203},
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class ProcessorCheckRun : public ::testing::TestWithParam<std::tuple<const char*, ModelCase>> {};

TEST_P(ProcessorCheckRun, RefusesBelowA386AndLetsA386GoOn) {
  Program p = Load(std::get<0>(GetParam()));
  if (p.image.empty()) GTEST_SKIP() << p.name << ".EXE not built";
  const ModelCase& c = std::get<1>(GetParam());
  Outcome o = Interpret(p, c.model, c.entryFlags);
  ASSERT_EQ(o.fault, "");
  if (c.model == Model::I386) {
    EXPECT_TRUE(o.reachedOk);
    EXPECT_EQ(o.printed, "");
    // TF, IF, DF, IOPL and NT as DOS handed them over (the test after the
    // restore changes only the arithmetic flags).
    constexpr uint16_t kSystemFlags = 0x7700;
    EXPECT_EQ(o.flags & kSystemFlags, FlagsAfterPopf(c.model, c.entryFlags) & kSystemFlags);
    EXPECT_EQ(o.stackDepth, 0u);
  } else {
    EXPECT_FALSE(o.reachedOk);
    EXPECT_EQ(o.printed, kRefusal);
    EXPECT_EQ(o.exitCode, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProcessorCheck, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param); });
INSTANTIATE_TEST_SUITE_P(ProgramsAndProcessors, ProcessorCheckRun,
                         ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::ValuesIn(kModels)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
