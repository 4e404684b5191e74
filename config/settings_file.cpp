#include "config/settings_file.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>

#include "config/game_versions.h"
#include "config/setting_names.h"
#include "platform/atomic_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "qxv_pc.ini";

struct ReadState {
  PcConfig c;
  bool sawWindowMode = false;
  bool sawQuality = false;
  bool sawBrake2 = false;
  std::string handbrake;
};

// A decimal integer at the start of `value`; trailing text is ignored.
bool ReadInt(const std::string& value, int& out) {
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str() || errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
  out = static_cast<int>(n);
  return true;
}

// A float at the start of `value`; "inf" and "nan" are refused, no setting
// has a use for them.
bool ReadFloat(const std::string& value, float& out) {
  errno = 0;
  char* end = nullptr;
  float f = std::strtof(value.c_str(), &end);
  if (end == value.c_str() || errno == ERANGE || !std::isfinite(f)) return false;
  out = f;
  return true;
}

void ClampInt(const std::string& value, int& field, int lo, int hi) {
  int n;
  if (ReadInt(value, n)) field = n < lo ? lo : (n > hi ? hi : n);
}

void ClampFloat(const std::string& value, float& field, float lo, float hi) {
  float f;
  if (ReadFloat(value, f)) field = f < lo ? lo : (f > hi ? hi : f);
}

// Above 0: at least `minimum`; 0 or less: 0, the automatic size.
void ReadSize(const std::string& value, int& field, int minimum) {
  int n;
  if (ReadInt(value, n)) field = n > 0 ? (n < minimum ? minimum : n) : 0;
}

using Apply = void (*)(ReadState&, const std::string&);

struct KeyRow {
  const char* key;
  bool acceptsEmpty;
  Apply apply;
};

#define TEXT(field) [](ReadState& s, const std::string& v) { s.c.field = v; }
#define BINDING(field) [](ReadState& s, const std::string& v) { s.c.field = NormalizeBindingName(v); }
#define BOOLEAN(field) [](ReadState& s, const std::string& v) { s.c.field = ParseBoolSetting(v); }

const KeyRow kKeyRows[] = {
    {"width", false, [](ReadState& s, const std::string& v) { ReadSize(v, s.c.width, 640); }},
    {"height", false, [](ReadState& s, const std::string& v) { ReadSize(v, s.c.height, 360); }},
    {"window_mode", false,
     [](ReadState& s, const std::string& v) {
       s.c.window_mode = ParseWindowMode(v, s.c.window_mode);
       s.sawWindowMode = true;
     }},
    {"fullscreen", false, BOOLEAN(fullscreen)},
    {"borderless", false, BOOLEAN(borderless)},
    {"render_scale", false, [](ReadState& s, const std::string& v) { ClampFloat(v, s.c.render_scale, 0.5f, 2.0f); }},
    {"anisotropy", false, [](ReadState& s, const std::string& v) { ClampInt(v, s.c.anisotropy, 1, 16); }},
    {"msaa_samples", false, [](ReadState& s, const std::string& v) { ClampInt(v, s.c.msaa_samples, 0, 8); }},
    {"vsync", false, BOOLEAN(vsync)},
    {"fps_cap", false, [](ReadState& s, const std::string& v) { ClampInt(v, s.c.fps_cap, 0, INT_MAX); }},
    {"unlock_menu_fps", false, BOOLEAN(unlock_menu_fps)},
    {"quality_preset", false,
     [](ReadState& s, const std::string& v) {
       s.c.quality_preset = QualityPresetFromName(v, s.c.quality_preset);
       s.sawQuality = true;
     }},
    {"quality", false,
     [](ReadState& s, const std::string& v) {
       s.c.quality_preset = QualityPresetFromName(v, s.c.quality_preset);
       s.sawQuality = true;
     }},
    {"high_quality_preset", false, BOOLEAN(high_quality_preset)},
    {"verbose_logs", false, BOOLEAN(verbose_logs)},
    {"verbose", false, BOOLEAN(verbose_logs)},
    {"android_tv_mode", false, BOOLEAN(android_tv_mode)},
    {"steer_ramp_rate", false,
     [](ReadState& s, const std::string& v) { ClampFloat(v, s.c.steer_ramp_rate, 0.5f, 20.0f); }},
    {"steer_return_rate", false,
     [](ReadState& s, const std::string& v) { ClampFloat(v, s.c.steer_return_rate, 0.5f, 30.0f); }},
    {"key_throttle", false, TEXT(key_throttle)},
    {"key_throttle_2", true, BINDING(key_throttle_2)},
    {"key_brake", false, TEXT(key_brake)},
    {"key_brake_2", true,
     [](ReadState& s, const std::string& v) {
       s.c.key_brake_2 = NormalizeBindingName(v);
       s.sawBrake2 = true;
     }},
    {"key_handbrake", false, [](ReadState& s, const std::string& v) { s.handbrake = NormalizeBindingName(v); }},
    {"key_left", false, TEXT(key_left)},
    {"key_left_2", true, BINDING(key_left_2)},
    {"key_right", false, TEXT(key_right)},
    {"key_right_2", true, BINDING(key_right_2)},
    {"key_camera", false, TEXT(key_camera)},
    {"key_camera_2", true, BINDING(key_camera_2)},
    {"key_rear_view", false, TEXT(key_rear_view)},
    {"key_rear_view_2", true, BINDING(key_rear_view_2)},
    {"key_confirm", false, TEXT(key_confirm)},
    {"key_back", false, TEXT(key_back)},
    {"key_pause", false, TEXT(key_pause)},
    {"key_pause_2", true, BINDING(key_pause_2)},
    {"active_version", true, TEXT(active_version)},
    {"apk_path", false, TEXT(apk_path)},
    {"readonly_files_dir", true, TEXT(readonly_files_dir)},
    {"userdata_dir", false, TEXT(userdata_dir)},
    {"work_bins_dir", false, TEXT(work_bins_dir)},
    {"auto_check_updates", false, BOOLEAN(auto_check_updates)},
    {"auto_install_updates", false, BOOLEAN(auto_install_updates)},
    {"skipped_update_version", false, TEXT(skipped_update_version)},
    {"online_mode", false, BOOLEAN(online_mode)},
    {"online_ca_file", false, TEXT(online_ca_file)},
    {"discord_rpc", false, BOOLEAN(discord_rpc)},
    {"discord_app_id", false, TEXT(discord_app_id)},
    {"ui_theme", false, TEXT(ui_theme)},
};

#undef TEXT
#undef BINDING
#undef BOOLEAN

const KeyRow* FindKeyRow(const std::string& key) {
  for (const KeyRow& row : kKeyRows) {
    if (key == row.key) return &row;
  }
  return nullptr;
}

void ReadLine(ReadState& state, std::string_view line) {
  size_t comment = line.find_first_of("#;");
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  std::string trimmed = TrimSpace(line);
  if (trimmed.empty() || trimmed.front() == '[') return;
  size_t equals = trimmed.find('=');
  if (equals == std::string::npos) return;
  const KeyRow* row = FindKeyRow(TrimSpace(std::string_view(trimmed).substr(0, equals)));
  if (!row) return;
  std::string value = TrimSpace(std::string_view(trimmed).substr(equals + 1));
  if (value.empty() && !row->acceptsEmpty) return;
  row->apply(state, value);
}

void RestoreInvariants(PcConfig& c) {
  c.high_quality_preset = c.quality_preset == 3;
  c.fullscreen = c.window_mode == 2;
  c.borderless = c.window_mode == 1;
}

// Values the reader would cut short or split: comment characters and
// control characters (a line end would start a new key).
bool IsWritableValue(const std::string& value) {
  for (char ch : value) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '#' || c == ';' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

struct TextField {
  const char* key;
  const std::string PcConfig::*field;
};

const TextField kTextFields[] = {
    {"key_throttle", &PcConfig::key_throttle},
    {"key_throttle_2", &PcConfig::key_throttle_2},
    {"key_brake", &PcConfig::key_brake},
    {"key_brake_2", &PcConfig::key_brake_2},
    {"key_left", &PcConfig::key_left},
    {"key_left_2", &PcConfig::key_left_2},
    {"key_right", &PcConfig::key_right},
    {"key_right_2", &PcConfig::key_right_2},
    {"key_camera", &PcConfig::key_camera},
    {"key_camera_2", &PcConfig::key_camera_2},
    {"key_rear_view", &PcConfig::key_rear_view},
    {"key_rear_view_2", &PcConfig::key_rear_view_2},
    {"key_confirm", &PcConfig::key_confirm},
    {"key_back", &PcConfig::key_back},
    {"key_pause", &PcConfig::key_pause},
    {"key_pause_2", &PcConfig::key_pause_2},
    {"skipped_update_version", &PcConfig::skipped_update_version},
    {"discord_app_id", &PcConfig::discord_app_id},
    {"online_ca_file", &PcConfig::online_ca_file},
    {"ui_theme", &PcConfig::ui_theme},
    {"active_version", &PcConfig::active_version},
    {"apk_path", &PcConfig::apk_path},
    {"readonly_files_dir", &PcConfig::readonly_files_dir},
    {"userdata_dir", &PcConfig::userdata_dir},
    {"work_bins_dir", &PcConfig::work_bins_dir},
};

const char* Bool(bool b) { return b ? "true" : "false"; }

const std::string& SecondaryKey(const std::string& name) {
  static const std::string none = "None";
  return name.empty() ? none : name;
}

}  // namespace

PcConfig ParsePcConfigText(std::string_view text) {
  ReadState state;
  while (!text.empty()) {
    size_t end = text.find('\n');
    ReadLine(state, text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  PcConfig& c = state.c;
  if (!state.sawBrake2 && !state.handbrake.empty()) c.key_brake_2 = state.handbrake;
  if (!state.sawWindowMode) c.window_mode = c.fullscreen ? 2 : (c.borderless ? 1 : 0);
  if (!state.sawQuality) c.quality_preset = c.high_quality_preset ? 3 : 2;
  RestoreInvariants(c);
  return c;
}

std::string FormatPcConfigText(const PcConfig& c) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << "[display]\n"
      << "# window_mode: windowed | borderless | fullscreen\n"
      << "window_mode=" << WindowModeName(c.window_mode) << "\n"
      << "# 0 = auto-detect best size fitting your monitor without overflowing\n"
      << "width=" << c.width << "\n"
      << "height=" << c.height << "\n"
      << "vsync=" << Bool(c.vsync) << "\n"
      << "fps_cap=" << c.fps_cap << "\n"
      << "unlock_menu_fps=" << Bool(c.unlock_menu_fps) << "\n"
      << "\n[graphics]\n"
      << "# quality_preset: low | medium | high | ultra\n"
      << "quality_preset=" << QualityPresetName(c.quality_preset) << "\n"
      << "render_scale=" << c.render_scale << "\n"
      << "anisotropy=" << c.anisotropy << "\n"
      << "msaa_samples=" << c.msaa_samples << "\n"
      << "\n[logging]\n"
      << "# verbose_logs: true opens a live console window with detailed engine/JNI/GLES logs\n"
      << "verbose_logs=" << Bool(c.verbose_logs) << "\n"
      << "\n[input]\n"
      << "android_tv_mode=" << Bool(c.android_tv_mode) << "\n"
      << "steer_ramp_rate=" << c.steer_ramp_rate << "\n"
      << "steer_return_rate=" << c.steer_return_rate << "\n"
      << "key_throttle=" << c.key_throttle << "\n"
      << "key_throttle_2=" << SecondaryKey(c.key_throttle_2) << "\n"
      << "key_brake=" << c.key_brake << "\n"
      << "key_brake_2=" << SecondaryKey(c.key_brake_2) << "\n"
      << "key_left=" << c.key_left << "\n"
      << "key_left_2=" << SecondaryKey(c.key_left_2) << "\n"
      << "key_right=" << c.key_right << "\n"
      << "key_right_2=" << SecondaryKey(c.key_right_2) << "\n"
      << "key_camera=" << c.key_camera << "\n"
      << "key_camera_2=" << SecondaryKey(c.key_camera_2) << "\n"
      << "key_rear_view=" << c.key_rear_view << "\n"
      << "key_rear_view_2=" << SecondaryKey(c.key_rear_view_2) << "\n"
      << "key_confirm=" << c.key_confirm << "\n"
      << "key_back=" << c.key_back << "\n"
      << "key_pause=" << c.key_pause << "\n"
      << "key_pause_2=" << SecondaryKey(c.key_pause_2) << "\n"
      << "\n[updates]\n"
      << "auto_check_updates=" << Bool(c.auto_check_updates) << "\n"
      << "auto_install_updates=" << Bool(c.auto_install_updates) << "\n";
  if (!c.skipped_update_version.empty()) out << "skipped_update_version=" << c.skipped_update_version << "\n";
  out << "\n[network]\n"
      << "# online_mode: true enables Skyloom HTTP and sockets (needed for Halcyra online)\n"
      << "online_mode=" << Bool(c.online_mode) << "\n";
  if (!c.online_ca_file.empty()) out << "online_ca_file=" << c.online_ca_file << "\n";
  out << "\n[discord]\n"
      << "discord_rpc=" << Bool(c.discord_rpc) << "\n";
  if (!c.discord_app_id.empty()) out << "discord_app_id=" << c.discord_app_id << "\n";
  if (!c.ui_theme.empty()) out << "\n[ui]\nui_theme=" << c.ui_theme << "\n";
  const std::pair<const char*, const std::string*> paths[] = {
      {"active_version", &c.active_version},         {"apk_path", &c.apk_path},
      {"readonly_files_dir", &c.readonly_files_dir}, {"userdata_dir", &c.userdata_dir},
      {"work_bins_dir", &c.work_bins_dir},
  };
  bool anyPath = false;
  for (const auto& [key, value] : paths) anyPath = anyPath || !value->empty();
  if (anyPath) {
    out << "\n[paths]\n";
    for (const auto& [key, value] : paths) {
      if (!value->empty()) out << key << "=" << *value << "\n";
    }
  }
  return out.str();
}

PcConfig LoadPcConfig(const fs::path& path) { return LoadPcConfig(path, FindBaseFolder()); }

PcConfig LoadPcConfig(const fs::path& path, const fs::path& base) {
  PcConfig config;
  std::ifstream in(path);
  if (in) {
    std::ostringstream content;
    content << in.rdbuf();
    config = ParsePcConfigText(content.str());
  }
  ResolveGamePaths(config, base);
  return config;
}

bool SavePcConfig(const fs::path& path, const PcConfig& config, std::string* message) {
  for (const TextField& f : kTextFields) {
    if (!IsWritableValue(config.*f.field)) {
      if (message) {
        *message =
            std::string("Setting ") + f.key + " was not saved: its value contains '#', ';' or a control character.";
      }
      return false;
    }
  }
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) {
    if (message) *message = "Cannot create the folder " + path.parent_path().string() + ": " + ec.message();
    return false;
  }
  return platform::WriteFileAtomically(path, FormatPcConfigText(config), message);
}

void EnsureDefaultConfig(const fs::path& path, const PcConfig& config) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) return;
  SavePcConfig(path, config);
}

fs::path FindConfigIniPath() { return FindConfigIniPath(GetExecutableDir()); }

fs::path FindConfigIniPath(const fs::path& exeDir) {
  std::error_code ec;
  fs::path beside = exeDir / kFileName;
  if (fs::exists(fs::symlink_status(beside, ec))) return beside;
  if (HasSourceTreeMarker(exeDir)) return (exeDir / ".." / kFileName).lexically_normal();
  return beside;
}
