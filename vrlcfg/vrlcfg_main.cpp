// vrlcfg: VRLGUI.CFG and the unit from the Linux command line.
//
//   vrlcfg [--file PATH] COMMAND ...     (vrlcfg --help, vrlcfg COMMAND --help)
//
// Exit codes: 0 done; 1 a file or the line failed; 2 a bad command line or
// value, an input file that is not there or is larger than vrlcfg reads, a
// target that cannot be written, or a settings file the configurator would
// read otherwise than written (nothing written); 3 the unit did not echo in
// time. lint: 1 with findings.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "vrlcfg/dos_files.h"
#include "vrlcfg/hex_text.h"
#include "vrlcfg/key_lookup.h"
#include "vrlcfg/labels.h"
#include "host/output_file.h"
#include "vrlcfg/script_lint.h"
#include "vrlcfg/script_writer.h"
#include "vrlcfg/settings_check.h"
#include "vrlcfg/serial_ports.h"
#include "vrlcfg/serio_ports.h"
#include "vrlcfg/settings_json.h"
#include "vrlcfg/settings_view.h"
#include "vrlcfg/unit_programming.h"
#include "configurator/programming.h"
#include "link/keys.h"
#include "front/line_wiring.h"
#include "pc/hosted/machine.h"
#include "unit/simulated_unit.h"

namespace vrlcfg {
namespace {

enum Exit : int { kDone = 0, kFailed = 1, kBadInput = 2, kTimedOut = 3 };
constexpr size_t kLongestImport = 1024 * 1024;
constexpr int kMostRetries = 100;
constexpr int kProgressWidth = 34;
constexpr size_t kLongestSettings = 16 * 1024 * 1024;
constexpr char kSimulatedLine[] = "simulated";  // --line: the simulated unit inside vrlcfg
constexpr char kLineSetting[] = "VORREL_LINE";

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

bool OnTerminal() { return isatty(STDOUT_FILENO) == 1; }

// An input file named on the command line: one not there, or a folder, is a
// bad command line (exit 2) for every command.
bool InputThere(const std::string& path, int& code) {
  if (path == "-") return true;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return true;  // the read says why
    code = Complain("cannot open \"" + path + "\": " + strerror(errno), kBadInput);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) return true;
  code = Complain("\"" + path + "\" is a folder, not a file", kBadInput);
  return false;
}

// An input that could not be read whole: one larger than vrlcfg reads is bad
// input (exit 2) for every command, as one that is not there is; a read that
// failed is a failed file (exit 1).
int ReadFailure(host::InputFault fault) { return fault == host::InputFault::TooLarge ? kBadInput : kFailed; }

// An output named on the command line that can be written; not: exit 2.
bool OutputUsable(const std::string& path, int& code) {
  std::string error;
  if (host::OutputCheck(path, error)) return true;
  code = Complain(error + ": nothing written", kBadInput);
  return false;
}

// How a command uses the settings file.
enum class Use {
  Read,     // shows or sends what the configurator reads; a misread file is named on stderr
  Change,   // saves it changed: a misread file is refused (--force: the defaults)
  Replace,  // saves other settings whole: the file's own bytes do not matter
};

struct Tool {
  std::string file = ConfigFileName;
  std::string place;  // the plain file itself (a link's target)
  bool force = false;
  ButtonConfig config = DefaultConfig;

  bool Load(Use use, int& code) {
    std::string error;
    if (!DosPathOf(file).error.empty()) {
      code = Complain(DosPathOf(file).error, kBadInput);
      return false;
    }
    SettingsFile standing;
    if (!SettingsFileOf(file, standing, error)) {
      code = Complain(error, kBadInput);
      return false;
    }
    place = standing.place;
    if (!DosPathOf(place).error.empty()) {
      code = Complain(file + " leads to " + place + ": " + DosPathOf(place).error, kBadInput);
      return false;
    }
    // A file that cannot be read is never written over, not even by a
    // command that replaces the settings whole.
    std::string bytes;
    host::InputFault readFault;
    if (standing.exists && !host::InputRead(place, kLongestSettings, bytes, error, readFault)) {
      code = Complain(error, ReadFailure(readFault));
      return false;
    }
    if (use == Use::Replace) return true;
    if (!SettingsLoad(place, config, error)) {
      code = Complain(error, kFailed);
      return false;
    }
    SettingsFault fault;
    if (SettingsReadAsWritten(bytes, fault)) return true;
    const std::string where = file + " line " + std::to_string(fault.line) + " " + fault.what;
    if (use == Use::Read) {
      std::fprintf(stderr, "vrlcfg: warning: %s; vrlcfg takes the settings as the configurator reads them%s\n",
                   where.c_str(), fault.lineEnds ? (" (unix2dos " + file + " makes the line ends CR LF)").c_str() : "");
      return true;
    }
    if (force) {
      config = DefaultConfig;
      return true;
    }
    code = Complain(where + ". Nothing written: " +
                        (fault.lineEnds ? "make the line ends CR LF (unix2dos " + file + ")"
                                        : "mend line " + std::to_string(fault.line)) +
                        ", replace the settings whole (vrlcfg import FILE.json), or add --force to start from the "
                        "defaults",
                    kBadInput);
    return false;
  }

  int Save() {
    std::string error;
    if (!SettingsSave(place, config, error)) return Complain(error, kFailed);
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
    if (!Load(Use::Read, code)) return code;
    // A file name may hold any byte; JSON holds UTF-8 only (U+FFFD for the rest).
    std::string out = json ? ShowJson(config, file).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"
                           : ShowText(config, file, OutputColumns());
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
    if (!Load(Use::Change, code)) return code;
    config[button] = key.number;
    if ((code = Save()) != kDone) return code;
    std::printf("button %d: key %d %s\n", button, key.number, KeyName(key.number));
    return kDone;
  }

  int Clear(const std::string& buttonText) {
    int button, code;
    if (!Button(buttonText, button)) return kBadInput;
    if (!Load(Use::Change, code)) return code;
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
    if (!Load(Use::Change, code)) return code;
    config[kKeyBounce] = uint8_t(ms);
    if ((code = Save()) != kDone) return code;
    std::printf("key bounce: %ld ms\n", ms);
    return kDone;
  }

  int Reset() {
    // The file is read first so that one that cannot be read, or would be
    // read otherwise than written, is left alone.
    int code;
    if (!Load(Use::Change, code)) return code;
    config = DefaultConfig;
    if ((code = Save()) != kDone) return code;
    std::printf("%s: the defaults\n", file.c_str());
    return kDone;
  }

  int Export(const std::string& format, const std::string& out) {
    int code;
    if (!OutputUsable(out, code) || !Load(Use::Read, code)) return code;
    const std::string text = format == "csv" ? ExportCsv(config) : ExportJson(config).dump(2) + "\n";
    std::string error;
    if (!host::OutputWrite(out, text, error)) return Complain(error, kFailed);
    if (out != "-" && OnTerminal())
      std::printf("%s: the settings as %s\n", out.c_str(), format == "csv" ? "CSV" : "JSON");
    return kDone;
  }

  // The JSON gives every setting, so the file's old bytes are not needed:
  // this is the way out of a file the configurator reads otherwise.
  int Import(const std::string& in) {
    int code;
    if (!InputThere(in, code)) return code;
    std::string text, error;
    host::InputFault fault;
    if (!host::InputRead(in, kLongestImport, text, error, fault)) return Complain(error, ReadFailure(fault));
    if (!Load(Use::Replace, code)) return code;
    if (!ImportJson(text, config, error)) return Complain(in + ": " + error, kBadInput);
    if ((code = Save()) != kDone) return code;
    if (OnTerminal())
      std::printf("%s: the settings of %s (key bounce %d ms, 64 buttons)\n", file.c_str(),
                  in == "-" ? "standard input" : in.c_str(), config[kKeyBounce]);
    return kDone;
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
    if (!OutputUsable(out, code) || !Load(Use::Read, code)) return code;
    o.title = "Vorrel buttons: " + Printable(DosPathOf(file).name) + ", key bounce " +
              std::to_string(config[kKeyBounce]) + " ms";
    std::string error;
    if (!LabelsWrite(out, format, config, o, error)) return Complain(error, kFailed);
    if (OnTerminal()) std::printf("%s: the label sheet, %s\n", out.c_str(), page == "letter" ? "Letter" : "A4");
    return kDone;
  }

  // The line the unit is on: --line, else VORREL_LINE; none named is an
  // error, so that a forgotten setting never passes for a programmed unit.
  int Program(const std::string& lineOption, int retries) {
    const char* setting = getenv(kLineSetting);
    const bool fromOption = !lineOption.empty();
    const std::string named = fromOption ? lineOption : setting != nullptr ? setting : "";
    if (named.empty()) {
      return Complain(
          "no line named: give --line unix:PATH or --line DEVICE (or set VORREL_LINE the same way); "
          "--line simulated programs the simulated unit inside vrlcfg",
          kBadInput);
    }
    int code;
    if (!Load(Use::Read, code)) return code;
    const bool simulated = named == kSimulatedLine;
    hosted::LineWiring wiring;
    if (simulated) {
      wiring.line = std::make_unique<unit::SimulatedUnit>();
    } else {
      wiring = hosted::WireLine(named.c_str());
    }
    if (!wiring.line) {
      // The wiring names the setting; the option is named as it was given.
      std::string error = wiring.error;
      const std::string prefix = std::string(kLineSetting) + ":";
      if (fromOption && error.compare(0, prefix.size(), prefix) == 0) error = "--line:" + error.substr(prefix.size());
      return Complain(error, kFailed);
    }
    hosted::MachineOptions options;
    options.time = hosted::TimeMode::Real;
    hosted::Machine machine(options);

    const bool terminal = OnTerminal();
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
      std::fflush(stdout);
      return Complain("no echo within " + std::to_string(EchoTimeout) + " ms for byte " +
                          std::to_string(r.unanswered + 1) + " of " + std::to_string(kProgramBytes) + ", " + b.what +
                          " (" + HexNumber(b.value) + "); the unit took the " + std::to_string(r.acknowledged) +
                          " before it" + (r.attempts > 1 ? " (" + std::to_string(r.attempts) + " attempts)" : "") +
                          AnswersNote(r.answers),
                      kTimedOut);
    }
    if (simulated) {
      std::printf("programmed the simulated unit inside vrlcfg, not a real one: key bounce %d ms, 64 keys\n",
                  config[kKeyBounce]);
    } else {
      std::printf("programmed: key bounce %d ms, 64 keys\n", config[kKeyBounce]);
    }
    return kDone;
  }

  int Script(const std::string& out) {
    int code;
    if (!OutputUsable(out, code) || !Load(Use::Read, code)) return code;
    std::string error;
    const std::string script = ScriptForConfig(config);
    if (!host::OutputWrite(out, script, error)) return Complain(error, kFailed);
    if (out != "-" && OnTerminal()) {
      const long lines = std::count(script.begin(), script.end(), '\n');
      std::printf("%s: the script for these settings, %ld lines; run it with VRLSCR %s\n", out.c_str(), lines,
                  out.c_str());
    }
    return kDone;
  }

  int Lint(const std::string& script, bool fix) {
    std::string error;
    if (script == "-") return Complain("lint reads a script file, as VRLSCR is given one", kBadInput);
    int code;
    if (!InputThere(script, code)) return code;
    struct stat st;
    if (fix && stat(script.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return Complain("\"" + script + "\" is not a plain file", kBadInput);
      std::string bytes;
      if (!host::InputRead(script, kLongestScript, bytes, error)) return Complain(error, kBadInput);
      size_t changed = 0;
      const std::string fixed = LintFixLineEnds(bytes, changed);
      if (changed > 0) {
        // A link to the script stays a link; the script keeps its rights.
        if (!host::OutputWrite(script, fixed, error)) return Complain(error, kFailed);
        std::printf("%s: %zu line end(s) made CR LF\n", script.c_str(), changed);
      }
    }
    LintReport report;
    if (!LintScript(script, report, error)) return Complain(error, kBadInput);
    for (const LintFinding& f : report.findings) std::printf("%s:%zu: %s\n", script.c_str(), f.line, f.message.c_str());
    if (report.findings.empty() && OnTerminal())
      std::printf("%s: clean: %zu line(s), %zu command(s)\n", script.c_str(), report.lines, report.commands);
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
  // Every command that saves a changed file: --force starts from the
  // defaults where the file would be read otherwise than written.
  const auto forceFlag = [&](CLI::App* command) {
    command->add_flag("--force", tool.force,
                      "a file the configurator reads otherwise than written: start from the defaults");
  };
  auto* set = app.add_subcommand("set", "assign a key to a button");
  forceFlag(set);
  set->add_option("BUTTON", button, "1..64")->required();
  set->add_option("KEY", key, "a key name (F1, \"left control\", KP_ENTER, num 9, digit 1) or number 1..127")
      ->required()
      ->expected(-1);
  set->callback([&] { result = tool.Set(button, key); });

  auto* clear = app.add_subcommand("clear", "leave a button without a key");
  forceFlag(clear);
  clear->add_option("BUTTON", button, "1..64")->required();
  clear->callback([&] { result = tool.Clear(button); });

  std::string ms;
  auto* bounce = app.add_subcommand("bounce", "set the key bounce");
  forceFlag(bounce);
  bounce->add_option("MS", ms, "0..127 ms")->required();
  bounce->callback([&] { result = tool.Bounce(ms); });

  auto* reset = app.add_subcommand("reset", "the configurator's defaults");
  forceFlag(reset);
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
  std::string lineName;
  auto* program = app.add_subcommand("program", "program the unit over the keyboard line (--line or VORREL_LINE)");
  program->add_option("--line", lineName,
                      "where the unit is: unix:PATH (a socket, as vrlunit serves), a device or pty path, or "
                      "\"simulated\" for the simulated unit inside vrlcfg (default: VORREL_LINE; one is needed)");
  program->add_option("--retries", retries, "attempts after a failed one (default 0)")
      ->check(CLI::Range(0, kMostRetries));
  program->callback([&] { result = tool.Program(lineName, retries); });

  std::string scriptOut = "-";
  // VRLSCR's own help names what it plays a "Script File"; so does this one.
  auto* script = app.add_subcommand(
      "script", "write the Script File that VRLSCR, the Vorrel Scripting Tool, plays to program the unit");
  script->add_option("OUT", scriptOut, "the Script File to write (default: standard output)");
  script->callback([&] { result = tool.Script(scriptOut); });

  std::string lintIn;
  bool fix = false;
  auto* lint = app.add_subcommand("lint", "check a Script File as VRLSCR reads it; exit 0 clean, 1 with findings");
  lint->add_option("SCRIPT", lintIn, "the Script File")->required();
  lint->add_flag("--fix", fix, "make every line end CR LF first");
  lint->callback([&] { result = tool.Lint(lintIn, fix); });

  auto* keys = app.add_subcommand("keys", "list the key numbers and names");
  keys->callback([&] { result = tool.Keys(); });

  std::string port;
  auto* lineCmd = app.add_subcommand(
      "line", "the machine's PS/2 ports and serio_raw, and its USB serial ports: the line to a real unit");
  lineCmd->require_subcommand(1, 1);
  lineCmd
      ->add_subcommand("list",
                       "the PS/2 ports: description, driver, the VORREL_LINE of one bound to serio_raw; the USB "
                       "serial ports a bridge board may be on, each with its VORREL_LINE")
      ->callback([&] { result = Said(LineList()); });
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
    // A word where the command belongs is named, with the commands there are.
    const std::vector<std::string> left = app.remaining();
    const auto word =
        std::find_if(left.begin(), left.end(), [](const std::string& w) { return !w.empty() && w[0] != '-'; });
    if (app.get_subcommands().empty() && word != left.end()) {
      std::string commands;
      for (const CLI::App* c : app.get_subcommands([](CLI::App*) { return true; })) {
        if (!commands.empty()) commands += ", ";
        commands += c->get_name();
      }
      return Complain("no command \"" + *word + "\"; the commands: " + commands + " (vrlcfg --help)", kBadInput);
    }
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
