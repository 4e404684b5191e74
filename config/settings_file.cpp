#include "config/settings_file.h"

#include <SDL2/SDL_keyboard.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <variant>

#include "config/game_versions.h"
#include "config/setting_names.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "qxv_pc.ini";
// The UTF-8 byte-order mark some editors put at the start of a text file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class Kind {
  kSize,          // int: above 0 held to `low`..kMaxWindowSide, 0 or less 0 (automatic)
  kInt,           // int clamped to low..high
  kFloat,         // float clamped to low..high
  kBool,          // "true" / "false"; FindBoolSetting
  kWindowMode,    // int by name: WindowModeName / ParseWindowMode
  kQuality,       // int by name: QualityPresetName / QualityPresetFromName
  kKey,           // key name, the text itself
  kSecondaryKey,  // key name or none: "None" when written, NormalizeBindingName when read
  kText,          // text, written only when not empty
};

using Member = std::variant<int PcConfig::*, float PcConfig::*, bool PcConfig::*, std::string PcConfig::*>;

struct SettingKey {
  const char* key;
  const char* section = nullptr;  // nullptr: read, never written
  Member member;
  Kind kind;
  double low = 0;
  double high = 0;
  const char* legacy = nullptr;  // an older name, read like the key, never written
  bool accepts_empty = false;
  // An older key that fills its member only when no line of the member's own
  // key appeared, whatever the order.
  bool held_back = false;
  const char* comment = nullptr;  // written on the line before the key
};

// Every key of the file, in the order and sections the writer uses.
const SettingKey kSettingKeys[] = {
    {.key = "window_mode",
     .section = "display",
     .member = &PcConfig::window_mode,
     .kind = Kind::kWindowMode,
     .comment = "# window_mode: windowed | borderless | fullscreen"},
    {.key = "width",
     .section = "display",
     .member = &PcConfig::width,
     .kind = Kind::kSize,
     .low = 640,
     .comment = "# 0 = auto-detect best size fitting your monitor without overflowing"},
    {.key = "height", .section = "display", .member = &PcConfig::height, .kind = Kind::kSize, .low = 360},
    {.key = "vsync", .section = "display", .member = &PcConfig::vsync, .kind = Kind::kBool},
    {.key = "fps_cap",
     .section = "display",
     .member = &PcConfig::fps_cap,
     .kind = Kind::kInt,
     .low = 0,
     .high = INT_MAX},
    {.key = "unlock_menu_fps", .section = "display", .member = &PcConfig::unlock_menu_fps, .kind = Kind::kBool},
    {.key = "quality_preset",
     .section = "graphics",
     .member = &PcConfig::quality_preset,
     .kind = Kind::kQuality,
     .legacy = "quality",
     .comment = "# quality_preset: low | medium | high | ultra"},
    {.key = "render_scale",
     .section = "graphics",
     .member = &PcConfig::render_scale,
     .kind = Kind::kFloat,
     .low = 0.5,
     .high = 2.0},
    {.key = "anisotropy",
     .section = "graphics",
     .member = &PcConfig::anisotropy,
     .kind = Kind::kInt,
     .low = 1,
     .high = 16},
    {.key = "msaa_samples", .section = "graphics", .member = &PcConfig::msaa_samples, .kind = Kind::kInt, .high = 8},
    {.key = "verbose_logs",
     .section = "logging",
     .member = &PcConfig::verbose_logs,
     .kind = Kind::kBool,
     .legacy = "verbose",
     .comment = "# verbose_logs: true prints detailed engine/JNI/GLES log lines to the terminal (standard output and "
                "standard error); no console window is opened"},
    {.key = "android_tv_mode", .section = "input", .member = &PcConfig::android_tv_mode, .kind = Kind::kBool},
    {.key = "steer_ramp_rate",
     .section = "input",
     .member = &PcConfig::steer_ramp_rate,
     .kind = Kind::kFloat,
     .low = 0.5,
     .high = 20},
    {.key = "steer_return_rate",
     .section = "input",
     .member = &PcConfig::steer_return_rate,
     .kind = Kind::kFloat,
     .low = 0.5,
     .high = 30},
    {.key = "key_throttle", .section = "input", .member = &PcConfig::key_throttle, .kind = Kind::kKey},
    {.key = "key_throttle_2", .section = "input", .member = &PcConfig::key_throttle_2, .kind = Kind::kSecondaryKey},
    {.key = "key_brake", .section = "input", .member = &PcConfig::key_brake, .kind = Kind::kKey},
    {.key = "key_brake_2", .section = "input", .member = &PcConfig::key_brake_2, .kind = Kind::kSecondaryKey},
    {.key = "key_left", .section = "input", .member = &PcConfig::key_left, .kind = Kind::kKey},
    {.key = "key_left_2", .section = "input", .member = &PcConfig::key_left_2, .kind = Kind::kSecondaryKey},
    {.key = "key_right", .section = "input", .member = &PcConfig::key_right, .kind = Kind::kKey},
    {.key = "key_right_2", .section = "input", .member = &PcConfig::key_right_2, .kind = Kind::kSecondaryKey},
    {.key = "key_camera", .section = "input", .member = &PcConfig::key_camera, .kind = Kind::kKey},
    {.key = "key_camera_2", .section = "input", .member = &PcConfig::key_camera_2, .kind = Kind::kSecondaryKey},
    {.key = "key_rear_view", .section = "input", .member = &PcConfig::key_rear_view, .kind = Kind::kKey},
    {.key = "key_rear_view_2", .section = "input", .member = &PcConfig::key_rear_view_2, .kind = Kind::kSecondaryKey},
    {.key = "key_confirm", .section = "input", .member = &PcConfig::key_confirm, .kind = Kind::kKey},
    {.key = "key_back", .section = "input", .member = &PcConfig::key_back, .kind = Kind::kKey},
    {.key = "key_pause", .section = "input", .member = &PcConfig::key_pause, .kind = Kind::kKey},
    {.key = "key_pause_2", .section = "input", .member = &PcConfig::key_pause_2, .kind = Kind::kSecondaryKey},
    {.key = "auto_check_updates", .section = "updates", .member = &PcConfig::auto_check_updates, .kind = Kind::kBool},
    {.key = "auto_install_updates",
     .section = "updates",
     .member = &PcConfig::auto_install_updates,
     .kind = Kind::kBool},
    {.key = "skipped_update_version",
     .section = "updates",
     .member = &PcConfig::skipped_update_version,
     .kind = Kind::kText},
    {.key = "online_mode",
     .section = "network",
     .member = &PcConfig::online_mode,
     .kind = Kind::kBool,
     .comment = "# online_mode: true enables Skyloom HTTP and sockets (needed for Halcyra online)"},
    {.key = "online_ca_file", .section = "network", .member = &PcConfig::online_ca_file, .kind = Kind::kText},
    {.key = "discord_rpc", .section = "discord", .member = &PcConfig::discord_rpc, .kind = Kind::kBool},
    {.key = "discord_app_id", .section = "discord", .member = &PcConfig::discord_app_id, .kind = Kind::kText},
    {.key = "ui_theme", .section = "ui", .member = &PcConfig::ui_theme, .kind = Kind::kText},
    {.key = "active_version",
     .section = "paths",
     .member = &PcConfig::active_version,
     .kind = Kind::kText,
     .accepts_empty = true},
    {.key = "apk_path", .section = "paths", .member = &PcConfig::apk_path, .kind = Kind::kText},
    {.key = "readonly_files_dir",
     .section = "paths",
     .member = &PcConfig::readonly_files_dir,
     .kind = Kind::kText,
     .accepts_empty = true},
    {.key = "userdata_dir", .section = "paths", .member = &PcConfig::userdata_dir, .kind = Kind::kText},
    {.key = "work_bins_dir", .section = "paths", .member = &PcConfig::work_bins_dir, .kind = Kind::kText},
    // Older keys, read only. The window mode and quality follow these flags
    // only when their own keys did not appear.
    {.key = "fullscreen", .member = &PcConfig::fullscreen, .kind = Kind::kBool},
    {.key = "borderless", .member = &PcConfig::borderless, .kind = Kind::kBool},
    {.key = "high_quality_preset", .member = &PcConfig::high_quality_preset, .kind = Kind::kBool},
    {.key = "key_handbrake", .member = &PcConfig::key_brake_2, .kind = Kind::kSecondaryKey, .held_back = true},
};

constexpr size_t kKeyCount = std::size(kSettingKeys);

const SettingKey* FindKey(const std::string& key) {
  for (const SettingKey& row : kSettingKeys) {
    if (key == row.key || (row.legacy != nullptr && key == row.legacy)) return &row;
  }
  return nullptr;
}

// A decimal integer at the start of `value`; `whole` says whether nothing
// followed it.
bool ReadInt(const std::string& value, int& out, bool& whole) {
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str() || errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
  out = static_cast<int>(n);
  whole = *end == '\0';
  return true;
}

// A float at the start of `value`; "inf" and "nan" are refused, no setting
// has a use for them.
bool ReadFloat(const std::string& value, float& out, bool& whole) {
  errno = 0;
  char* end = nullptr;
  float f = std::strtof(value.c_str(), &end);
  if (end == value.c_str() || errno == ERANGE || !std::isfinite(f)) return false;
  out = f;
  whole = *end == '\0';
  return true;
}

// A name the game can bind: one SDL knows, as the input bridge looks keys up.
bool KnownKeyName(const std::string& name) { return SDL_GetKeyFromName(name.c_str()) != SDLK_UNKNOWN; }

// The whole file; 0, or the errno of the open or read that failed.
int ReadWholeFile(const fs::path& path, std::string& content) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buffer[65536];
  int error = 0;
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  close(fd);
  return error;
}

// A value the plain form would change: comment characters, edge spaces, or
// a text that itself looks quoted.
bool NeedsQuotes(const std::string& value) {
  if (value.find_first_of("#;") != std::string::npos) return true;
  if (!value.empty() && (IsAsciiSpace(value.front()) || IsAsciiSpace(value.back()))) return true;
  return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

// The shortest text that reads back as exactly `f`: 1 as "1", 4.5 as "4.5".
std::string FloatText(float f) {
  char text[32];
  std::to_chars_result r = std::to_chars(text, text + sizeof text, f);
  return std::string(text, r.ptr);
}

// A value that could not be read, until the record it leaves is known.
struct UnreadLine {
  std::string key;
  std::string value;
  size_t row;
};

struct ReadState {
  PcConfig c;
  std::bitset<kKeyCount> seen;
  std::string held[kKeyCount];
  // The last value text of each key's own lines, quotes kept.
  std::string texts[kKeyCount];
  std::bitset<kKeyCount> has_text;
  std::vector<std::string>* refused = nullptr;
  std::vector<UnreadLine> unread;
};

size_t IndexOf(const SettingKey& row) { return static_cast<size_t>(&row - kSettingKeys); }

// Whether a line of the key that owns `member` (not a held-back one) was read.
bool SawMember(const ReadState& state, const Member& member) {
  for (const SettingKey& row : kSettingKeys) {
    if (!row.held_back && row.member == member && state.seen[IndexOf(row)]) return true;
  }
  return false;
}

// Takes `value` into the record; false when it cannot be read as written
// (the field keeps what it held, or takes the number the text begins with).
bool Apply(ReadState& state, const SettingKey& row, const std::string& value, bool quoted) {
  PcConfig& c = state.c;
  state.seen[IndexOf(row)] = true;
  bool whole = false;
  switch (row.kind) {
    case Kind::kSize: {
      int n;
      if (!ReadInt(value, n, whole)) return false;
      c.*std::get<int PcConfig::*>(row.member) = n > 0 ? std::clamp(n, static_cast<int>(row.low), kMaxWindowSide) : 0;
      return whole;
    }
    case Kind::kInt: {
      int n;
      if (!ReadInt(value, n, whole)) return false;
      c.*std::get<int PcConfig::*>(row.member) = std::clamp(n, static_cast<int>(row.low), static_cast<int>(row.high));
      return whole;
    }
    case Kind::kFloat: {
      float f;
      if (!ReadFloat(value, f, whole)) return false;
      c.*std::get<float PcConfig::*>(row.member) =
          std::clamp(f, static_cast<float>(row.low), static_cast<float>(row.high));
      return whole;
    }
    case Kind::kBool: {
      std::optional<bool> b = FindBoolSetting(value);
      if (!b) return false;
      c.*std::get<bool PcConfig::*>(row.member) = *b;
      return true;
    }
    case Kind::kWindowMode:
    case Kind::kQuality: {
      std::optional<int> n = row.kind == Kind::kWindowMode ? FindWindowMode(value) : FindQualityPreset(value);
      if (!n) return false;
      c.*std::get<int PcConfig::*>(row.member) = *n;
      return true;
    }
    case Kind::kKey:
      if (!KnownKeyName(value)) return false;
      c.*std::get<std::string PcConfig::*>(row.member) = value;
      return true;
    case Kind::kText:
      c.*std::get<std::string PcConfig::*>(row.member) = value;
      return true;
    case Kind::kSecondaryKey: {
      // A quoted name is a key even when it reads like "none" or "-"; one no
      // key has ("None", as SDL names no key) still means none.
      std::string binding = quoted && KnownKeyName(value) ? value : NormalizeBindingName(value);
      if (!binding.empty() && !KnownKeyName(binding)) return false;
      if (row.held_back) {
        state.held[IndexOf(row)] = binding;
      } else {
        c.*std::get<std::string PcConfig::*>(row.member) = binding;
      }
      return true;
    }
  }
  return true;
}

void ReadLine(ReadState& state, std::string_view line) {
  // A comment that starts before the first "=" leaves no key on the line.
  size_t stop = line.find_first_of("#;=");
  if (stop == std::string_view::npos || line[stop] != '=') return;
  const std::string key = TrimSpace(line.substr(0, stop));
  const SettingKey* row = FindKey(key);
  if (!row) return;
  std::string value = TrimSpace(line.substr(stop + 1));
  const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  if (quoted) {
    value = value.substr(1, value.size() - 2);
  } else {
    value = TrimSpace(std::string_view(value).substr(0, value.find_first_of("#;")));
  }
  if (!SettingValueFits(value)) {
    if (state.refused) state.refused->push_back(key);
    return;
  }
  // An empty text reads as the text key's own empty value, so the writer
  // can keep it; other kinds skip an empty value without a text.
  const bool empty = value.empty() && !row->accepts_empty && row->kind != Kind::kSecondaryKey;
  if (key == row->key && (!empty || row->kind == Kind::kText)) {
    state.texts[IndexOf(*row)] = quoted ? Quoted(value) : value;
    state.has_text[IndexOf(*row)] = true;
  }
  if (empty) return;
  if (!Apply(state, *row, value, quoted)) state.unread.push_back({key, value, IndexOf(*row)});
}

void FoldLegacyKeys(ReadState& state) {
  PcConfig& c = state.c;
  for (const SettingKey& row : kSettingKeys) {
    const std::string& held = state.held[IndexOf(row)];
    if (row.held_back && !held.empty() && !SawMember(state, row.member)) {
      c.*std::get<std::string PcConfig::*>(row.member) = held;
    }
  }
  if (!SawMember(state, &PcConfig::window_mode)) c.window_mode = c.fullscreen ? 2 : (c.borderless ? 1 : 0);
  if (!SawMember(state, &PcConfig::quality_preset)) c.quality_preset = c.high_quality_preset ? 3 : 2;
  RestoreDerivedFlags(c);
}

// The value text of one written key, quoted where needed; false when the
// line is not written (an empty optional text, or a value the file cannot
// hold).
bool ValueText(const PcConfig& c, const SettingKey& row, std::string& text, std::vector<std::string>* leftOut) {
  switch (row.kind) {
    case Kind::kSize:
    case Kind::kInt:
      text = std::to_string(c.*std::get<int PcConfig::*>(row.member));
      return true;
    case Kind::kFloat:
      text = FloatText(c.*std::get<float PcConfig::*>(row.member));
      return true;
    case Kind::kBool:
      text = c.*std::get<bool PcConfig::*>(row.member) ? "true" : "false";
      return true;
    case Kind::kWindowMode:
      text = WindowModeName(c.*std::get<int PcConfig::*>(row.member));
      return true;
    case Kind::kQuality:
      text = QualityPresetName(c.*std::get<int PcConfig::*>(row.member));
      return true;
    case Kind::kKey:
    case Kind::kSecondaryKey:
    case Kind::kText:
      break;
  }
  const std::string& value = c.*std::get<std::string PcConfig::*>(row.member);
  if (row.kind == Kind::kText && value.empty()) return false;
  if (!SettingValueFits(value)) {
    if (leftOut) leftOut->push_back(row.key);
    return false;
  }
  if (row.kind == Kind::kSecondaryKey && value.empty()) {
    text = "None";
    return true;
  }
  // A key named like "no key" ("-" is the minus key) is quoted to stay a key.
  bool quote = NeedsQuotes(value) || (row.kind == Kind::kSecondaryKey && NormalizeBindingName(value).empty());
  text = quote ? Quoted(value) : value;
  return true;
}

void ReadText(ReadState& state, std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  while (!text.empty()) {
    size_t end = text.find('\n');
    ReadLine(state, text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  FoldLegacyKeys(state);
}

bool SameValue(const PcConfig& a, const PcConfig& b, const Member& member) {
  return std::visit([&](auto field) { return a.*field == b.*field; }, member);
}

// The text the former file gave `row`, when on its own it still reads as the
// record's value.
bool FormerText(const ReadState& former, const PcConfig& c, const SettingKey& row, std::string& text) {
  const size_t index = IndexOf(row);
  if (!former.has_text[index]) return false;
  ReadState alone;
  ReadText(alone, std::string(row.key) + "=" + former.texts[index]);
  if (!SameValue(alone.c, c, row.member)) return false;
  text = former.texts[index];
  return true;
}

// A folder key the former file held that the record now leaves empty.
bool EmptiedFolderKey(const ReadState& former, const PcConfig& c, const SettingKey& row) {
  const auto* member = std::get_if<std::string PcConfig::*>(&row.member);
  if (!member || !former.has_text[IndexOf(row)] || !(c.**member).empty()) return false;
  return std::find(kFolderKeys.begin(), kFolderKeys.end(), *member) != kFolderKeys.end();
}

}  // namespace

bool SettingValueFits(std::string_view value) { return !HasControlCharacter(value); }

PcConfig ParsePcConfigText(std::string_view text, std::vector<std::string>* refused,
                           std::vector<UnreadableSetting>* unreadable) {
  ReadState state;
  state.refused = refused;
  ReadText(state, text);
  if (unreadable) {
    for (const UnreadLine& line : state.unread) {
      std::string used;
      ValueText(state.c, kSettingKeys[line.row], used, nullptr);
      unreadable->push_back({line.key, line.value, used});
    }
  }
  return state.c;
}

std::string FormatPcConfigText(const PcConfig& record, std::vector<std::string>* leftOut, std::string_view former) {
  const PcConfig c = AsWritten(record);
  ReadState formerState;
  ReadText(formerState, former);
  std::string out;
  const char* section = nullptr;
  std::string lines;
  auto flush = [&] {
    if (section != nullptr && !lines.empty()) {
      if (!out.empty()) out += "\n";
      out += std::string("[") + section + "]\n" + lines;
    }
    lines.clear();
  };
  for (const SettingKey& row : kSettingKeys) {
    if (row.section == nullptr) continue;
    if (section == nullptr || std::strcmp(section, row.section) != 0) {
      flush();
      section = row.section;
    }
    // A folder the program found keeps its key, empty.
    const auto* text = std::get_if<std::string PcConfig::*>(&row.member);
    const bool found = text && IsFoundFolder(record, *text);
    std::string value;
    const bool written = ValueText(c, row, value, leftOut);
    // An empty text the file holds stays, as an unset folder key does; so
    // does a folder key the file held, emptied.
    if (!FormerText(formerState, c, row, value) && !written && !found && !EmptiedFolderKey(formerState, c, row)) {
      continue;
    }
    if (row.comment && !found) lines += std::string(row.comment) + "\n";
    lines += std::string(row.key) + "=" + value + "\n";
  }
  flush();
  // A file that began with the byte-order mark keeps it.
  if (former.starts_with(kByteOrderMark)) out.insert(0, kByteOrderMark);
  return out;
}

PcConfig LoadPcConfig(const fs::path& path) { return LoadPcConfig(path, FindBaseFolder()); }

PcConfig LoadPcConfig(const fs::path& path, const fs::path& base) {
  PcConfig config;
  std::string message;
  if (!ReadPcConfigFile(path, base, config, message)) std::fprintf(stderr, "[QXV] %s\n", message.c_str());
  return config;
}

std::string UnreadableSettingLine(const fs::path& path, const UnreadableSetting& setting) {
  return "Settings file " + path.string() + ": " + setting.key + "=" + setting.value + " cannot be read, " +
         setting.used + " is used";
}

bool ReadPcConfigFile(const fs::path& path, const fs::path& base, PcConfig& config, std::string& message,
                      std::vector<UnreadableSetting>* unreadable) {
  config = PcConfig();
  std::string content;
  int error = ReadWholeFile(path, content);
  if (error == 0) {
    std::vector<std::string> refused;
    std::vector<UnreadableSetting> unread;
    config = ParsePcConfigText(content, &refused, &unread);
    for (const std::string& key : refused) {
      std::fprintf(stderr, "[QXV] Settings file %s: ignored %s (its value holds a control character)\n",
                   path.c_str(), key.c_str());
    }
    if (unreadable) {
      *unreadable = std::move(unread);
    } else {
      for (const UnreadableSetting& setting : unread) {
        std::fprintf(stderr, "[QXV] %s\n", UnreadableSettingLine(path, setting).c_str());
      }
    }
  }
  ResolveGamePaths(config, base);
  if (error == 0 || error == ENOENT) return true;
  message = "Settings file " + path.string() + " cannot be read: " + std::strerror(error) +
            ". It is left as it is; fix it or choose another file with --config.";
  return false;
}

namespace {

// Writes `config` to `path`, keeping the text of each value that `former`
// (the file's content, when not given) still reads as.
bool WriteSettings(const fs::path& path, const PcConfig& config, std::string* message,
                   const std::optional<std::string>& givenFormer) {
  fs::path target;
  if (!platform::LinkTarget(path, target, message)) return false;
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (ec) {
    if (message) *message = "Cannot create the folder " + target.parent_path().string() + ": " + ec.message();
    return false;
  }
  // What the file holds now; a file that cannot be read keeps no text.
  std::string former;
  if (givenFormer) {
    former = *givenFormer;
  } else if (ReadWholeFile(target, former) != 0) {
    former.clear();
  }
  std::vector<std::string> leftOut;
  const std::string text = FormatPcConfigText(config, &leftOut, former);
  for (const std::string& key : leftOut) {
    std::fprintf(stderr, "[QXV] Settings file %s: %s left out (its value holds a control character)\n",
                 path.c_str(), key.c_str());
  }
  return platform::WriteFileAtomically(target, text, message);
}

}  // namespace

bool SavePcConfig(const fs::path& path, const PcConfig& config, std::string* message) {
  return WriteSettings(path, config, message, std::nullopt);
}

void EnsureDefaultConfig(const fs::path& path, const PcConfig& config) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) return;
  // Each run looks for the folders while their keys are empty, so a first
  // start made before the game files are in place pins none of them, and a
  // copy of the installation uses its own. The keys stay in the file, empty.
  PcConfig fresh = config;
  for (std::string PcConfig::*member : kFolderKeys) (fresh.*member).clear();
  WriteSettings(path, fresh, nullptr, "[paths]\napk_path=\nreadonly_files_dir=\nuserdata_dir=\nwork_bins_dir=\n");
}

fs::path FindConfigIniPath() { return FindConfigIniPath(GetExecutableDir()); }

fs::path FindConfigIniPath(const fs::path& exeDir) {
  std::error_code ec;
  fs::path beside = exeDir / kFileName;
  if (fs::exists(fs::symlink_status(beside, ec))) return beside;
  if (HasSourceTreeMarker(exeDir)) return (exeDir / ".." / kFileName).lexically_normal();
  return beside;
}
