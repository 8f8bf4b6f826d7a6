// Fuzz target: VRLSCR's line interpreter ExecuteLine, checked against a plain
// model of the line rules. The fake platform delivers no interrupts, so a
// wait sees only the bytes queued before it and otherwise times out on the
// fake clock, which ends the program with exit code 3.
//
// Input: one byte n, then n bytes put into the receive queue, then script
// lines separated by LF (each cut at 255 characters).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "link/clock.h"
#include "link/link.h"
#include "runtime/exit.h"
#include "runtime/str.h"
#include "script/script.h"
#include "tests/support/fake_pc.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

std::string Hex(uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

int ModelDigit(char c) {
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  const std::string digits = "0123456789ABCDEF";
  size_t at = digits.find(c);
  return at == std::string::npos ? -1 : int(at);
}

struct Model {
  std::string console;
  std::vector<uint8_t> sent;
  int exitCode = 0;
};

Model Expect(const std::vector<std::string>& lines, std::deque<uint8_t> queue) {
  Model m;
  for (const std::string& raw : lines) {
    std::string line;
    for (char c : raw) {
      if (c != ' ') line += c;
    }
    if (line.size() < 3) continue;
    uint8_t code = uint8_t((16 * ModelDigit(line[1]) + ModelDigit(line[2])) & 0xFF);
    if (line[0] == '>') {
      m.sent.push_back(code);
      m.console += "-> 0x" + Hex(code) + "\r\n";
    } else if (line[0] == '<') {
      bool found = false;
      while (!queue.empty() && !found) {
        uint8_t b = queue.front();
        queue.pop_front();
        m.console += "<- 0x" + Hex(b) + "\r\n";
        found = b == code;
      }
      if (!found) {
        m.console += "Timed out trying to get: 0x" + Hex(code) + "\r\n";
        m.exitCode = 3;
        return m;
      }
    }
  }
  return m;
}

struct Input {
  std::vector<uint8_t> queued;
  std::vector<std::string> lines;
};

void Body(void* context) {
  const Input& input = *static_cast<const Input*>(context);
  SilentMode = false;
  LinkInit();
  ClockInit();
  LinkOpen();
  for (uint8_t b : input.queued) QueuePut(LinkQueue, b);
  for (const std::string& l : input.lines) {
    Str line;
    line.length = uint8_t(l.size());
    l.copy(line.chars, l.size());
    ExecuteLine(line);
  }
  ExitProgram(0);
}

// The bytes that went down the line: each is written to port 0x60 between
// the controller commands 0xAD and 0xAE on port 0x64.
std::vector<uint8_t> SentBytes() {
  std::vector<uint8_t> sent;
  for (const fake::PortWrite& w : fake::Get().writes) {
    if (w.port == 0x60) sent.push_back(w.value);
  }
  return sent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Input input;
  size_t n = std::min<size_t>(data[0], size - 1);
  input.queued.assign(data + 1, data + 1 + n);
  std::string text(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);
  size_t at = 0;
  while (at <= text.size() && input.lines.size() < 200) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, std::min<size_t>(end - at, 255));
    input.lines.push_back(line);
    at = end + 1;
  }

  // The timer moves on at every port and memory call; its own port writes
  // are not kept, so a long wait cannot crowd the line's bytes out.
  fake::Pc& pc = fake::Reset();
  pc.clocksPerCall = 64;
  pc.recordTimerWrites = false;
  pc.status = 0x00;  // input and output buffer empty
  const int code = fake::Run(Body, &input);
  const Model model = Expect(input.lines, std::deque<uint8_t>(input.queued.begin(), input.queued.end()));
  Check(code == model.exitCode, "the exit code is 0, or 3 after a wait that timed out");
  Check(pc.output == model.console, "the lines printed follow the script's lines");
  Check(SentBytes() == model.sent, "every '>' line sends its code, nothing else goes down the line");
  Check(ExitStepGet() == nullptr, "the exit chain ran to its end");
  return 0;
}
