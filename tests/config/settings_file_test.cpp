/*
 * Drives the settings-file code end to end: ParsePcConfigText turns INI-style text into a
 * PcConfig, FormatPcConfigText writes one back with fixed sections and comments, and SavePcConfig
 * and LoadPcConfig add the disk, the derived game folders and the messages on standard error. Most
 * tests are tables of one-line texts, each parsed into a fresh record so untouched fields show
 * their defaults. Round trips go format-parse and save-load, comparing through ExpectSameRecord.
 * Saving is also checked under a file-size limit, through symbolic links and beside existing
 * files, with the folder counted afterwards to show no extra file is left.
 */
#include "config/settings_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include "config/game_versions.h"
#include "config/setting_names.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened extracts nothing, so the result is an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates and rewrites the file; the stream state is not checked, so a failed write goes
// unnoticed here.
void WriteAll(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

using Getter = std::function<double(const PcConfig&)>;

Getter Int(int PcConfig::*f) {
  // The conversion is exact for any int, so clamped bounds such as 32767 compare without rounding.
  return [f](const PcConfig& c) { return static_cast<double>(c.*f); };
}
Getter Float(float PcConfig::*f) {
  // float to double is exact; the expected values such as 0.5 and 1.25 are exactly representable,
  // so equality is safe.
  return [f](const PcConfig& c) { return static_cast<double>(c.*f); };
}

TEST(SettingsFile, NumbersAreClampedAndRaised) {
  struct Case {
    const char* line;
    Getter get;
    double expected;
  };
  // From the rows: width is raised to 640 and height to 360 unless zero or negative, which give 0;
  // both stop at 32767. render_scale lies in 0.5 to 2, anisotropy 1 to 16, msaa_samples 0 to 8,
  // steer_ramp_rate 0.5 to 20 and steer_return_rate 0.5 to 30, and fps_cap only has negatives
  // raised to 0. "width=12.9" reads 12, stopping at the dot, and is raised to 640.
  const Case cases[] = {
      {"width=300", Int(&PcConfig::width), 640},
      {"width=0", Int(&PcConfig::width), 0},
      {"width=-5", Int(&PcConfig::width), 0},
      {"width=1920", Int(&PcConfig::width), 1920},
      {"width=32767", Int(&PcConfig::width), 32767},
      {"width=100000", Int(&PcConfig::width), 32767},  // X holds no larger window side
      {"height=65536", Int(&PcConfig::height), 32767},
      {"height=100", Int(&PcConfig::height), 360},
      {"height=-1", Int(&PcConfig::height), 0},
      {"height=1080", Int(&PcConfig::height), 1080},
      {"render_scale=5", Float(&PcConfig::render_scale), 2.0},
      {"render_scale=0.1", Float(&PcConfig::render_scale), 0.5},
      {"render_scale=1.25", Float(&PcConfig::render_scale), 1.25},
      {"anisotropy=0", Int(&PcConfig::anisotropy), 1},
      {"anisotropy=99", Int(&PcConfig::anisotropy), 16},
      {"anisotropy=4", Int(&PcConfig::anisotropy), 4},
      {"msaa_samples=16", Int(&PcConfig::msaa_samples), 8},
      {"msaa_samples=-2", Int(&PcConfig::msaa_samples), 0},
      {"fps_cap=-3", Int(&PcConfig::fps_cap), 0},
      {"fps_cap=0", Int(&PcConfig::fps_cap), 0},
      {"fps_cap=144", Int(&PcConfig::fps_cap), 144},
      {"steer_ramp_rate=0.1", Float(&PcConfig::steer_ramp_rate), 0.5},
      {"steer_ramp_rate=50", Float(&PcConfig::steer_ramp_rate), 20},
      {"steer_return_rate=100", Float(&PcConfig::steer_return_rate), 30},
      {"steer_return_rate=0", Float(&PcConfig::steer_return_rate), 0.5},
      // Trailing text after a number is ignored; a leading word is not a number.
      {"width=800px", Int(&PcConfig::width), 800},
      {"width=abc800", Int(&PcConfig::width), 0},
      {"width=12.9", Int(&PcConfig::width), 640},
      {"render_scale=1.5x", Float(&PcConfig::render_scale), 1.5},
      {"render_scale=big", Float(&PcConfig::render_scale), 1.0},
      {"render_scale=nan", Float(&PcConfig::render_scale), 1.0},
      {"render_scale=inf", Float(&PcConfig::render_scale), 1.0},
      {"render_scale=1e99", Float(&PcConfig::render_scale), 1.0},
      {"anisotropy=99999999999", Int(&PcConfig::anisotropy), 16},
      {"fps_cap= 60 ", Int(&PcConfig::fps_cap), 60},
      {"anisotropy=", Int(&PcConfig::anisotropy), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_DOUBLE_EQ(c.get(ParsePcConfigText(c.line)), c.expected);
  }
}

TEST(SettingsFile, LinesCommentsSectionsAndKeys) {
  // Sections do not limit keys: fps_cap is read before any section header, and both "#" and ";"
  // cut an unquoted value, so the apk path ends at "a".
  PcConfig c = ParsePcConfigText(
      "[whatever]\n"
      "  fps_cap = 30  # a comment\n"
      "apk_path=/games/a;b.apk\n"
      "readonly_files_dir=/data/x#y\n"
      "no equals sign here\n"
      "FPS_CAP=90\n"
      "unknown_key=5\n"
      "; fps_cap=75\n"
      "[display]\r\n"
      "vsync=OFF\r\n"
      "discord_rpc = Yes\n");
  // Keys are case-sensitive, so FPS_CAP=90 is skipped and the first line's 30 stands; the ";" line
  // is a comment and the unknown key is dropped.
  EXPECT_EQ(c.fps_cap, 30);
  EXPECT_EQ(c.apk_path, "/games/a");
  EXPECT_EQ(c.readonly_files_dir, "/data/x");
  // Booleans compare without case: OFF is false and Yes is true, and the CR of a CRLF line is not
  // part of the value.
  EXPECT_FALSE(c.vsync);
  EXPECT_TRUE(c.discord_rpc);
}

TEST(SettingsFile, SecondaryKeysAndEmptyValues) {
  struct Case {
    const char* text;
    const std::string PcConfig::*field;
    const char* expected;
  };
  // Second bindings such as key_camera_2 take None, "-", empty or unbound, in any case, as unbound
  // and store "". A primary binding cannot be unbound, so key_camera keeps "C" for every one of
  // these.
  const Case cases[] = {
      {"key_camera_2=None", &PcConfig::key_camera_2, ""},
      {"key_camera_2=-", &PcConfig::key_camera_2, ""},
      {"key_camera_2=", &PcConfig::key_camera_2, ""},
      {"key_camera_2=unbound", &PcConfig::key_camera_2, ""},
      {"key_camera_2=Keypad 5", &PcConfig::key_camera_2, "Keypad 5"},
      {"key_throttle_2=NONE", &PcConfig::key_throttle_2, ""},
      {"key_pause_2=", &PcConfig::key_pause_2, ""},
      {"key_camera=", &PcConfig::key_camera, "C"},
      {"key_camera=None", &PcConfig::key_camera, "C"},  // no key has that name
      // Quoted, a name no key has that reads as none is none; a key name stays a key.
      {"key_camera_2=\"None\"", &PcConfig::key_camera_2, ""},
      {"key_pause_2=\"unbound\"", &PcConfig::key_pause_2, ""},
      {"key_camera_2=\"-\"", &PcConfig::key_camera_2, "-"},
      {"key_camera=\"None\"", &PcConfig::key_camera, "C"},
      {"active_version=", &PcConfig::active_version, ""},
      {"ui_theme=", &PcConfig::ui_theme, ""},
      {"key_confirm=Keypad Enter", &PcConfig::key_confirm, "Keypad Enter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParsePcConfigText(c.text).*c.field, c.expected);
  }
  // An empty value keeps a value set earlier, except where empty is accepted.
  PcConfig c = ParsePcConfigText("apk_path=/a.apk\napk_path=\nreadonly_files_dir=/r\nreadonly_files_dir=\n");
  // apk_path ignores the later empty line, while readonly_files_dir is one of the keys where an
  // empty value replaces "/r".
  EXPECT_EQ(c.apk_path, "/a.apk");
  EXPECT_EQ(c.readonly_files_dir, "");
}

TEST(SettingsFile, LegacyKeysAndAliases) {
  struct Case {
    const char* text;
    int windowMode;
    int quality;
    const char* brake2;
    bool verbose;
  };
  // Rows show precedence: fullscreen beats borderless, an explicit window_mode beats both in
  // either order, and an unknown mode keeps the value set before it. A quality or quality_preset
  // line outranks high_quality_preset even when it comes first or cannot be read, while
  // high_quality_preset=false alone gives preset 2.
  const Case cases[] = {
      {"", 0, 3, "Space", false},
      {"fullscreen=true", 2, 3, "Space", false},
      {"fullscreen=true\nwindow_mode=windowed", 0, 3, "Space", false},
      {"borderless=1", 1, 3, "Space", false},
      {"fullscreen=yes\nborderless=yes", 2, 3, "Space", false},
      {"window_mode=Borderless-Windowed", 1, 3, "Space", false},
      {"window_mode=exclusive", 2, 3, "Space", false},
      {"window_mode=sideways", 0, 3, "Space", false},
      {"window_mode=full\nwindow_mode=sideways", 2, 3, "Space", false},
      {"high_quality_preset=false", 0, 2, "Space", false},
      {"high_quality_preset=true", 0, 3, "Space", false},
      {"high_quality_preset=false\nquality=low", 0, 0, "Space", false},
      {"quality=androidmid", 0, 1, "Space", false},
      {"quality_preset=XtraHigh", 0, 3, "Space", false},
      {"quality_preset=bogus\nhigh_quality_preset=false", 0, 3, "Space", false},
      {"key_handbrake=Left Shift", 0, 3, "Left Shift", false},
      {"key_handbrake=Left Shift\nkey_brake_2=B", 0, 3, "B", false},
      {"key_brake_2=B\nkey_handbrake=Left Shift", 0, 3, "B", false},
      {"key_handbrake=Left Shift\nkey_brake_2=", 0, 3, "", false},
      {"key_handbrake=LShift", 0, 3, "Space", false},  // no key has that name
      {"key_handbrake=none", 0, 3, "Space", false},
      {"verbose=on", 0, 3, "Space", true},
      {"verbose_logs=1", 0, 3, "Space", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PcConfig p = ParsePcConfigText(c.text);
    EXPECT_EQ(p.window_mode, c.windowMode);
    // The legacy flags are kept in step with the numbers: fullscreen only for mode 2, borderless
    // only for mode 1, high_quality_preset only for preset 3.
    EXPECT_EQ(p.fullscreen, c.windowMode == 2);
    EXPECT_EQ(p.borderless, c.windowMode == 1);
    EXPECT_EQ(p.quality_preset, c.quality);
    EXPECT_EQ(p.high_quality_preset, c.quality == 3);
    EXPECT_EQ(p.key_brake_2, c.brake2);
    EXPECT_EQ(p.verbose_logs, c.verbose);
  }
}

TEST(SettingsFile, WriterSectionsCommentsAndNumbers) {
  PcConfig c;
  c.render_scale = 1.0f;
  c.steer_ramp_rate = 4.5f;
  c.steer_return_rate = 7.0f;
  c.key_camera_2 = "";
  // Fields with empty text, such as skipped_update_version and the folders, are left out, and so
  // are the [ui] and [paths] sections that would hold nothing else. An unbound second key is
  // written as None, and whole floats lose their decimals, so 7.0 is "7".
  const std::string expected =
      "[display]\n"
      "# window_mode: windowed | borderless | fullscreen\n"
      "window_mode=windowed\n"
      "# 0 = auto-detect best size fitting your monitor without overflowing\n"
      "width=0\n"
      "height=0\n"
      "vsync=true\n"
      "fps_cap=0\n"
      "unlock_menu_fps=true\n"
      "\n"
      "[graphics]\n"
      "# quality_preset: low | medium | high | ultra\n"
      "quality_preset=ultra\n"
      "render_scale=1\n"
      "anisotropy=16\n"
      "msaa_samples=0\n"
      "\n"
      "[logging]\n"
      "# verbose_logs: true prints detailed engine/JNI/GLES log lines to the terminal (standard output and standard "
      "error); no console window is opened\n"
      "verbose_logs=false\n"
      "\n"
      "[input]\n"
      "android_tv_mode=false\n"
      "steer_ramp_rate=4.5\n"
      "steer_return_rate=7\n"
      "key_throttle=W\n"
      "key_throttle_2=Up\n"
      "key_brake=S\n"
      "key_brake_2=Space\n"
      "key_left=A\n"
      "key_left_2=Left\n"
      "key_right=D\n"
      "key_right_2=Right\n"
      "key_camera=C\n"
      "key_camera_2=None\n"
      "key_rear_view=V\n"
      "key_rear_view_2=None\n"
      "key_confirm=Return\n"
      "key_back=Escape\n"
      "key_pause=Escape\n"
      "key_pause_2=P\n"
      "\n"
      "[updates]\n"
      "auto_check_updates=true\n"
      "auto_install_updates=false\n"
      "\n"
      "[network]\n"
      "# online_mode: true enables Skyloom HTTP and sockets (needed for Halcyra online)\n"
      "online_mode=false\n"
      "\n"
      "[discord]\n"
      "discord_rpc=true\n";
  EXPECT_EQ(FormatPcConfigText(c), expected);

  // Once set, each optional field is written after its section's fixed keys, and the [ui] and
  // [paths] sections appear.
  c.skipped_update_version = "1.2.3";
  c.discord_app_id = "42";
  c.ui_theme = "dark";
  c.online_ca_file = "/etc/qxv/ca.pem";
  c.apk_path = "/g/z.apk";
  c.work_bins_dir = "/g/wb";
  c.render_scale = 0.75f;
  c.steer_ramp_rate = 1.0f / 3.0f;
  c.window_mode = 1;
  c.quality_preset = 1;
  std::string text = FormatPcConfigText(c);
  EXPECT_NE(text.find("auto_install_updates=false\nskipped_update_version=1.2.3\n\n[network]"), std::string::npos);
  EXPECT_NE(text.find("online_mode=false\nonline_ca_file=/etc/qxv/ca.pem\n\n[discord]"), std::string::npos);
  EXPECT_NE(text.find("discord_rpc=true\ndiscord_app_id=42\n\n[ui]\nui_theme=dark\n\n[paths]\n"
                      "apk_path=/g/z.apk\nwork_bins_dir=/g/wb\n"),
            std::string::npos);
  EXPECT_NE(text.find("render_scale=0.75\n"), std::string::npos);
  // Floats in the shortest form that reads back exactly.
  EXPECT_NE(text.find("steer_ramp_rate=0.33333334\n"), std::string::npos);
  EXPECT_NE(text.find("window_mode=borderless\n"), std::string::npos);
  EXPECT_NE(text.find("quality_preset=medium\n"), std::string::npos);
  // Legacy and alias keys are read but never written; the leading newline makes each check match
  // only a whole key at the start of a line.
  for (const char* never :
       {"fullscreen=", "borderless=", "high_quality_preset=", "quality=", "verbose=", "key_handbrake="}) {
    EXPECT_EQ(text.find(std::string("\n") + never), std::string::npos) << never;
  }
}

// Every field differs from its default, and folder values hold spaces; fullscreen and
// high_quality_preset are set to agree with window_mode 2 and preset 0, as parsing would.
PcConfig Edited() {
  PcConfig c;
  c.width = 1280;
  c.height = 720;
  c.window_mode = 2;
  c.render_scale = 1.5f;
  c.anisotropy = 4;
  c.msaa_samples = 2;
  c.vsync = false;
  c.fps_cap = 120;
  c.unlock_menu_fps = false;
  c.quality_preset = 0;
  c.verbose_logs = true;
  c.android_tv_mode = true;
  c.steer_ramp_rate = 6.25f;
  c.steer_return_rate = 12.5f;
  c.key_throttle = "Keypad 8";
  c.key_throttle_2 = "";
  c.key_brake_2 = "Left Shift";
  c.key_camera_2 = "F1";
  c.key_pause_2 = "";
  c.active_version = "v2";
  c.apk_path = "/games/zentoro.apk";
  c.readonly_files_dir = "/games/data with space";
  c.userdata_dir = "/home/u/ud";
  c.work_bins_dir = "/home/u/wb";
  c.auto_check_updates = false;
  c.auto_install_updates = true;
  c.skipped_update_version = "0.9.1";
  c.online_mode = true;
  c.online_ca_file = "/home/u/private server.pem";
  c.discord_rpc = false;
  c.discord_app_id = "1234567890";
  c.ui_theme = "light";
  c.fullscreen = true;
  c.high_quality_preset = false;
  return c;
}

void ExpectSameRecord(const PcConfig& a, const PcConfig& b) {
  // The legacy flags are never written, so equal text cannot show them; they and two float fields
  // are also compared directly and exactly.
  EXPECT_EQ(FormatPcConfigText(a), FormatPcConfigText(b));
  EXPECT_EQ(a.fullscreen, b.fullscreen);
  EXPECT_EQ(a.borderless, b.borderless);
  EXPECT_EQ(a.high_quality_preset, b.high_quality_preset);
  EXPECT_EQ(a.render_scale, b.render_scale);
  EXPECT_EQ(a.steer_ramp_rate, b.steer_ramp_rate);
}

TEST(SettingsFile, FormatThenParseGivesTheSameRecord) {
  for (const PcConfig& original : {PcConfig{}, Edited()}) {
    // The default record and the fully edited one must each survive format then parse.
    ExpectSameRecord(ParsePcConfigText(FormatPcConfigText(original)), original);
  }
}

TEST(SettingsFile, SaveThenLoadGivesTheSameRecord) {
  TempFolder t;
  fs::path base = t.path / "base";
  fs::create_directories(base / "versions" / "v2");
  // With active_version cleared, the derived folders come straight from the base folder instead of
  // a versions subfolder.
  PcConfig legacy = Edited();
  legacy.active_version.clear();
  for (PcConfig original : {PcConfig{}, Edited(), legacy}) {
    // Loading completes the derived folders; a record that has them already
    // comes back unchanged.
    ResolveGamePaths(original, base);
    // The nested folders do not exist yet, so saving must create them.
    fs::path file = t.path / "nested" / "deeper" / "qxv_pc.ini";
    ASSERT_TRUE(SavePcConfig(file, original));
    ExpectSameRecord(LoadPcConfig(file, base), original);
  }
  // After three saves to the same path only that one file remains: no temporary is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path / "nested" / "deeper"), fs::directory_iterator()), 1);
}

TEST(SettingsFile, LoadCompletesTheGameFolders) {
  TempFolder t;
  fs::path base = t.path / "base";
  fs::create_directories(base);
  // A missing file is not an error: it gives the defaults with folders derived from the base, such
  // as base/userdata.
  PcConfig missing = LoadPcConfig(t.path / "absent.ini", base);
  PcConfig expected;
  ResolveGamePaths(expected, base);
  ExpectSameRecord(missing, expected);
  EXPECT_EQ(missing.userdata_dir, (base / "userdata").string());

  std::ofstream(t.path / "v.ini") << "active_version=v7\nuserdata_dir=/elsewhere\n";
  PcConfig versioned = LoadPcConfig(t.path / "v.ini", base);
  EXPECT_EQ(versioned.active_version, "v7");
  // With active_version set, userdata_dir comes from base/versions/v7 and the "/elsewhere" line in
  // the file is not used.
  EXPECT_EQ(versioned.userdata_dir, (base / "versions" / "v7" / "userdata").string());
}

TEST(SettingsFile, QuotedValuesAreTakenLiterally) {
  struct Case {
    const char* text;
    const std::string PcConfig::*field;
    const char* expected;
  };
  // A wholly quoted value is taken as written, with its "#", ";" and edge spaces, and only the
  // outer pair of quotes is removed: ""quoted"" keeps its inner quotes. Key names are still
  // checked after unquoting, so " A " and an empty quoted primary key keep the defaults, and a
  // lone quote is not a quoted value.
  const Case cases[] = {
      {"apk_path=\"/games/#1;a.apk\"", &PcConfig::apk_path, "/games/#1;a.apk"},
      {"apk_path = \"/a b.apk\"  \r", &PcConfig::apk_path, "/a b.apk"},
      {"ui_theme=\" dark \"", &PcConfig::ui_theme, " dark "},
      {"key_left=\" A \"", &PcConfig::key_left, "A"},  // no key has that name
      {"key_throttle=\";\"", &PcConfig::key_throttle, ";"},
      {"key_camera_2=\"Keypad #\"", &PcConfig::key_camera_2, "Keypad #"},
      {"key_pause_2=\"-\"", &PcConfig::key_pause_2, "-"},
      {"key_pause_2=-", &PcConfig::key_pause_2, ""},
      {"key_pause_2=\"\"", &PcConfig::key_pause_2, ""},
      {"ui_theme=\"\"quoted\"\"", &PcConfig::ui_theme, "\"quoted\""},
      {"key_right=\"\"", &PcConfig::key_right, "D"},
      {"key_right=\"", &PcConfig::key_right, "\""},
      // Not wholly quoted: the plain rule, quotes kept and the comment cut.
      {"apk_path=\"/a.apk\" # comment", &PcConfig::apk_path, "\"/a.apk\""},
      {"apk_path=\"/a;b.apk", &PcConfig::apk_path, "\"/a"},
      {"apk_path=x\"y\"", &PcConfig::apk_path, "x\"y\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParsePcConfigText(c.text).*c.field, c.expected);
  }
}

TEST(SettingsFile, EveryValueTheFileCanHoldSavesAndLoadsUnchanged) {
  TempFolder t;
  fs::path base = t.path / "base";
  fs::path file = t.path / "qxv_pc.ini";
  struct Case {
    std::string PcConfig::*field;
    const char* value;
  };
  // Each value would be cut at a comment sign, trimmed or unquoted by the plain rule, so loading
  // it back unchanged shows the writer protects it; the last row holds non-ASCII bytes.
  const Case cases[] = {
      {&PcConfig::key_throttle, ";"},
      {&PcConfig::key_brake, "#"},
      {&PcConfig::key_camera_2, "Keypad #"},
      {&PcConfig::key_pause_2, "-"},
      {&PcConfig::key_rear_view_2, "Keypad -"},
      {&PcConfig::key_left_2, "Keypad #"},
      {&PcConfig::key_right, "\""},
      {&PcConfig::ui_theme, "\"\""},
      {&PcConfig::key_back, "'"},
      {&PcConfig::apk_path, "/games/#1;a.apk"},
      {&PcConfig::apk_path, " /lead and trail.apk "},
      {&PcConfig::readonly_files_dir, "/data/\"x\""},
      {&PcConfig::online_ca_file, "/ca;1.pem"},
      {&PcConfig::ui_theme, "d#rk"},
      {&PcConfig::skipped_update_version, "1.0;beta"},
      {&PcConfig::discord_app_id, "\xC3\xA9t\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    PcConfig original = Edited();
    original.active_version.clear();
    original.*c.field = c.value;
    // Folders are derived before saving so the loaded record, which derives them again, can be
    // compared whole.
    ResolveGamePaths(original, base);
    std::string message;
    ASSERT_TRUE(SavePcConfig(file, original, &message)) << message;
    ExpectSameRecord(LoadPcConfig(file, base), original);
    // Beyond ExpectSameRecord, the records must compare equal field by field.
    EXPECT_EQ(LoadPcConfig(file, base), original);
  }
}

TEST(SettingsFile, FoldersDerivedFromAnyBaseFolderSaveAndLoad) {
  TempFolder t;
  // The names hold comment signs, edge spaces, quotes, a line break and a tab, each ending up
  // inside the derived folder values.
  for (const char* name : {"inst#1", "a;b", "sp ace ", " lead", "\"q\"", "line\nbreak", "tab\there"}) {
    SCOPED_TRACE(name);
    fs::path base = t.path / name;
    fs::path file = base / "qxv_pc.ini";
    for (const char* version : {"", "v2"}) {
      PcConfig original;
      original.active_version = version;
      ResolveGamePaths(original, base);
      std::string message;
      ASSERT_TRUE(SavePcConfig(file, original, &message)) << message;
      // Values with a line break or tab are left out by the writer, yet the record still matches,
      // as loading derives the folders again from the same base.
      EXPECT_EQ(LoadPcConfig(file, base), original);
    }
  }
}

TEST(SettingsFile, AValueWithAControlCharacterIsLeftOutAndTheRestSaved) {
  TempFolder t;
  fs::path file = t.path / "qxv_pc.ini";
  using namespace std::string_literals;
  // Written as is, "/u\nwidth=5" would put a width line into the file; a NUL needs the s literal
  // to stay in the string.
  const std::pair<std::string PcConfig::*, std::string> cases[] = {
      {&PcConfig::apk_path, "/u\nwidth=5"},
      {&PcConfig::key_camera_2, "\t"},
      {&PcConfig::ui_theme, "d\x7f"},
      {&PcConfig::key_throttle, "a\0b"s},
  };
  for (const auto& [field, value] : cases) {
    SCOPED_TRACE(value);
    PcConfig bad = Edited();
    bad.*field = value;
    std::vector<std::string> leftOut;
    FormatPcConfigText(bad, &leftOut);
    // FormatPcConfigText reports each key it leaves out; here exactly one per row.
    EXPECT_EQ(leftOut.size(), 1u);
    testing::internal::CaptureStderr();
    std::string message;
    EXPECT_TRUE(SavePcConfig(file, bad, &message)) << message;
    // Saving still succeeds and names the left-out key on standard error.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(leftOut.at(0) + " left out"), std::string::npos);
    PcConfig read = ParsePcConfigText(TempFolder::Read(file));
    // The left-out key reads back as its default, and putting the bad value back makes the whole
    // record equal, so nothing else was lost.
    EXPECT_EQ(read.*field, PcConfig{}.*field);
    read.*field = value;
    EXPECT_EQ(read, bad);
  }
  // All four saves went to one file, with nothing else left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path), fs::directory_iterator()), 1);
}

TEST(SettingsFile, ValuesWithControlCharactersAreIgnoredWhenRead) {
  struct Case {
    std::string text;
    const std::string PcConfig::*field;
    const char* expected;
  };
  using namespace std::string_literals;
  // A control character anywhere in the value, NUL, DEL and CR included, makes the line ignored
  // and its key listed as refused, keeping the default or an earlier line's value. Tabs and CR at
  // the edges and control characters inside a trailing comment are not part of the value, so those
  // rows are not refused.
  const Case cases[] = {
      {"userdata_dir=/home/u/ud\0/x"s, &PcConfig::userdata_dir, ""},
      {"userdata_dir=/home/u/ud\0"s, &PcConfig::userdata_dir, ""},
      {"active_version=..\0"s, &PcConfig::active_version, ""},
      {"key_camera=C\tD"s, &PcConfig::key_camera, "C"},
      {"apk_path=\"/a\x01.apk\""s, &PcConfig::apk_path, ""},
      {"work_bins_dir=/w\rx"s, &PcConfig::work_bins_dir, ""},
      {"ui_theme=dark\x7f"s, &PcConfig::ui_theme, ""},
      // An earlier good line stays.
      {"key_camera=X\nkey_camera=Y\x1b"s, &PcConfig::key_camera, "X"},
      // Edge spaces, the CR of a CRLF line and a comment are not the value.
      {"apk_path=\t/a.apk\r"s, &PcConfig::apk_path, "/a.apk"},
      {"apk_path=/a.apk # \x01"s, &PcConfig::apk_path, "/a.apk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> refused;
    PcConfig read = ParsePcConfigText(c.text, &refused);
    EXPECT_EQ(read.*c.field, c.expected);
    // Only the two "/a.apk" rows have no control character in the value itself, so they alone
    // expect no refusal.
    const bool control = std::string_view(c.expected) != "/a.apk";
    EXPECT_EQ(refused.size(), control ? 1u : 0u);
  }
  std::vector<std::string> refused;
  // "800\x01" would read as 800 if the control character were treated as trailing text; it is
  // refused first, so width stays 0 while the good vsync line between still applies.
  PcConfig read = ParsePcConfigText("width=800\x01\nvsync=false\nuserdata_dir=/u\x02\n", &refused);
  EXPECT_EQ(read.width, 0);
  EXPECT_FALSE(read.vsync);
  EXPECT_EQ(refused, (std::vector<std::string>{"width", "userdata_dir"}));
}

TEST(SettingsFile, UnreadableValuesAreNamedWithWhatIsUsed) {
  struct Case {
    std::string text;
    std::vector<UnreadableSetting> named;
  };
  // Each entry holds the key, the text as found and the value in use after all lines.
  // "width=800px" is used as 800 yet still named. For "fps_cap=abc" the used value is 60, from the
  // later line. An unbound second key shows as None, and a quoted "None" on a primary key is named
  // since that key cannot be unbound.
  const Case cases[] = {
      {"window_mode=fulscreen", {{"window_mode", "fulscreen", "windowed"}}},
      {"window_mode=full\nwindow_mode=sideways", {{"window_mode", "sideways", "fullscreen"}}},
      {"quality=xyz", {{"quality", "xyz", "ultra"}}},
      {"vsync=ture", {{"vsync", "ture", "true"}}},
      {"vsync=false\nvsync=maybe", {{"vsync", "maybe", "false"}}},
      {"render_scale=1,5", {{"render_scale", "1,5", "1"}}},
      {"width=800px", {{"width", "800px", "800"}}},
      {"fps_cap=abc\nfps_cap=60", {{"fps_cap", "abc", "60"}}},
      {"anisotropy=lots", {{"anisotropy", "lots", "16"}}},
      {"key_throttle=Upp", {{"key_throttle", "Upp", "W"}}},
      {"key_throttle_2=Upp", {{"key_throttle_2", "Upp", "Up"}}},
      {"key_camera_2=Upp", {{"key_camera_2", "Upp", "None"}}},
      {"key_handbrake=LShift", {{"key_handbrake", "LShift", "Space"}}},
      {"key_throttle=Upp\nvsync=ture", {{"key_throttle", "Upp", "W"}, {"vsync", "ture", "true"}}},
      {"key_camera=\"None\"", {{"key_camera", "None", "C"}}},
      {"key_camera_2=\"None\"\nkey_brake_2=\"unbound\"\nkey_handbrake=\"None\"", {}},
      // Readable values: none named.
      {"vsync=OFF\nwindow_mode=Full\nquality=med\nfps_cap=75\nsteer_ramp_rate=4.25\nkey_throttle=q\n"
       "key_brake=Keypad 5\nkey_camera_2=None\nkey_pause_2=\"-\"\nui_theme=anything\nwidth=",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<UnreadableSetting> named;
    ParsePcConfigText(c.text, nullptr, &named);
    EXPECT_EQ(named, c.named);
  }
}

TEST(SettingsFile, LoadingNamesEachUnreadableValueAndLeavesTheFile) {
  TempFolder t;
  // The three unreadable values fall back to windowed, true and W.
  const std::string text = "[display]\nwindow_mode=fulscreen\nvsync=ture\n[input]\nkey_throttle=Upp\n";
  const fs::path file = t.Put("qxv_pc.ini", text);
  testing::internal::CaptureStderr();
  PcConfig loaded = LoadPcConfig(file, t.path);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(loaded.window_mode, 0);
  EXPECT_TRUE(loaded.vsync);
  EXPECT_EQ(loaded.key_throttle, "W");
  const std::string head = "[QXV] Settings file " + file.string() + ": ";
  // One line per unreadable value, in file order, each with the file's path.
  EXPECT_EQ(log, head + "window_mode=fulscreen cannot be read, windowed is used\n" + head +
                     "vsync=ture cannot be read, true is used\n" + head + "key_throttle=Upp cannot be read, W is used\n");
  // Loading never rewrites the file, even when some values could not be read.
  EXPECT_EQ(TempFolder::Read(file), text);
  // Handed back instead of printed.
  std::vector<UnreadableSetting> named;
  std::string message;
  testing::internal::CaptureStderr();
  // Passing the list makes the values come back to the caller and keeps standard error empty.
  EXPECT_TRUE(ReadPcConfigFile(file, t.path, loaded, message, &named));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(named.size(), 3u);
}

TEST(SettingsFile, SavingKeepsTheTextOfEveryValueTheFileStillHolds) {
  struct Case {
    const char* line;  // set by hand
    std::function<void(PcConfig&)> change;
    const char* written;
  };
  const auto same = [](PcConfig&) {};
  // When a loaded value is unchanged, its hand-written text is written again, even text that could
  // not be read such as "ture"; once changed, the canonical form replaces it. Empty text keys
  // found in the file are written back empty rather than dropped.
  const Case cases[] = {
      {"vsync=yes", same, "vsync=yes"},
      {"vsync=yes", [](PcConfig& c) { c.vsync = false; }, "vsync=false"},
      {"vsync=ture", same, "vsync=ture"},
      {"vsync=ture", [](PcConfig& c) { c.vsync = false; }, "vsync=false"},
      {"fps_cap=075", same, "fps_cap=075"},
      {"fps_cap=75", [](PcConfig& c) { c.fps_cap = 60; }, "fps_cap=60"},
      {"width=300", same, "width=300"},
      {"render_scale=1,5", same, "render_scale=1,5"},
      {"steer_ramp_rate=4.250", same, "steer_ramp_rate=4.250"},
      {"window_mode=Full", same, "window_mode=Full"},
      {"window_mode=fulscreen", same, "window_mode=fulscreen"},
      {"quality_preset=androidmid", same, "quality_preset=androidmid"},
      {"key_throttle=Upp", same, "key_throttle=Upp"},
      {"key_throttle=Upp", [](PcConfig& c) { c.key_throttle = "Q"; }, "key_throttle=Q"},
      {"key_camera_2=unbound", same, "key_camera_2=unbound"},
      {"key_camera_2=\"None\"", same, "key_camera_2=\"None\""},
      // An empty text key stays empty.
      {"active_version=", same, "active_version="},
      {"skipped_update_version=", same, "skipped_update_version="},
      {"online_ca_file=\"\"", same, "online_ca_file=\"\""},
      {"skipped_update_version=", [](PcConfig& c) { c.skipped_update_version = "1.4.0"; },
       "skipped_update_version=1.4.0"},
      {"apk_path=\"/a b;c.apk\"", same, "apk_path=\"/a b;c.apk\""},
      // The last line is unreadable and the one before it set the value: the
      // kept text would read otherwise.
      {"fps_cap=60\nfps_cap=abc", same, "fps_cap=60"},
      // An older key's line is not the new key's text.
      {"quality=med", same, "quality_preset=medium"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " -> " + c.written);
    TempFolder t;
    // The file holds only the hand-set line, so every other key is written from the record.
    const fs::path file = t.Put("qxv_pc.ini", std::string(c.line) + "\n");
    testing::internal::CaptureStderr();
    PcConfig config = LoadPcConfig(file, t.path);
    testing::internal::GetCapturedStderr();
    c.change(config);
    ASSERT_TRUE(SavePcConfig(file, config));
    const std::string text = TempFolder::Read(file);
    EXPECT_NE(text.find(std::string("\n") + c.written + "\n"), std::string::npos) << text;
    // Kept texts do not disturb the generated layout: the section header and its comment are still
    // written.
    EXPECT_NE(text.find("[display]\n# window_mode: windowed | borderless | fullscreen\n"), std::string::npos);
    testing::internal::CaptureStderr();
    // The rewritten file must load back to the same record, including kept texts that read
    // differently from the canonical ones.
    EXPECT_EQ(LoadPcConfig(file, t.path), config);
    testing::internal::GetCapturedStderr();
  }
}

TEST(SettingsFile, AByteOrderMarkAtTheStartIsSkippedAndKept) {
  const std::string mark = "\xEF\xBB\xBF";
  TempFolder t;
  // The mark is followed by a key before any section; it must not become part of the first key's
  // name.
  const fs::path file = t.Put("qxv_pc.ini", mark + "fps_cap=75\n[display]\nvsync=no\n");
  testing::internal::CaptureStderr();
  PcConfig config = LoadPcConfig(file, t.path);
  // Nothing is printed, so fps_cap was read and not named as unreadable.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(config.fps_cap, 75);
  EXPECT_FALSE(config.vsync);
  ASSERT_TRUE(SavePcConfig(file, config));
  const std::string text = TempFolder::Read(file);
  // The mark is 3 bytes and "[display]\n" 10, so the first 13 bytes must be the mark then the
  // first section.
  EXPECT_EQ(text.substr(0, mark.size() + 10), mark + "[display]\n") << text;
  // Searching from offset 1 shows the mark is written once, at the start only.
  EXPECT_EQ(text.find(mark, 1), std::string::npos) << text;
  // Kept texts also survive here: vsync stays "no" rather than "false".
  EXPECT_NE(text.find("\nfps_cap=75\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nvsync=no\n"), std::string::npos) << text;
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadPcConfig(file, t.path), config);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A file without the mark is written without it.
  EXPECT_EQ(FormatPcConfigText(config, nullptr, "fps_cap=75\n").find(mark), std::string::npos);
}

TEST(SettingsFile, LoadingANulInAFolderKeyUsesTheDerivedFolder) {
  TempFolder t;
  fs::path base = t.path / "base";
  fs::path file = t.path / "qxv_pc.ini";
  // The user folder a system call would see if the value went through: the
  // base folder itself.
  std::string text = "[paths]\nuserdata_dir=" + base.string() + std::string("\0/userdata\n", 11) +
                     "active_version=.staging\n";
  std::ofstream(file, std::ios::binary) << text;
  testing::internal::CaptureStderr();
  PcConfig loaded = LoadPcConfig(file, base);
  const std::string log = testing::internal::GetCapturedStderr();
  // The refused value is replaced by the folder derived from the base, not by the text before the
  // NUL.
  EXPECT_EQ(loaded.userdata_dir, (base / "userdata").string());
  // The ".staging" version is not used and does not appear in the log.
  EXPECT_EQ(loaded.active_version, "");
  EXPECT_EQ(log, "[QXV] Settings file " + file.string() +
                     ": ignored userdata_dir (its value holds a control character)\n");
}

TEST(SettingsFile, FailedWriteKeepsTheOldFile) {
  TempFolder t;
  fs::path file = t.path / "qxv_pc.ini";
  ASSERT_TRUE(SavePcConfig(file, PcConfig{}));
  const std::string before = ReadAll(file);
  // A child with a file-size limit below the new file's size: the write
  // itself fails, as on a full disk.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignoring SIGXFSZ makes an over-limit write return an error instead of killing the child.
    signal(SIGXFSZ, SIG_IGN);
    // 256 bytes covers far less than the edited record's text, so the save cannot complete.
    struct rlimit limit = {256, 256};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string message;
    bool saved = SavePcConfig(file, Edited(), &message);
    // 0 means the save failed with a message; 1 means it claimed success and 2 means it failed
    // silently. _exit leaves the test framework's exit handling to the parent.
    _exit(saved ? 1 : (message.empty() ? 2 : 0));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The file saved before the fork is untouched, and no partial or temporary file remains beside
  // it.
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path), fs::directory_iterator()), 1);
}

TEST(SettingsFile, SavingThroughALinkReplacesItsTargetAndKeepsTheLink) {
  TempFolder t;
  fs::create_directories(t.path / "real");
  fs::create_directories(t.path / "exe");
  const fs::path real = t.path / "real" / "settings.ini";
  struct Case {
    const char* name;
    fs::path linkText;
    fs::path target;
  };
  // The link is given relative, absolute, through another link, or pointing at a file not yet
  // there; target is where the text must end up.
  const Case cases[] = {
      {"relative", "../real/settings.ini", real},
      {"absolute", real, real},
      {"chain", t.path / "exe" / "relative", real},
      {"dangling", "../real/new.ini", t.path / "real" / "new.ini"},
  };
  fs::create_symlink("../real/settings.ini", t.path / "exe" / "relative");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from fresh content and mode 0640, so keeping the mode is checked on a known
    // value.
    WriteAll(real, "fps_cap=33\n");
    chmod(real.c_str(), 0640);
    fs::path link = t.path / "exe" / (std::string("qxv_pc_") + c.name + ".ini");
    fs::create_symlink(c.linkText, link);
    std::string message;
    ASSERT_TRUE(SavePcConfig(link, Edited(), &message)) << message;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    // The link's own text is unchanged, so the save wrote through it rather than replacing the
    // link.
    EXPECT_EQ(fs::read_symlink(link), c.linkText);
    ExpectSameRecord(ParsePcConfigText(ReadAll(c.target)), Edited());
    if (c.target == real) {
      EXPECT_EQ(fs::status(real).permissions(), static_cast<fs::perms>(0640));
    }
  }
  // Nothing but the links and files themselves: no temporary left anywhere.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path / "real"), fs::directory_iterator()), 2);
  // The "exe" folder holds the "relative" link plus the four qxv_pc_ links, 5 entries; "real"
  // holds settings.ini and the new.ini the dangling case created.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path / "exe"), fs::directory_iterator()), 5);

  fs::create_symlink("loop_b.ini", t.path / "exe" / "loop_a.ini");
  fs::create_symlink("loop_a.ini", t.path / "exe" / "loop_b.ini");
  std::string message;
  // Two links pointing at each other have no target, so the save fails with a message and the link
  // stays.
  EXPECT_FALSE(SavePcConfig(t.path / "exe" / "loop_a.ini", Edited(), &message));
  EXPECT_FALSE(message.empty());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(t.path / "exe" / "loop_a.ini")));
}

TEST(SettingsFile, SaveFailsUnderAFile) {
  TempFolder t;
  WriteAll(t.path / "plain", "x");
  std::string message;
  // Below a regular file no folder can be made, so saving fails and says why.
  EXPECT_FALSE(SavePcConfig(t.path / "plain" / "qxv_pc.ini", PcConfig{}, &message));
  EXPECT_FALSE(message.empty());
}

TEST(SettingsFile, EnsureDefaultConfigWritesOnlyWhenNothingExists) {
  TempFolder t;
  fs::path file = t.path / "qxv_pc.ini";
  // Nothing exists at the path yet, so the given record is written.
  EnsureDefaultConfig(file, Edited());
  // The folder keys are there and empty, so each run looks for the folders.
  PcConfig expected = Edited();
  // kFolderKeys lists the member pointers of the folder keys, which the written file holds empty;
  // active_version is not among them.
  for (std::string PcConfig::*member : kFolderKeys) (expected.*member).clear();
  ExpectSameRecord(ParsePcConfigText(ReadAll(file)), expected);
  const std::string text = ReadAll(file);
  EXPECT_NE(text.find("\n[paths]\nactive_version=v2\napk_path=\nreadonly_files_dir=\nuserdata_dir=\nwork_bins_dir=\n"),
            std::string::npos)
      << text;

  // Any existing file is left as it is, even one that differs from the record.
  WriteAll(file, "fps_cap=33\n");
  EnsureDefaultConfig(file, PcConfig{});
  EXPECT_EQ(ReadAll(file), "fps_cap=33\n");

  fs::path folder = t.path / "folder.ini";
  fs::create_directory(folder);
  // A folder at the path also counts as existing: nothing is written into or over it.
  EnsureDefaultConfig(folder, PcConfig{});
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(SettingsFile, FindConfigIniPath) {
  TempFolder t;
  fs::path exeDir = t.path / "build";
  fs::create_directories(exeDir);
  // Without a marker the file sits beside the executable.
  EXPECT_EQ(FindConfigIniPath(exeDir), exeDir / "qxv_pc.ini");

  WriteAll(t.path / "CMakeLists.txt", "project(x)\n");
  // With a CMakeLists.txt in the parent, the file moves to the normalised parent.
  EXPECT_EQ(FindConfigIniPath(exeDir), (t.path / "qxv_pc.ini").lexically_normal());

  // Any entry beside the executable wins, a folder too.
  fs::create_directory(exeDir / "qxv_pc.ini");
  EXPECT_EQ(FindConfigIniPath(exeDir), exeDir / "qxv_pc.ini");

  // The form without arguments starts from the running executable's folder.
  EXPECT_EQ(FindConfigIniPath().parent_path().lexically_normal(), GetExecutableDir().lexically_normal());
}

TEST(SettingNames, Tables) {
  // An index out of range gives the first name, so 7 reads as windowed.
  EXPECT_STREQ(WindowModeName(0), "windowed");
  EXPECT_STREQ(WindowModeName(1), "borderless");
  EXPECT_STREQ(WindowModeName(2), "fullscreen");
  EXPECT_STREQ(WindowModeName(7), "windowed");
  // Names are trimmed and compared without case, underscores are accepted, and an unknown name
  // returns the default passed in.
  EXPECT_EQ(ParseWindowMode("  Window ", 2), 0);
  EXPECT_EQ(ParseWindowMode("BORDERLESS_WINDOWED", 0), 1);
  EXPECT_EQ(ParseWindowMode("nope", 1), 1);
  // Index 4 is past the last level and gives the last name, "Ultra".
  const char* quality[] = {"Low", "Medium", "High", "Ultra", "Ultra"};
  const char* preset[] = {"low", "medium", "high", "ultra", "ultra"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(QualityName(i), quality[i]);
    EXPECT_STREQ(QualityPresetName(i), preset[i]);
  }
  // Aliases map to the four levels; "huge" is unknown and returns the -1 passed as the fallback.
  const std::pair<const char*, int> presets[] = {{"AndroidLow", 0}, {"med", 1},   {"MID", 1},  {"androidhigh", 2},
                                                 {"extrahigh", 3},  {" max ", 3}, {"huge", -1}};
  for (const auto& [name, level] : presets) EXPECT_EQ(QualityPresetFromName(name, -1), level) << name;
  // As with the other tables, index 4 repeats index 0 here.
  const char* gpu[] = {"Adreno (TM) 740", "Mali-G715", "Samsung Xclipse 940", "PowerVR Rogue GE8320",
                       "Adreno (TM) 740"};
  const char* family[] = {"Adreno (ATC)", "Mali (ETC1)", "Xclipse/Tegra (DXT)", "PowerVR (PVRTC)", "Adreno (ATC)"};
  const char* assets[] = {"auto", "480x320", "960x640", "2048x1536", "auto"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(GpuModelName(i), gpu[i]);
    EXPECT_STREQ(TextureFamilyName(i), family[i]);
    EXPECT_STREQ(AssetResolutionName(i), assets[i]);
  }
  // Only exact tokens count, without case: " on" with a space and "y" are false, as is the empty
  // string.
  for (const char* yes : {"1", "TRUE", "Yes", "on"}) EXPECT_TRUE(ParseBoolSetting(yes)) << yes;
  for (const char* no : {"0", "false", "", "y", "2", " on"}) EXPECT_FALSE(ParseBoolSetting(no)) << no;
  // A real binding name keeps its spaces, while " - " is trimmed to "-", which means unbound and
  // becomes "".
  EXPECT_EQ(NormalizeBindingName(" Left Shift "), " Left Shift ");
  EXPECT_EQ(NormalizeBindingName(" - "), "");
}

}  // namespace
