/*
 * Parses the command line from one table of option rows: each row holds a name, its value words, a
 * help line and a function that fills LaunchOptions through a ValueReader. ParseLaunchOptions
 * finds each argument's row and checks that enough values follow. It then lets the row read them
 * and stops at the first refusal the reader recorded. The same table, grouped by a fixed list of
 * names, builds the --help text. ChooseStartPath and ApplyLaunchOverrides then read the filled
 * options to pick how to start and to change the settings.
 */
#include "app/launch_options.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "config/setting_names.h"

namespace {

// The longest argument echoed whole; a longer one is cut at about this many bytes.
constexpr size_t kEchoLimit = 60;
constexpr int kLastTab = 4;

// An argument quoted for an error line; a long one is cut, so the line stays
// readable, and its length is said.
std::string EchoArgument(const std::string& argument) {
  if (argument.size() <= kEchoLimit) return "'" + argument + "'";
  size_t cut = kEchoLimit;
  // Never end inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(argument[cut]) & 0xC0) == 0x80) --cut;
  return "'" + argument.substr(0, cut) + "...' (" + std::to_string(argument.size()) + " bytes)";
}

// The values that follow one option; remembers the first one it refuses.
class ValueReader {
 public:
  // `values` points at the first argument after the option; ParseLaunchOptions has already checked
  // that the row's count of values exists, and the indexes are not checked here.
  ValueReader(const char* option, const std::string* values) : option_(option), values_(values) {}

  const std::string& Text(size_t i) const { return values_[i]; }

  // A refused value reads as 0, so the row still finishes and leaves its field defined.
  int Int(size_t i) {
    int value = 0;
    Read(i, value, "a whole number");
    return value;
  }

  // A window side X can hold; 0 and below keep their meaning (automatic, or no resize).
  int WindowSide(size_t i) {
    int value = Int(i);
    // Only the top is checked; negatives pass with their own meaning.
    if (value > kMaxWindowSide) {
      Refuse(i, "is more than " + std::to_string(kMaxWindowSide) + ", the largest window side");
    }
    return value;
  }

  // Infinities are numbers; NaN is not.
  double Real(size_t i) {
    double value = 0;
    // from_chars for double also reads the infinity and NaN spellings, so NaN is refused
    // separately here.
    if (!Read(i, value, "a number")) return 0;
    if (std::isnan(value)) {
      Refuse(i, "is not a number");
      return 0;
    }
    return value;
  }

  // A fraction of the picture, held to [0, 1] like a mouse position.
  float Fraction(size_t i) { return static_cast<float>(std::clamp(Real(i), 0.0, 1.0)); }

  // The settings window has five tabs; another number names none of them.
  int Tab(size_t i) {
    int value = Int(i);
    if (value < 0 || value > kLastTab) Refuse(i, "is not a tab (0-" + std::to_string(kLastTab) + ")");
    return value;
  }

  // Stop limits count from 0: below that they would be no limit at all.
  int StopFrames(size_t i) {
    int value = Int(i);
    if (value < 0) Refuse(i, "is less than 0");
    return value;
  }
  double StopSeconds(size_t i) {
    double value = Real(i);
    if (value < 0) Refuse(i, "is less than 0");
    return value;
  }

  // One of the words `find` knows; `names` lists them for the refusal.
  int Name(size_t i, std::optional<int> (*find)(std::string_view), const char* what, const char* names) {
    std::optional<int> value = find(values_[i]);
    if (!value) Refuse(i, std::string("is not ") + what + " (" + names + ")");
    return value.value_or(0);
  }

  int32_t Key(size_t i) {
    // SDL returns SDLK_UNKNOWN for a name it does not know; that is refused, but the value is
    // still returned to the row.
    auto key = static_cast<int32_t>(SDL_GetKeyFromName(values_[i].c_str()));
    if (key == SDLK_UNKNOWN) Refuse(i, "is not a key name (SDL's names, such as A, Space, Return, Escape, Left, F1)");
    return key;
  }

  // A settings file: a folder there could never be written.
  std::filesystem::path SettingsPath(size_t i) {
    std::filesystem::path path = values_[i];
    std::error_code ec;
    // An error from is_directory, such as a path that does not exist yet, counts as not a folder,
    // so a new file can be named.
    if (std::filesystem::is_directory(path, ec)) Refuse(i, "is a folder, not a settings file");
    return path;
  }

  const std::string& error() const { return error_; }

 private:
  // False, with the refusal, when the text is not one whole number of the
  // type or one too large or too small to hold.
  template <typename T>
  bool Read(size_t i, T& value, const char* what) {
    const std::string& text = values_[i];
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no leading '+', so a '+' is skipped unless it stands alone or is followed
    // by '-'; "+" and "+-5" are still refused.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    // Empty text, trailing characters such as "12x", or any other parse error are refused as not a
    // number; too large or too small, such as "99999999999" for an int, is reported as out of
    // range.
    if (first == last || end != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
      Refuse(i, std::string("is not ") + what);
      return false;
    }
    if (ec == std::errc::result_out_of_range) {
      Refuse(i, "is out of range");
      return false;
    }
    return true;
  }

  void Refuse(size_t i, const std::string& why) {
    // Only the first refusal is kept, so a later value of the same option cannot replace it.
    if (!error_.empty()) return;
    error_ = std::string("Option ") + option_ + ": " + EchoArgument(values_[i]) + " " + why;
  }

  const char* option_;
  const std::string* values_;
  std::string error_;
};

static_assert(kMaxWindowSide == 32767, "the --help lines of the window sizes name the largest side");
static_assert(kLastTab == 4, "the --help line of --tab names the last tab");

constexpr const char* kQualityNames = "low, medium, high or ultra";
constexpr const char* kWindowModeNames = "windowed, borderless or fullscreen";

struct OptionRow {
  const char* name;
  const char* values;  // the values' names, one word each; their count is what the option takes
  const char* help;
  void (*apply)(LaunchOptions& o, ValueReader& v);
};

void SetWindowMode(LaunchOptions& o, int mode) {
  // The given flag, not the mode itself, is what ChooseStartPath counts as a direct start.
  o.window_mode_given = true;
  o.window_mode = mode;
}

// Row order is the order of lines under each help heading. An option given twice keeps its last
// value, except the dump, tap and key options, which add one entry each time.
const OptionRow kOptions[] = {
    {"--dump-frame", "FRAME PATH", "save that frame as a PNG file",
     [](LaunchOptions& o, ValueReader& v) { o.frame_dumps.push_back({v.Int(0), v.Text(1)}); }},
    {"--dump-at-sec", "SECONDS PATH", "save the first frame at or after that time as a PNG file",
     [](LaunchOptions& o, ValueReader& v) { o.timed_dumps.push_back({v.Real(0), v.Text(1), false}); }},
    {"--tap-at-sec", "SECONDS X Y", "tap the screen at that time; X and Y are fractions (0-1) of the picture",
     [](LaunchOptions& o, ValueReader& v) { o.taps.push_back({v.Real(0), v.Fraction(1), v.Fraction(2), 0}); }},
    {"--key-at-sec", "SECONDS KEY DURATION", "hold a key (SDL key name) at that time for DURATION seconds",
     [](LaunchOptions& o, ValueReader& v) {
       // The time and key are read into locals before the entry is built, so a bad time is
       // reported before a bad key; the release time is press plus DURATION, so 2 and 0.5 release
       // at 2.5.
       double at = v.Real(0);
       int32_t key = v.Key(1);
       o.keys.push_back({at, at + v.Real(2), key, 0});
     }},
    {"--max-frames", "COUNT", "stop after that many frames (0: no limit)",
     [](LaunchOptions& o, ValueReader& v) { o.max_frames = v.StopFrames(0); }},
    {"--max-seconds", "SECONDS", "stop after that many seconds (0: no limit)",
     [](LaunchOptions& o, ValueReader& v) { o.max_seconds = v.StopSeconds(0); }},
    {"--config", "PATH", "the settings file to use",
     [](LaunchOptions& o, ValueReader& v) { o.config_path = v.SettingsPath(0); }},
    {"--config-ui", "", "open the settings window first", [](LaunchOptions& o, ValueReader&) { o.config_ui = true; }},
    {"--play", "", "start the game without the settings window",
     [](LaunchOptions& o, ValueReader&) { o.play = true; }},
    {"--tab", "INDEX", "the settings window's first tab (0-4)",
     [](LaunchOptions& o, ValueReader& v) { o.start_tab = v.Tab(0); }},
    {"--screenshot", "PATH", "save the settings window as a PNG file and exit",
     [](LaunchOptions& o, ValueReader& v) { o.screenshot_path = v.Text(0); }},
    {"--test-update-popup", "PATH", "check for a release and save the update window as a PNG file",
     [](LaunchOptions& o, ValueReader& v) { o.test_update_popup = v.Text(0); }},
    {"--simulate-old-version", "VERSION", "the program version the release checks compare with",
     [](LaunchOptions& o, ValueReader& v) { o.simulated_version = v.Text(0); }},
    {"--check-update", "", "check for a newer release, print the result and exit",
     [](LaunchOptions& o, ValueReader&) { o.check_update = true; }},
    {"--no-update-check", "", "no automatic release check when the settings window opens",
     [](LaunchOptions& o, ValueReader&) { o.no_update_check = true; }},
    {"--verbose", "", "detailed log lines",
     [](LaunchOptions& o, ValueReader&) {
       o.verbose_given = true;
       o.verbose = true;
     }},
    {"--quiet", "", "no detailed log lines",
     [](LaunchOptions& o, ValueReader&) {
       o.verbose_given = true;
       o.verbose = false;
     }},
    {"--online", "", "let the game reach its servers",
     [](LaunchOptions& o, ValueReader&) {
       o.online_given = true;
       o.online = true;
     }},
    {"--offline", "", "keep the game offline",
     [](LaunchOptions& o, ValueReader&) {
       o.online_given = true;
       o.online = false;
     }},
    {"--quality", "NAME", kQualityNames,
     [](LaunchOptions& o, ValueReader& v) {
       o.quality_given = true;
       o.quality = v.Name(0, FindQualityPreset, "a quality", kQualityNames);
     }},
    {"--renderer", "TEXT", "the GPU name the game is told",
     [](LaunchOptions& o, ValueReader& v) {
       o.renderer_given = true;
       o.renderer = v.Text(0);
     }},
    {"--no-vsync", "", "do not wait for the display's refresh",
     [](LaunchOptions& o, ValueReader&) { o.no_vsync = true; }},
    {"--profile-slow", "", "print the costliest host calls of slow frames",
     [](LaunchOptions& o, ValueReader&) { o.profile_slow = true; }},
    {"--windowed", "", "play in a window", [](LaunchOptions& o, ValueReader&) { SetWindowMode(o, 0); }},
    {"--borderless", "", "play in a borderless window covering the display",
     [](LaunchOptions& o, ValueReader&) { SetWindowMode(o, 1); }},
    {"--fullscreen", "", "play full screen", [](LaunchOptions& o, ValueReader&) { SetWindowMode(o, 2); }},
    {"--window-mode", "NAME", kWindowModeNames,
     [](LaunchOptions& o, ValueReader& v) {
       SetWindowMode(o, v.Name(0, FindWindowMode, "a window mode", kWindowModeNames));
     }},
    {"--width", "PIXELS", "window width (0: automatic; at most 32767)",
     [](LaunchOptions& o, ValueReader& v) { o.width = v.WindowSide(0); }},
    {"--height", "PIXELS", "window height (0: automatic; at most 32767)",
     [](LaunchOptions& o, ValueReader& v) { o.height = v.WindowSide(0); }},
    {"--render-scale", "FACTOR", "render scale (0.5-2; starts the game only above 0)",
     [](LaunchOptions& o, ValueReader& v) { o.render_scale = v.Real(0); }},
    {"--resize-at", "FRAME WIDTH HEIGHT", "resize the window at that frame (sides at most 32767)",
     [](LaunchOptions& o, ValueReader& v) {
       // --resize-at and --resize-at-sec write the same width and height fields, so whichever
       // comes later sets the size for both.
       o.resize_at_frame = v.Int(0);
       o.resize_width = v.WindowSide(1);
       o.resize_height = v.WindowSide(2);
     }},
    {"--resize-at-sec", "SECONDS WIDTH HEIGHT", "resize the window at that time (sides at most 32767)",
     [](LaunchOptions& o, ValueReader& v) {
       o.resize_at_seconds = v.Real(0);
       o.resize_width = v.WindowSide(1);
       o.resize_height = v.WindowSide(2);
     }},
    {"--switch-mode-at-sec", "SECONDS MODE", "switch the window mode at that time",
     [](LaunchOptions& o, ValueReader& v) {
       o.switch_mode_at_seconds = v.Real(0);
       // MODE takes the same names as --window-mode.
       o.switch_mode_target = v.Name(1, FindWindowMode, "a window mode", kWindowModeNames);
     }},
    {"--dump-backbuffer", "", "frame dumps read the picture shown in the window",
     [](LaunchOptions& o, ValueReader&) { o.dump_backbuffer = true; }},
    {"--help", "", "print these options and exit", [](LaunchOptions& o, ValueReader&) { o.help = true; }},
};

// Counts space-separated words, with runs of spaces counting once: "SECONDS X Y" gives 3 and ""
// gives 0.
size_t ValueCount(const char* values) {
  size_t count = 0;
  bool inWord = false;
  for (const char* c = values; *c != '\0'; ++c) {
    if (*c != ' ' && !inWord) ++count;
    inWord = *c != ' ';
  }
  return count;
}

const OptionRow* FindOption(const std::string& argument) {
  // -h is the only alias; it resolves to the --help row.
  if (argument == "-h") return FindOption("--help");
  for (const OptionRow& row : kOptions) {
    if (argument == row.name) return &row;
  }
  return nullptr;
}

}  // namespace

bool ParseLaunchOptions(const std::vector<std::string>& args, const std::filesystem::path& configPath,
                        LaunchOptions& out, std::string& error) {
  LaunchOptions o;
  o.config_path = configPath;
  size_t i = 0;
  // Reading stops once a row sets help, so anything after --help is ignored, even an unknown word.
  while (i < args.size() && !o.help) {
    const OptionRow* row = FindOption(args[i]);
    if (row == nullptr) {
      error = "Unknown option " + EchoArgument(args[i]) + " (see --help)";
      return false;
    }
    size_t count = ValueCount(row->values);
    // i is always below args.size() here, so the subtraction cannot wrap.
    if (args.size() - i - 1 < count) {
      error = std::string("Option ") + row->name + " needs " + std::to_string(count) +
              (count == 1 ? " value (" : " values (") + row->values + ")";
      return false;
    }
    // The reader gets a pointer into `args`; it is used only for this row's call.
    ValueReader values(row->name, args.data() + i + 1);
    row->apply(o, values);
    if (!values.error().empty()) {
      error = values.error();
      return false;
    }
    // Values are taken by position, so a value that looks like an option is still read as a value.
    i += 1 + count;
  }
  // `out` is written only on success; on failure it keeps what it held.
  out = std::move(o);
  return true;
}

namespace {

enum class HelpGroup { kStartsGame, kGameRun, kSettingsWindow, kOther };

// Which heading of the help an option stands under; the first group is what
// ChooseStartPath counts as a direct start.
HelpGroup HelpGroupOf(const std::string& name) {
  // A name in none of these lists falls under kGameRun, so a new option goes there unless it is
  // listed.
  for (const char* n : {"--play", "--dump-frame", "--dump-at-sec", "--max-frames", "--max-seconds", "--verbose",
                        "--quiet", "--quality", "--no-vsync", "--windowed", "--borderless", "--fullscreen",
                        "--window-mode", "--width", "--height", "--render-scale"}) {
    if (name == n) return HelpGroup::kStartsGame;
  }
  for (const char* n : {"--config-ui", "--tab", "--screenshot", "--test-update-popup", "--no-update-check"}) {
    if (name == n) return HelpGroup::kSettingsWindow;
  }
  for (const char* n : {"--config", "--check-update", "--simulate-old-version", "--help"}) {
    if (name == n) return HelpGroup::kOther;
  }
  return HelpGroup::kGameRun;
}

constexpr std::pair<HelpGroup, const char*> kHelpHeadings[] = {
    {HelpGroup::kStartsGame, "Options that start the game without the settings window:\n"},
    {HelpGroup::kGameRun,
     "Options that matter only once the game runs (with --play, another option\n"
     "above, or Play in the settings window):\n"},
    {HelpGroup::kSettingsWindow,
     "Options of the settings window; --config-ui, --screenshot and\n"
     "--test-update-popup open it even beside an option that starts the game\n"
     "(--play --screenshot saves the settings window and exits):\n"},
    {HelpGroup::kOther, "Other options:\n"},
};

}  // namespace

std::string LaunchOptionsHelp() {
  struct Line {
    HelpGroup group;
    std::string left;
    const char* help;
  };
  std::vector<Line> lines;
  size_t column = 0;
  for (const OptionRow& row : kOptions) {
    // Only --help shows its -h alias in the left column.
    std::string left = std::string("  ") + (row.name == std::string("--help") ? "-h, " : "") + row.name;
    if (row.values[0] != '\0') left += std::string(" ") + row.values;
    // The help column sits two spaces past the longest left part of any option, so every help line
    // starts at the same place.
    column = std::max(column, left.size() + 2);
    lines.push_back({HelpGroupOf(row.name), std::move(left), row.help});
  }
  std::string text =
      "Usage: qxv_pc [options]\n"
      "Without an option that starts the game the settings window opens first,\n"
      "and the game starts from its Play button.\n";
  // Headings follow kHelpHeadings order, each with its options in table order; a heading with no
  // options is still printed.
  for (const auto& [group, heading] : kHelpHeadings) {
    text += std::string("\n") + heading;
    for (Line& line : lines) {
      if (line.group != group) continue;
      // Pads with spaces up to the column; since the column is the maximum width, resize never
      // shortens a left part.
      line.left.resize(column, ' ');
      text += line.left + line.help + "\n";
    }
  }
  return text;
}

// Both limits default to -1; 0, which means no limit, still counts as given.
bool HasStopLimit(const LaunchOptions& o) { return o.max_frames >= 0 || o.max_seconds >= 0; }

StartPath ChooseStartPath(const LaunchOptions& o) {
  // Checked first, so --check-update wins over every other option.
  if (o.check_update) return StartPath::kReleaseCheck;
  if (o.config_ui || !o.screenshot_path.empty() || !o.test_update_popup.empty()) return StartPath::kConfigurator;
  // Width or height 0 (automatic) counts as given, because only -1 means absent; render scale
  // counts only above 0, and --online, --renderer, taps and keys start nothing.
  bool direct = o.play || o.window_mode_given || o.verbose_given || o.no_vsync || o.quality_given ||
                o.render_scale > 0 || o.width >= 0 || o.height >= 0 || HasStopLimit(o) || !o.frame_dumps.empty() ||
                !o.timed_dumps.empty();
  return direct ? StartPath::kDirect : StartPath::kConfigurator;
}

void ApplyLaunchOverrides(const LaunchOptions& o, PcConfig& c) {
  if (o.no_vsync) c.vsync = false;
  if (o.verbose_given) c.verbose_logs = o.verbose;
  if (o.online_given) c.online_mode = o.online;
  if (o.quality_given) c.quality_preset = o.quality;
  // Clamped while still a double: 3 gives 2 and 0.1 gives 0.5; 0 and below leave the setting
  // alone.
  if (o.render_scale > 0) c.render_scale = static_cast<float>(std::clamp(o.render_scale, 0.5, 2.0));
  if (o.window_mode_given) c.window_mode = o.window_mode;
  if (o.width >= 0) c.width = o.width;
  if (o.height >= 0) c.height = o.height;
  // Runs after every override, so the derived flags follow the final values.
  RestoreDerivedFlags(c);
}
