// vrlcfg: VRLGUI.CFG and the unit from the Linux command line.
//
//   vrlcfg [--file PATH] COMMAND ...     (vrlcfg --help, vrlcfg COMMAND --help)
//
// Exit codes: 0 done; 1 a file or the line failed; 2 a bad command line or
// value (nothing written); 3 the unit did not echo in time. lint: 1 with
// findings.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "vrlcfg/dos_files.h"
#include "vrlcfg/key_lookup.h"
#include "vrlcfg/labels.h"
#include "host/output_file.h"
#include "vrlcfg/script_lint.h"
#include "vrlcfg/script_writer.h"
#include "vrlcfg/serio_ports.h"
#include "vrlcfg/settings_json.h"
#include "vrlcfg/settings_view.h"
#include "vrlcfg/unit_programming.h"
#include "configurator/programming.h"
#include "link/keys.h"
#include "front/line_wiring.h"
#include "pc/hosted/machine.h"

namespace vrlcfg {
namespace {

enum Exit : int { kDone = 0, kFailed = 1, kBadInput = 2, kTimedOut = 3 };
constexpr size_t kLongestImport = 1024 * 1024;
constexpr int kMostRetries = 100;
constexpr int kProgressWidth = 34;

int Complain(const std::string& line, int code) {
  std::fprintf(stderr, "vrlcfg: %s\n", line.c_str());
  return code;
}

// A line command's words, printed; its exit code.
int Said(const SerioOutcome& o) {
  std::fputs(o.out.c_str(), stdout);
  return o.err.empty() ? o.code : Complain(o.err, o.code);
}

bool ParseWhole(const std::string& text, long lo, long hi, long& value) {
  if (text.empty() || text.size() > 9) return false;
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return false;
  value = std::stol(text);
  return value >= lo && value <= hi;
}

// The width of the terminal that standard output is, unbounded for a pipe or
// a file (their reader gets the same grid wherever it runs).
size_t OutputColumns() {
  winsize ws{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return SIZE_MAX;
}

// A name as the sheet can show it: cairo takes UTF-8 only, and a file name
// may hold any byte.
std::string Printable(const std::string& name) {
  std::string out;
  for (char c : name) out += c >= 0x20 && c < 0x7F ? c : '?';
  return out;
}

struct Tool {
  std::string file = ConfigFileName;
  ButtonConfig config = DefaultConfig;

  bool Load(int& code) {
    std::string error;
    if (SettingsLoad(file, config, error)) return true;
    code = Complain(error, DosPathOf(file).error.empty() ? kFailed : kBadInput);
    return false;
  }

  int Save() {
    std::string error;
    if (!SettingsSave(file, config, error)) return Complain(error, kFailed);
    return kDone;
  }

  bool Button(const std::string& text, int& button) {
    long b;
    if (!ParseWhole(text, 1, kButtonCount, b)) {
      Complain("button must be a number 1..64, not \"" + text + "\"", kBadInput);
      return false;
    }
    button = int(b);
    return true;
  }

  int Show(bool json) {
    int code;
    if (!Load(code)) return code;
    std::string out = json ? ShowJson(config, file).dump(2) + "\n" : ShowText(config, file, OutputColumns());
    std::fputs(out.c_str(), stdout);
    return kDone;
  }

  int Set(const std::string& buttonText, const std::vector<std::string>& keyWords) {
    int button, code;
    if (!Button(buttonText, button)) return kBadInput;
    std::string keyText;
    for (const std::string& w : keyWords) keyText += (keyText.empty() ? "" : " ") + w;
    const KeyLookup key = KeyLookupText(keyText);
    if (key.number == 0) return Complain(key.error, kBadInput);
    if (!Load(code)) return code;
    config[button] = key.number;
    if ((code = Save()) != kDone) return code;
    std::printf("button %d: key %d %s\n", button, key.number, KeyName(key.number));
    return kDone;
  }

  int Clear(const std::string& buttonText) {
    int button, code;
    if (!Button(buttonText, button)) return kBadInput;
    if (!Load(code)) return code;
    config[button] = 0;
    if ((code = Save()) != kDone) return code;
    std::printf("button %d: no key\n", button);
    return kDone;
  }

  int Bounce(const std::string& text) {
    long ms;
    int code;
    if (!ParseWhole(text, 0, kBounceMax, ms))
      return Complain("key bounce must be 0..127 ms, not \"" + text + "\"", kBadInput);
    if (!Load(code)) return code;
    config[kKeyBounce] = uint8_t(ms);
    if ((code = Save()) != kDone) return code;
    std::printf("key bounce: %ld ms\n", ms);
    return kDone;
  }

  int Reset() {
    // The file is read first so that one that cannot be read is left alone.
    int code;
    if (!Load(code)) return code;
    config = DefaultConfig;
    if ((code = Save()) != kDone) return code;
    std::printf("%s: the defaults\n", file.c_str());
    return kDone;
  }

  int Export(const std::string& format, const std::string& out) {
    int code;
    if (!Load(code)) return code;
    const std::string text = format == "csv" ? ExportCsv(config) : ExportJson(config).dump(2) + "\n";
    std::string error;
    if (!host::OutputWrite(out, text, error)) return Complain(error, kFailed);
    return kDone;
  }

  int Import(const std::string& in) {
    std::string text, error;
    if (!host::InputRead(in, kLongestImport, text, error)) return Complain(error, kFailed);
    int code;
    if (!Load(code)) return code;
    if (!ImportJson(text, config, error)) return Complain(in + ": " + error, kBadInput);
    return Save();
  }

  int Labels(const std::string& out, const std::string& page, double cellMm, int dpi) {
    LabelFormat format;
    if (!LabelFormatOf(out, format))
      return Complain("the sheet's name must end in .pdf, .svg or .png: \"" + out + "\"", kBadInput);
    LabelOptions o;
    o.page = page == "letter" ? PageSize::Letter : PageSize::A4;
    const double largest = LargestCellMm(o.page);
    if (!(cellMm >= kSmallestCellMm && cellMm <= largest)) {
      char b[128];
      std::snprintf(b, sizeof b, "cell size must be %.0f..%.1f mm on %s, not %g", kSmallestCellMm, largest,
                    page == "letter" ? "Letter" : "A4", cellMm);
      return Complain(b, kBadInput);
    }
    o.cellMm = cellMm;
    o.dpi = dpi;
    int code;
    if (!Load(code)) return code;
    o.title = "Vorrel buttons: " + Printable(DosPathOf(file).name) + ", key bounce " +
              std::to_string(config[kKeyBounce]) + " ms";
    std::string error;
    if (!LabelsWrite(out, format, config, o, error)) return Complain(error, kFailed);
    return kDone;
  }

  int Program(int retries) {
    int code;
    if (!Load(code)) return code;
    hosted::LineWiring wiring = hosted::WireLineFromEnvironment();
    if (!wiring.line) return Complain(wiring.error, kFailed);
    hosted::MachineOptions options;
    options.time = hosted::TimeMode::Real;
    hosted::Machine machine(options);

    const bool terminal = isatty(STDOUT_FILENO) == 1;
    ProgramHooks hooks;
    hooks.attemptStarts = [&](int attempt) {
      if (attempt > 1) std::printf("%sattempt %d of %d\n", terminal ? "\n" : "", attempt, retries + 1);
    };
    hooks.progress = [&](size_t acknowledged) {
      if (terminal) {
        const int filled = int(acknowledged * kProgressWidth / kProgramBytes);
        std::printf("\rprogramming [%s%s] %2zu/%zu acknowledged", std::string(filled, '#').c_str(),
                    std::string(kProgressWidth - filled, '.').c_str(), acknowledged, kProgramBytes);
      } else if (acknowledged == 2) {
        std::printf("key bounce: 2/%zu acknowledged\n", kProgramBytes);
      } else if (acknowledged == kProgramBytes) {
        std::printf("key table: %zu/%zu acknowledged\n", kProgramBytes, kProgramBytes);
      }
      std::fflush(stdout);
    };
    const ProgramOutcome r = ProgramRun(machine, *wiring.line, config, retries, hooks);
    if (terminal) std::printf("\n");
    if (!r.ok) {
      const ProgramByte b = ProgramSequence(config)[r.unanswered];
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", b.value);
      std::fflush(stdout);
      return Complain("no echo within " + std::to_string(EchoTimeout) + " ms for byte " +
                          std::to_string(r.unanswered + 1) + " of " + std::to_string(kProgramBytes) + ", " + b.what +
                          " (" + hex + "); the unit took the " + std::to_string(r.acknowledged) + " before it" +
                          (r.attempts > 1 ? " (" + std::to_string(r.attempts) + " attempts)" : "") +
                          AnswersNote(r.answers),
                      kTimedOut);
    }
    std::printf("programmed: key bounce %d ms, 64 keys\n", config[kKeyBounce]);
    return kDone;
  }

  int Script(const std::string& out) {
    int code;
    if (!Load(code)) return code;
    std::string error;
    if (!host::OutputWrite(out, ScriptForConfig(config), error)) return Complain(error, kFailed);
    return kDone;
  }

  int Lint(const std::string& script, bool fix) {
    std::string error;
    if (script == "-") return Complain("lint reads a script file, as VRLSCR is given one", kBadInput);
    struct stat st;
    if (fix && stat(script.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return Complain("\"" + script + "\" is not a plain file", kBadInput);
      std::string bytes;
      if (!host::InputRead(script, kLongestScript, bytes, error)) return Complain(error, kBadInput);
      size_t changed = 0;
      const std::string fixed = LintFixLineEnds(bytes, changed);
      if (changed > 0) {
        if (!host::OutputWrite(script, fixed, error)) return Complain(error, kFailed);
        chmod(script.c_str(), st.st_mode & 07777);  // the script keeps its rights
        std::printf("%s: %zu line end(s) made CR LF\n", script.c_str(), changed);
      }
    }
    LintReport report;
    if (!LintScript(script, report, error)) return Complain(error, kBadInput);
    for (const LintFinding& f : report.findings) std::printf("%s:%zu: %s\n", script.c_str(), f.line, f.message.c_str());
    return report.findings.empty() ? kDone : kFailed;
  }

  int Keys() {
    for (const NamedKey& k : KeyNamedKeys()) std::printf("%3d %s\n", k.number, k.name);
    return kDone;
  }
};

int Main(int argc, char** argv) {
  CLI::App app{"vrlcfg: the Vorrel settings file (VRLGUI.CFG) and the unit from the command line", "vrlcfg"};
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", std::string("vrlcfg ") + VRL_VERSION);
  Tool tool;
  app.add_option("--file", tool.file, "the settings file (default ./VRLGUI.CFG; missing: the defaults)");
  int result = kDone;

  bool json = false;
  auto* show = app.add_subcommand("show", "the 8x8 grid: button, key number and name; the key bounce");
  show->add_flag("--json", json, "the same as JSON");
  show->callback([&] { result = tool.Show(json); });

  std::string button;
  std::vector<std::string> key;
  auto* set = app.add_subcommand("set", "assign a key to a button");
  set->add_option("BUTTON", button, "1..64")->required();
  set->add_option("KEY", key, "a key name (F1, \"left control\", KP_ENTER, num 9, digit 1) or number 1..127")
      ->required()
      ->expected(-1);
  set->callback([&] { result = tool.Set(button, key); });

  auto* clear = app.add_subcommand("clear", "leave a button without a key");
  clear->add_option("BUTTON", button, "1..64")->required();
  clear->callback([&] { result = tool.Clear(button); });

  std::string ms;
  auto* bounce = app.add_subcommand("bounce", "set the key bounce");
  bounce->add_option("MS", ms, "0..127 ms")->required();
  bounce->callback([&] { result = tool.Bounce(ms); });

  auto* reset = app.add_subcommand("reset", "the configurator's defaults");
  reset->callback([&] { result = tool.Reset(); });

  std::string format = "json", out = "-";
  auto* exportCmd = app.add_subcommand("export", "write the settings as JSON or CSV");
  exportCmd->add_option("--format", format, "json (default) or csv")->check(CLI::IsMember({"json", "csv"}));
  exportCmd->add_option("OUT", out, "the file to write (default: standard output)");
  exportCmd->callback([&] { result = tool.Export(format, out); });

  std::string in;
  auto* importCmd = app.add_subcommand("import", "read settings from JSON (all checked before anything is written)");
  importCmd->add_option("IN", in, "a JSON file as export writes it (- for standard input)")->required();
  importCmd->callback([&] { result = tool.Import(in); });

  std::string sheet, page = "a4";
  double cell = 20;
  int dpi = 150;
  auto* labels = app.add_subcommand("labels", "a printable sheet of labels for the 64 buttons");
  labels->add_option("OUT", sheet, "the sheet: NAME.pdf, NAME.svg or NAME.png")->required();
  labels->add_option("--page", page, "a4 (default) or letter")
      ->transform(CLI::IsMember({"a4", "letter"}, CLI::ignore_case));
  labels->add_option("--cell", cell, "side of one label in mm (default 20)");
  labels->add_option("--dpi", dpi, "resolution of a PNG sheet (default 150)")
      ->check(CLI::Range(kLowestDpi, kHighestDpi));
  labels->callback([&] { result = tool.Labels(sheet, page, cell, dpi); });

  int retries = 0;
  auto* program = app.add_subcommand("program", "program the unit over the keyboard line (VORREL_LINE)");
  program->add_option("--retries", retries, "attempts after a failed one (default 0)")
      ->check(CLI::Range(0, kMostRetries));
  program->callback([&] { result = tool.Program(retries); });

  std::string scriptOut = "-";
  auto* script = app.add_subcommand("script", "write the VRLSCR script that programs the unit");
  script->add_option("OUT", scriptOut, "the script to write (default: standard output)");
  script->callback([&] { result = tool.Script(scriptOut); });

  std::string lintIn;
  bool fix = false;
  auto* lint = app.add_subcommand("lint", "check a VRLSCR script; exit 0 clean, 1 with findings");
  lint->add_option("SCRIPT", lintIn, "the script")->required();
  lint->add_flag("--fix", fix, "make every line end CR LF first");
  lint->callback([&] { result = tool.Lint(lintIn, fix); });

  auto* keys = app.add_subcommand("keys", "list the key numbers and names");
  keys->callback([&] { result = tool.Keys(); });

  std::string port;
  auto* lineCmd = app.add_subcommand("line", "the machine's PS/2 ports and serio_raw, the line to a real unit");
  lineCmd->require_subcommand(1, 1);
  lineCmd->add_subcommand("list", "the PS/2 ports: description, driver, the VORREL_LINE of one bound to serio_raw")
      ->callback([&] { result = Said(SerioList()); });
  auto* bind = lineCmd->add_subcommand("bind", "give a port to serio_raw (as root); prints its VORREL_LINE");
  bind->add_option("PORT", port, "a port of the list (serio0), or kbd for the keyboard port")->required();
  bind->callback([&] { result = Said(SerioBind(port)); });
  auto* release = lineCmd->add_subcommand("release", "give a port back to the kernel's own driver (as root)");
  release->add_option("PORT", port, "a port of the list (serio0), or kbd for the keyboard port")->required();
  release->callback([&] { result = Said(SerioRelease(port)); });

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Complain(std::string(e.what()) + " (vrlcfg --help)", kBadInput);
  }
  return result;
}

}  // namespace
}  // namespace vrlcfg

// What gets past the tool's own checks (no memory left, a misuse of CLI11 or
// of the JSON library) ends it as a failure with the reason, not an abort.
int main(int argc, char** argv) {
  try {
    return vrlcfg::Main(argc, argv);
  } catch (const std::exception& e) {
    return vrlcfg::Complain(e.what(), vrlcfg::kFailed);
  }
}
