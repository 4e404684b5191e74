// Every command kind of the configurator on a window-less state with fake
// pickers, boxes and opener, and the settings file read back after each.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "configurator_rig.h"
#include "fake_program.h"
#include "fault_injection.h"
#include "game_holding_saves.h"
#include "file_steps.h"
#include "game_fixtures.h"
#include "gamefiles/save_files.h"
#include "gamefiles/save_journal.h"
#include "picker_fakes.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

// A window-less configurator over a settings file in a temporary base folder.
struct CommandRig {
  explicit CommandRig(PcConfig config = {}, const std::string& handSet = "")
      : settings(Prepare(config), handSet), paint(settings) {
    Fakes();
  }
  explicit CommandRig(const HandWrittenFile& file) : settings(file), paint(settings) { Fakes(); }
  // A base folder, settings file included, as `layOut` leaves it before the window opens.
  explicit CommandRig(const std::function<void(TempFolder&)>& layOut)
      : settings(HandWrittenFile{"", {}, false}), paint(LaidOut(settings, layOut)) {
    Fakes();
  }
  static const SettingsRig& LaidOut(SettingsRig& settings, const std::function<void(TempFolder&)>& layOut) {
    layOut(settings.folder);
    return settings;
  }
  void Fakes() {
    m().base_folder = settings.folder.path;
    s().dialogs = &dialogs;
    m().boxes = &boxes;
    s().opener = &opener;
    paint.Paint();
  }
  static PcConfig Prepare(PcConfig c) { return c; }
  ConfiguratorState& s() { return paint.state; }
  ConfiguratorModel& m() { return paint.model; }
  ConfiguratorView& v() { return paint.view; }
  void Command(Control kind, int index = 0) {
    s().HandleConfiguratorCommand(kind, index);
    if (!s().quit) paint.Paint();
  }
  PcConfig File() const { return ParsePcConfigText(TempFolder::Read(settings.path)); }
  std::string FileText() const { return TempFolder::Read(settings.path); }
  // Game libraries (and ".depot") for the configured folders.
  void InstallGame(bool depot, const std::string& library = "game code") {
    fs::path bins = m().config.work_bins_dir;
    settings.folder.Put(fs::relative(bins / "libZentoro.so", settings.folder.path).string(), library);
    settings.folder.Put(fs::relative(bins / "libc++_shared.so", settings.folder.path).string(), "c++");
    settings.folder.Put(fs::relative(bins / "libfmodex.so", settings.folder.path).string(), "fmod");
    if (depot) fs::create_directories(fs::path(m().config.readonly_files_dir) / ".depot");
  }
  SettingsRig settings;
  PaintRig paint;
  FakeDialogs dialogs;
  FakeBoxes boxes;
  FakeOpener opener;
};

TEST(ConfiguratorCommands, TabsReadTheFieldsOnlyWhenTheTabChanges) {
  PcConfig config;
  config.width = 1280;
  config.height = 800;
  CommandRig rig(config);
  const std::string before = rig.FileText();
  rig.m().edit_fields[kCustomWidthField].SetText("1500");
  rig.Command(Control::kTab, 0);  // the active tab
  EXPECT_EQ(rig.m().config.width, 1280);
  rig.Command(Control::kTab, 2);
  EXPECT_EQ(rig.m().active_tab, 2);
  EXPECT_EQ(rig.m().config.width, 1500);
  EXPECT_FLOAT_EQ(rig.v().anim_tab.target, 2.0f);
  EXPECT_EQ(rig.FileText(), before);
}

TEST(ConfiguratorCommands, DropdownRows) {
  struct Case {
    Control kind;
    int row;  // -1: dismissed
    std::function<bool(const PcConfig&)> holds;
    bool unsaved;
  } cases[] = {
      {Control::kFrameRateCap, 2, [](const PcConfig& c) { return c.fps_cap == 60; }, true},
      {Control::kFrameRateCap, 0, [](const PcConfig& c) { return c.fps_cap == 0; }, false},  // the current row
      {Control::kFrameRateCap, -1, [](const PcConfig& c) { return c.fps_cap == 0; }, false},
      {Control::kRenderScale, 4, [](const PcConfig& c) { return c.render_scale == 2.0f; }, true},
      {Control::kAnisotropy, 1, [](const PcConfig& c) { return c.anisotropy == 4; }, true},
      {Control::kResolution, 4, [](const PcConfig& c) { return c.width == 0; }, true},  // written by the fields step
  };
  for (const Case& c : cases) {
    CommandRig rig;
    const std::string before = rig.FileText();
    std::vector<std::string> shown;
    rig.s().answer_dropdown = [&](DropdownList& list) {
      shown = list.labels();
      EXPECT_EQ(list.geometry().list.x, rig.v().FindHitRegion(c.kind, 0).left) << c.kind;
      if (c.row >= 0) {
        list.ButtonUp(list.geometry().list.x + 10, list.RowTop(c.row) + 5);
      } else {
        list.Key(SDLK_ESCAPE);
      }
    };
    rig.Command(c.kind);
    EXPECT_FALSE(shown.empty()) << c.kind;
    EXPECT_TRUE(c.holds(rig.m().config)) << c.kind << " row " << c.row;
    EXPECT_EQ(rig.m().status_message, c.unsaved ? "Unsaved changes" : "") << c.kind << " row " << c.row;
    EXPECT_EQ(rig.FileText(), before) << c.kind;
    EXPECT_FALSE(rig.v().open_list.has_value());
  }
  CommandRig custom;
  custom.s().answer_dropdown = [](DropdownList& list) {
    list.ButtonUp(list.geometry().list.x + 5, list.RowTop(6) + 3);
  };
  custom.Command(Control::kResolution);
  EXPECT_EQ(custom.m().resolution_index, kCustomResolutionRow);
  EXPECT_TRUE(custom.m().EditFieldVisible(kCustomWidthField));
  custom.m().edit_fields[kCustomWidthField].SetText("800");
  custom.m().edit_fields[kCustomHeightField].SetText("300");
  custom.Command(Control::kSave);
  EXPECT_EQ(custom.File().width, 800);
  EXPECT_EQ(custom.File().height, 360);
}

// The settings file's lines as key and value text; a later line of a key wins.
std::map<std::string, std::string> FileValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos) continue;
    values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

TEST(ConfiguratorCommands, SaveWithNothingTouchedKeepsEveryValueSetByHand) {
  struct Case {
    const char* key;
    const char* value;  // as typed into the file
    // What the window shows for it: a list's chosen row, a field's text or a
    // key cell's name; empty for nothing to look at.
    std::function<std::string(ConfiguratorModel&)> shown;
    const char* expected;
  };
  const auto none = [](ConfiguratorModel&) { return std::string(); };
  const Case cases[] = {
      {"fps_cap", "75", [](ConfiguratorModel& m) { return m.FrameRateCapLabels()[m.fps_cap_index]; },
       "75 (settings file)"},
      {"anisotropy", "2", [](ConfiguratorModel& m) { return m.AnisotropyLabels()[m.anisotropy_index]; },
       "2 (settings file)"},
      {"render_scale", "1.3", [](ConfiguratorModel& m) { return m.RenderScaleLabels()[m.render_scale_index]; },
       "1.3 (settings file)"},
      {"steer_ramp_rate", "4.25", [](ConfiguratorModel& m) { return m.edit_fields[kSteerRampField].text(); },
       "4.25"},
      {"steer_return_rate", "7.125", [](ConfiguratorModel& m) { return m.edit_fields[kSteerReturnField].text(); },
       "7.125"},
      {"width", "1000", [](ConfiguratorModel& m) { return m.edit_fields[kCustomWidthField].text(); }, "1000"},
      {"height", "0", [](ConfiguratorModel& m) { return m.edit_fields[kCustomHeightField].text(); }, "0"},
      {"window_mode", "Borderless", [](ConfiguratorModel& m) { return std::to_string(m.config.window_mode); }, "1"},
      {"quality_preset", "med", [](ConfiguratorModel& m) { return std::to_string(m.config.quality_preset); }, "1"},
      {"vsync", "no", [](ConfiguratorModel& m) { return std::string(m.config.vsync ? "on" : "off"); }, "off"},
      {"msaa_samples", "2", none, ""},
      {"key_pause", "P", [](ConfiguratorModel& m) { return m.config.key_pause; }, "P"},
      {"key_back", "Backspace", none, ""},
      {"key_camera_2", "unbound", [](ConfiguratorModel& m) { return m.config.key_camera_2; }, ""},
      // Unreadable: shown as what the game uses; the file keeps the text.
      {"unlock_menu_fps", "ture", [](ConfiguratorModel& m) { return std::string(m.config.unlock_menu_fps ? "on" : "off"); },
       "on"},
      {"key_throttle", "Upp", [](ConfiguratorModel& m) { return m.config.key_throttle; }, "W"},
  };
  std::string handSet;
  for (const Case& c : cases) handSet += std::string(c.key) + "=" + c.value + "\n";
  CommandRig rig({}, handSet);
  EXPECT_EQ(rig.m().status_message, "unlock_menu_fps=ture cannot be read, true is used");
  EXPECT_EQ(rig.m().status_color, kStatusAttention);
  for (const Case& c : cases) EXPECT_EQ(c.shown(rig.m()), c.expected) << c.key;
  EXPECT_EQ(rig.m().resolution_index, kCustomResolutionRow);
  EXPECT_TRUE(rig.paint.DrewText("75 (settings file)"));
  rig.Command(Control::kSave);
  EXPECT_EQ(rig.m().status_message, "Saved");
  const std::map<std::string, std::string> saved = FileValues(rig.FileText());
  for (const Case& c : cases) {
    ASSERT_TRUE(saved.count(c.key)) << c.key;
    EXPECT_EQ(saved.at(c.key), c.value) << c.key;
  }
}

TEST(ConfiguratorCommands, FieldsReadBackWithTheirRules) {
  CommandRig rig;
  rig.m().edit_fields[kSteerRampField].SetText("nan");
  rig.m().edit_fields[kSteerReturnField].SetText("25");
  rig.Command(Control::kSave);
  PcConfig file = rig.File();
  EXPECT_FLOAT_EQ(file.steer_ramp_rate, 4.5f);
  EXPECT_FLOAT_EQ(file.steer_return_rate, 25.0f);
  rig.m().edit_fields[kSteerRampField].SetText("inf");
  rig.m().edit_fields[kSteerReturnField].SetText("0.1");
  rig.Command(Control::kSave);
  EXPECT_FLOAT_EQ(rig.File().steer_ramp_rate, 4.5f);
  EXPECT_FLOAT_EQ(rig.File().steer_return_rate, 0.5f);
  EXPECT_EQ(rig.m().status_message, "Saved");
}

// Typed into a number field, then Save: the file holds what was taken, and
// the field shows that number, never one the file does not hold.
TEST(ConfiguratorCommands, SavedNumberFieldsShowTheNumberTaken) {
  struct Case {
    const char* name;
    EditField field;
    const char* typed;
    const char* key;
    const char* in_file;
    const char* shown;
  };
  const Case cases[] = {
      {"a decimal comma", kSteerRampField, "5,5", "steer_ramp_rate", "5.5", "5.5"},
      {"a decimal comma, then other text", kSteerReturnField, "12,75 per second", "steer_return_rate", "12.75",
       "12.75"},
      {"above the limit", kSteerRampField, "25", "steer_ramp_rate", "20", "20.0"},
      {"no number", kSteerReturnField, "fast", "steer_return_rate", "3", "3.0"},
      {"a width below the limit", kCustomWidthField, "300", "width", "640", "640"},
      {"a height below the limit", kCustomHeightField, "100", "height", "360", "360"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcConfig config;
    config.width = 1000;
    config.height = 700;
    config.steer_ramp_rate = 4.5f;
    config.steer_return_rate = 3.0f;
    CommandRig rig(config);
    const bool size = c.field == kCustomWidthField || c.field == kCustomHeightField;
    rig.Command(Control::kTab, size ? 0 : 2);
    ASSERT_EQ(rig.m().resolution_index, kCustomResolutionRow);
    rig.s().FocusField(c.field);
    ASSERT_EQ(rig.v().focused_field, c.field);
    rig.m().edit_fields[c.field].SelectAll();
    ASSERT_TRUE(rig.s().FieldText(c.typed));
    ASSERT_EQ(rig.m().edit_fields[c.field].text(), c.typed);
    rig.Command(Control::kSave);
    EXPECT_EQ(rig.m().status_message, "Saved");
    const std::map<std::string, std::string> saved = FileValues(rig.FileText());
    ASSERT_TRUE(saved.count(c.key));
    EXPECT_EQ(std::stod(saved.at(c.key)), std::stod(c.in_file)) << saved.at(c.key);
    EXPECT_EQ(rig.m().edit_fields[c.field].text(), c.shown);
    EXPECT_TRUE(rig.paint.DrewText(c.shown));
  }
}

TEST(ConfiguratorCommands, PlayOutcomes) {
  struct Case {
    const char* name;
    bool libraries, depot;
    const char* library;
    bool play;
    bool online_after;
  } cases[] = {
      {"ready", true, true, "game code", true, false},
      {"no game data", true, false, "game code", false, false},
      {"nothing installed", false, false, "", false, false},
      {"private server build", true, false, "built for halcyra servers", true, true},
  };
  for (const Case& c : cases) {
    CommandRig rig;
    if (c.libraries) rig.InstallGame(c.depot, c.library);
    rig.s().HandleConfiguratorCommand(Control::kWindowMode, 1);  // an unsaved change the file must take
    rig.Command(Control::kPlay);
    EXPECT_EQ(rig.s().play_chosen, c.play) << c.name;
    EXPECT_EQ(rig.s().quit, c.play) << c.name;
    PcConfig file = rig.File();
    EXPECT_EQ(file.window_mode, 1) << c.name;
    EXPECT_EQ(file.online_mode, c.online_after) << c.name;
    if (!c.play) {
      EXPECT_EQ(rig.m().active_tab, 3) << c.name;
      EXPECT_EQ(rig.m().status_message, "Add Android game files first") << c.name;
      EXPECT_EQ(rig.m().status_color, kStatusAttention) << c.name;
    }
  }
}

TEST(ConfiguratorCommands, DeleteQuestionDefaultsToNo) {
  PcConfig config;
  config.active_version = "v1";
  CommandRig rig(config);
  fs::path version = rig.settings.folder.path / "versions" / "v1";
  rig.settings.folder.Put("versions/v1/userdata/doc/character.2.dat", "save");
  const std::string before = rig.FileText();
  rig.Command(Control::kDeleteVersion);
  ASSERT_EQ(rig.boxes.shown.size(), 1u);
  const FakeBoxes::Shown& q = rig.boxes.shown[0];
  EXPECT_TRUE(q.question);
  EXPECT_EQ(q.title, "Delete version folder");
  EXPECT_EQ(q.icon, BoxIcon::kWarning);
  EXPECT_EQ(q.text, "Delete version \"v1\"?\n\n\xE2\x80\xA2 Version folder (userdata & work_bins):\n  " +
                        version.string() +
                        "\n\nOther versions are untouched. Export your save first if you want to keep progress.");
  EXPECT_TRUE(fs::exists(version / "userdata" / "doc" / "character.2.dat"));
  EXPECT_EQ(rig.FileText(), before);
}

TEST(ConfiguratorCommands, DeletingTheOnlyVersion) {
  PcConfig config;
  config.active_version = "v1";
  CommandRig rig(config);
  rig.settings.folder.Put("versions/v1/userdata/doc/character.2.dat", "save");
  rig.settings.folder.Put("versions/v1/work_bins/lib/arm64-v8a/libZentoro.so", "code");
  rig.m().config.active_version = "v1";
  rig.m().config.userdata_dir = (rig.settings.folder.path / "versions/v1/userdata").string();
  rig.m().config.work_bins_dir = (rig.settings.folder.path / "versions/v1/work_bins/lib/arm64-v8a").string();
  rig.boxes.answers = {true};
  rig.Command(Control::kDeleteVersion);
  EXPECT_FALSE(fs::exists(rig.settings.folder.path / "versions" / "v1"));
  ASSERT_EQ(rig.boxes.shown.size(), 2u);
  EXPECT_EQ(rig.boxes.shown[1].title, "Version deleted");
  EXPECT_EQ(rig.boxes.shown[1].icon, BoxIcon::kInformation);
  EXPECT_EQ(rig.m().status_message, "Version deleted");
  PcConfig file = rig.File();
  EXPECT_EQ(file.active_version, "");
  // The settings named a library folder of their own while v1 played on its
  // own: the Default layout takes it.
  PcConfig resolved;
  resolved.work_bins_dir = (rig.settings.folder.path / "work_bins").string();
  ResolveGamePaths(resolved, rig.settings.folder.path);
  EXPECT_EQ(rig.m().config.userdata_dir, resolved.userdata_dir);
  EXPECT_EQ(rig.m().config.work_bins_dir, resolved.work_bins_dir);
  EXPECT_NE(rig.m().config.userdata_dir.find(rig.settings.folder.path.string()), std::string::npos);
}

TEST(ConfiguratorCommands, TheDeleteQuestionNamesExactlyWhatIsRemoved) {
  // A hand-written version name whose cleaned form is another version.
  CommandRig rig;
  fs::path base = rig.settings.folder.path;
  rig.settings.folder.Put("versions/My Build/userdata/doc/character.2.dat", "this version");
  rig.settings.folder.Put("versions/My-Build/userdata/doc/character.2.dat", "another version");
  rig.m().config.active_version = "My Build";
  rig.boxes.answers = {true};
  rig.Command(Control::kDeleteVersion);
  ASSERT_EQ(rig.boxes.shown.size(), 2u);
  EXPECT_NE(rig.boxes.shown[0].text.find(":\n  " + (base / "versions" / "My Build").string() + "\n\n"),
            std::string::npos)
      << rig.boxes.shown[0].text;
  EXPECT_EQ(rig.boxes.shown[1].text, "Deleted version folder versions/My Build (userdata & work_bins).");
  EXPECT_FALSE(fs::exists(base / "versions" / "My Build"));
  EXPECT_EQ(TempFolder::Read(base / "versions" / "My-Build" / "userdata" / "doc" / "character.2.dat"),
            "another version");
  EXPECT_EQ(rig.m().config.active_version, "My-Build");

  // The legacy layout removes the base folder's own "userdata", whatever the
  // settings name as user folder.
  CommandRig legacy;
  fs::path legacyBase = legacy.settings.folder.path;
  legacy.m().config.active_version.clear();
  legacy.m().config.userdata_dir = (legacyBase / "elsewhere").string();
  legacy.Command(Control::kDeleteVersion);
  ASSERT_EQ(legacy.boxes.shown.size(), 1u);
  EXPECT_EQ(legacy.boxes.shown[0].text,
            "Delete version \"Default (legacy)\"?\n\n\xE2\x80\xA2 userdata:\n  " + (legacyBase / "userdata").string() +
                "\n\xE2\x80\xA2 work_bins:\n  " + (legacyBase / "work_bins").string() +
                "\n\nOther versions are untouched. Export your save first if you want to keep progress.");
}

TEST(ConfiguratorCommands, DeletingTheLegacyVersionKeepsTheUsersOwnFolders) {
  struct Case {
    const char* name;
    bool legacyFoldersThere;
    std::string userdata;  // relative to the base folder
    std::string workBins;
    bool userdataKept;
    bool workBinsKept;
  };
  const Case cases[] = {
      {"elsewhere, legacy folders removed", true, "mine/userdata", "mine/bins", true, true},
      {"elsewhere, legacy folders absent", false, "mine/userdata", "mine/bins", true, true},
      {"inside the legacy folders", true, "userdata/sub", "work_bins/lib/arm64-v8a", false, false},
      {"one of each", true, "mine/userdata", "work_bins/lib/arm64-v8a", true, false},
      {"a name that only begins like a legacy folder", true, "userdata2", "work_bins_old/lib", true, true},
  };
  for (const Case& c : cases) {
    CommandRig rig;
    fs::path base = rig.settings.folder.path;
    if (c.legacyFoldersThere) {
      rig.settings.folder.Put("userdata/doc/character.2.dat", "legacy save");
      rig.settings.folder.Put("work_bins/lib/arm64-v8a/libZentoro.so", "legacy code");
    } else {
      fs::remove_all(base / "userdata");
      fs::remove_all(base / "work_bins");
    }
    rig.settings.folder.Put(c.userdata + "/doc/character.2.dat", "my save");
    rig.settings.folder.Put(c.workBins + "/libZentoro.so", "my code");
    const std::string userdata = (base / c.userdata).string();
    const std::string workBins = (base / c.workBins).string();
    rig.m().config.active_version.clear();
    rig.m().config.userdata_dir = userdata;
    rig.m().config.work_bins_dir = workBins;
    rig.boxes.answers = {true};
    rig.Command(Control::kDeleteVersion);
    ASSERT_EQ(rig.boxes.shown.size(), 2u) << c.name;
    EXPECT_EQ(rig.boxes.shown[1].title, "Version deleted") << c.name << ": " << rig.boxes.shown[1].text;
    EXPECT_FALSE(fs::exists(base / "userdata")) << c.name;
    EXPECT_FALSE(fs::exists(base / "work_bins")) << c.name;
    PcConfig derived;
    ResolveGamePaths(derived, base);
    const std::string expectUserdata = c.userdataKept ? userdata : derived.userdata_dir;
    const std::string expectWorkBins = c.workBinsKept ? workBins : derived.work_bins_dir;
    EXPECT_EQ(rig.m().config.userdata_dir, expectUserdata) << c.name;
    EXPECT_EQ(rig.m().config.work_bins_dir, expectWorkBins) << c.name;
    // A folder found again is not pinned: the file leaves its key empty.
    PcConfig file = rig.File();
    EXPECT_EQ(file.userdata_dir, c.userdataKept ? userdata : "") << c.name;
    EXPECT_EQ(file.work_bins_dir, c.workBinsKept ? workBins : "") << c.name;
    if (c.userdataKept) {
      EXPECT_EQ(TempFolder::Read(base / c.userdata / "doc/character.2.dat"), "my save") << c.name;
    }
  }
}

TEST(ConfiguratorCommands, ADeletionThatStopsHalfwayMovesToAnotherVersion) {
  CommandRig rig;
  fs::path base = rig.settings.folder.path;
  fault_injection::ImmutableCleanup cleanup(base);
  rig.settings.folder.Put("versions/v1/work_bins/lib/arm64-v8a/libZentoro.so", "stuck");
  rig.settings.folder.Put("versions/v2/userdata/doc/character.2.dat", "other");
  if (!fault_injection::SetImmutable(base / "versions/v1/work_bins/lib/arm64-v8a/libZentoro.so", true)) {
    GTEST_SKIP() << "no immutable files here";
  }
  rig.m().config.active_version = "v1";
  rig.boxes.answers = {true};
  rig.Command(Control::kDeleteVersion);
  ASSERT_EQ(rig.boxes.shown.size(), 2u);
  EXPECT_EQ(rig.boxes.shown[1].title, "Delete failed");
  EXPECT_EQ(rig.boxes.shown[1].text,
            "Could not delete version 'v1': Operation not permitted. What remains of it is in versions/.v1.deleting-1.");
  EXPECT_EQ(rig.m().status_message, "Delete failed");
  // The version is out of the list, so the settings move on to one that is.
  EXPECT_EQ(rig.m().config.active_version, "v2");
  EXPECT_EQ(rig.File().active_version, "v2");
}

TEST(ConfiguratorCommands, ThemeWhileCapturingAndAutoUpdateSaveEverything) {
  CommandRig rig;
  rig.Command(Control::kKeyCell, 3);
  EXPECT_EQ(rig.m().capture_slot, 3);
  EXPECT_EQ(rig.m().status_message, "Press key to bind \xC2\xB7 Del to clear");
  rig.s().HandleConfiguratorCommand(Control::kWindowMode, 2);  // window mode, unsaved
  rig.Command(Control::kKeyCell, 3);
  rig.Command(Control::kKeyCell, 3);
  rig.m().active_tab = 0;
  rig.m().resolution_index = kCustomResolutionRow;
  rig.m().edit_fields[kCustomWidthField].SetText("1700");  // typed, not taken in
  rig.Command(Control::kThemeButton);
  EXPECT_EQ(rig.m().capture_slot, -1);
  PcConfig file = rig.File();
  EXPECT_EQ(file.ui_theme, "teto");
  EXPECT_EQ(file.window_mode, 2);
  EXPECT_NE(file.width, 1700);
  rig.Command(Control::kThemeButton);
  EXPECT_EQ(rig.File().ui_theme, "");
  rig.Command(Control::kAutoUpdate);
  EXPECT_TRUE(rig.File().auto_install_updates);
  EXPECT_EQ(rig.m().status_message, "Auto-update enabled");
  rig.Command(Control::kAutoUpdate);
  EXPECT_FALSE(rig.File().auto_install_updates);
  EXPECT_EQ(rig.m().status_message, "Auto-update off");
}

TEST(ConfiguratorCommands, KeyCellsToggleTheCapture) {
  CommandRig rig;
  rig.v().focused_field = kApkPathField;
  rig.Command(Control::kKeyCell, 4);
  EXPECT_EQ(rig.m().capture_slot, 4);
  EXPECT_EQ(rig.v().focused_field, -1);
  EXPECT_EQ(rig.m().status_message, "Press a key to bind");
  rig.Command(Control::kKeyCell, 4);
  EXPECT_EQ(rig.m().capture_slot, -1);
  EXPECT_EQ(rig.m().status_message, "");
}

TEST(ConfiguratorCommands, ResetsKeepTheFileAsItWas) {
  CommandRig rig;
  const std::string before = rig.FileText();
  rig.m().config.key_throttle = "Q";
  rig.m().config.steer_ramp_rate = 9;
  rig.Command(Control::kResetKeys);
  EXPECT_EQ(rig.m().config.key_throttle, "W");
  EXPECT_EQ(rig.m().edit_fields[kSteerRampField].text(), "4.5");
  EXPECT_EQ(rig.m().status_message, "Keys reset");
  rig.m().config.vsync = false;
  rig.m().config.fps_cap = 144;
  std::string data = rig.m().config.readonly_files_dir;
  rig.Command(Control::kReset);
  EXPECT_TRUE(rig.m().config.vsync);
  EXPECT_EQ(rig.m().config.fps_cap, 0);
  EXPECT_EQ(rig.m().config.readonly_files_dir, data);
  EXPECT_EQ(rig.m().status_message, "Defaults restored");
  EXPECT_EQ(rig.FileText(), before);
}

TEST(ConfiguratorCommands, FoldersAndPagesOpen) {
  CommandRig rig;
  rig.Command(Control::kOpenSaveFolder);
  fs::path doc = fs::path(rig.m().config.userdata_dir) / "doc";
  EXPECT_TRUE(fs::is_directory(doc));
  rig.Command(Control::kOpenVersionFolder);
  rig.Command(Control::kProjectPage);
  rig.Command(Control::kDonation);
  ASSERT_EQ(rig.opener.opened.size(), 4u);
  EXPECT_EQ(rig.opener.opened[0], doc.string());
  EXPECT_EQ(rig.opener.opened[1], rig.settings.folder.path.string());
  EXPECT_TRUE(rig.opener.opened[2].starts_with("https://"));
  EXPECT_TRUE(rig.opener.opened[3].starts_with("https://"));
}

struct OpenerCase {
  Control control;
  std::string target;
};

// The controls that hand something to the desktop's opener, with what each hands it.
std::vector<OpenerCase> OpenerCases(CommandRig& rig) {
  return {
      {Control::kOpenSaveFolder, (fs::path(rig.m().config.userdata_dir) / "doc").string()},
      {Control::kOpenVersionFolder, rig.settings.folder.path.string()},
      {Control::kProjectPage, "https://github.com/zentoro-pc/zentoro-pc-ruzo"},
      {Control::kDonation, "https://github.com/sponsors/zentoro-pc"},
  };
}

TEST(ConfiguratorCommands, AnOpenerThatCannotStartIsToldNamingTheTarget) {
  CommandRig rig;
  XdgOpener xdg;
  rig.s().opener = &xdg;
  // A PATH without xdg-open, as on a desktop without xdg-utils.
  TempFolder emptyBin;
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", emptyBin.path.c_str(), 1);
  for (const OpenerCase& c : OpenerCases(rig)) {
    rig.boxes.shown.clear();
    rig.Command(c.control);
    ASSERT_EQ(rig.boxes.shown.size(), 1u) << c.target;
    EXPECT_EQ(rig.boxes.shown[0].title, "Could not open");
    EXPECT_EQ(rig.boxes.shown[0].text,
              "Could not open " + c.target + ":\nxdg-open was not found. Install xdg-utils (apt install xdg-utils).");
    EXPECT_EQ(rig.boxes.shown[0].icon, BoxIcon::kWarning);
    EXPECT_EQ(rig.m().status_message, "Could not open " + c.target);
    EXPECT_EQ(rig.m().status_color, kStatusFailure);
  }
  setenv("PATH", oldPath.c_str(), 1);
}

TEST(ConfiguratorCommands, AnOpenerThatStartsAndThenFailsIsToldNamingTheTarget) {
  StartVideo("dummy");
  CommandRig rig;
  XdgOpener xdg;
  rig.s().opener = &xdg;
  // xdg-utils without a browser or file manager: xdg-open starts, then exits 3.
  FakeProgram opener("xdg-open", 3);
  size_t runs = 0;
  for (const OpenerCase& c : OpenerCases(rig)) {
    rig.boxes.shown.clear();
    rig.m().SetStatusMessage("", kStatusNeutral);
    rig.Command(c.control);
    EXPECT_TRUE(rig.boxes.shown.empty()) << "the window does not wait for the opener: " << c.target;
    opener.WaitForRuns(++runs);
    SDL_Event event;
    ASSERT_TRUE(NextMailboxEvent(rig.s(), event)) << "the opener's failure never reached the window: " << c.target;
    rig.s().HandleEvent(event);
    ASSERT_EQ(rig.boxes.shown.size(), 1u) << c.target;
    EXPECT_EQ(rig.boxes.shown[0].title, "Could not open");
    EXPECT_EQ(rig.boxes.shown[0].text, "Could not open " + c.target + ":\n" + XdgOpenFailure(3 << 8));
    EXPECT_EQ(rig.boxes.shown[0].icon, BoxIcon::kWarning);
    EXPECT_EQ(rig.m().status_message, "Could not open " + c.target);
    EXPECT_EQ(rig.m().status_color, kStatusFailure);
  }
}

TEST(ConfiguratorCommands, ImportAndExportOutcomes) {
  CommandRig rig;
  TempFolder outside;
  fs::path save = outside.Put("character.2.dat", "my progress");
  rig.dialogs.open_answer = {save.string()};
  rig.Command(Control::kImportSave);
  EXPECT_EQ(rig.dialogs.titles.back(), "Import save file");
  EXPECT_EQ(rig.dialogs.last_filters.at(0).patterns, "*.dat;*.zip");
  EXPECT_EQ(rig.m().status_message, "Save imported");
  ASSERT_EQ(rig.boxes.shown.size(), 1u);
  EXPECT_EQ(rig.boxes.shown[0].title, "Import complete");
  EXPECT_EQ(rig.boxes.shown[0].icon, BoxIcon::kInformation);
  EXPECT_EQ(TempFolder::Read(fs::path(rig.m().config.userdata_dir) / "doc" / "character.2.dat"), "my progress");

  rig.dialogs.save_answers = {{(outside.path / "backup").string(), 1}};
  rig.Command(Control::kExportSave);
  EXPECT_EQ(rig.dialogs.suggested_names.back(), "character.2.dat");
  EXPECT_EQ(rig.m().status_message, "Save exported");
  EXPECT_TRUE(fs::is_regular_file(outside.path / "backup.zip"));
  EXPECT_EQ(rig.boxes.shown.back().title, "Export complete");

  CommandRig empty;  // no save to export
  empty.dialogs.save_answers = {{(outside.path / "nothing").string(), 0}};
  empty.Command(Control::kExportSave);
  EXPECT_EQ(empty.m().status_message, "Export failed");
  ASSERT_EQ(empty.boxes.shown.size(), 1u);
  EXPECT_EQ(empty.boxes.shown[0].title, "Export failed");
  EXPECT_EQ(empty.boxes.shown[0].icon, BoxIcon::kWarning);
  EXPECT_FALSE(fs::exists(outside.path / "nothing.dat"));

  rig.dialogs.open_answer = {(outside.path / "broken.zip").string()};
  outside.Put("broken.zip", "not an archive");
  rig.Command(Control::kImportSave);
  EXPECT_EQ(rig.m().status_message, "Import failed");
  EXPECT_EQ(rig.boxes.shown.back().icon, BoxIcon::kError);

  size_t shown = rig.boxes.shown.size();
  rig.dialogs.open_answer.clear();
  rig.Command(Control::kImportSave);  // cancelled: nothing happens
  EXPECT_EQ(rig.boxes.shown.size(), shown);
}

TEST(ConfiguratorCommands, AnImportWhileAnotherProcessExportsIsRefusedWithTheReason) {
  CommandRig rig;
  fs::path userdata = rig.m().config.userdata_dir;
  rig.settings.folder.Put(fs::relative(userdata / "doc" / "character.2.dat", rig.settings.folder.path).string(),
                          "my progress");
  TempFolder outside;
  rig.dialogs.open_answer = {outside.Put("character.2.dat", "other progress").string()};
  // The export is stopped just before it reads the save; the user imports
  // meanwhile.
  bool imported = false;
  std::string exported = fault_injection::RunInChildWatchingSteps(
      [&] {
        std::string message;
        bool ok = ExportSaveBackupZip(userdata, outside.path / "export.zip", message);
        return fault_injection::Outcome(ok, message.substr(0, message.find(" (")));
      },
      [&](const fault_injection::FileStep& step) {
        bool readsTheSave = (step.call == "open" || step.call == "openat") &&
                            fs::path(step.paths[0]).filename() == "character.2.dat" &&
                            fs::path(step.paths[0]).parent_path().filename() == "doc";
        if (readsTheSave && !imported) {
          imported = true;
          rig.Command(Control::kImportSave);
        }
        return true;
      },
      fault_injection::StepsShown::kFileChangesAndOpens);
  if (exported.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << exported;
  EXPECT_TRUE(imported);
  EXPECT_EQ(exported, fault_injection::Outcome(true, "Exported 1 save file(s)"));
  EXPECT_EQ(rig.m().status_message, "Import failed");
  ASSERT_EQ(rig.boxes.shown.size(), 1u);
  EXPECT_EQ(rig.boxes.shown[0].title, "Import failed");
  EXPECT_EQ(rig.boxes.shown[0].icon, BoxIcon::kError);
  EXPECT_EQ(rig.boxes.shown[0].text, "An export of the saves in " + (userdata / "doc").string() +
                                         " is running; saves are not imported or put back under it. Try again once "
                                         "it has ended.");
  EXPECT_EQ(TempFolder::Read(userdata / "doc" / "character.2.dat"), "my progress");
}

TEST(ConfiguratorCommands, ApkAndDataFolderPickers) {
  CommandRig rig;
  rig.dialogs.open_answer = {"/games/zentoro.apk"};
  rig.Command(Control::kBrowseApk);
  EXPECT_EQ(rig.m().config.apk_path, "/games/zentoro.apk");
  EXPECT_EQ(rig.m().edit_fields[kApkPathField].text(), "/games/zentoro.apk");
  EXPECT_EQ(rig.m().status_message, "APK selected");
  EXPECT_EQ(rig.dialogs.titles.back(), "Select Zentoro APK");

  TempFolder data;
  fs::create_directories(data.path / "files" / ".depot");
  rig.dialogs.folder_answer = data.path.string();
  rig.Command(Control::kBrowseDataFolder);
  EXPECT_EQ(rig.m().status_message, "Data folder verified");
  EXPECT_EQ(rig.File().readonly_files_dir, (data.path / "files").string());

  rig.dialogs.folder_answer = "/no/such/folder";
  rig.Command(Control::kBrowseDataFolder);
  EXPECT_EQ(rig.m().status_message, ".depot folder not found");
  EXPECT_EQ(rig.boxes.shown.back().title, "Data folder");
  EXPECT_EQ(rig.File().readonly_files_dir, (data.path / "files").string());

  // Without GTK the typed path is the way in.
  CommandRig typed;
  typed.dialogs.available = false;
  typed.m().edit_fields[kDataFolderField].SetText(data.path.string());
  typed.Command(Control::kBrowseDataFolder);
  EXPECT_EQ(typed.m().status_message, "Data folder verified");
  EXPECT_EQ(typed.File().readonly_files_dir, (data.path / "files").string());
  typed.Command(Control::kBrowseApk);
  EXPECT_TRUE(typed.dialogs.titles.empty());
  typed.m().edit_fields[kApkPathField].SetText("/typed/game.apk");
  typed.Command(Control::kSave);
  EXPECT_EQ(typed.File().apk_path, "/typed/game.apk");
}

TEST(ConfiguratorCommands, PathsTheFileCannotHoldAreRefusedWhereEntered) {
  const std::string refusedApk = std::string("APK path") + kControlCharacterRefusal;
  const std::string refusedData = std::string("Data folder") + kControlCharacterRefusal;
  CommandRig rig;
  const PcConfig before = rig.File();

  rig.dialogs.open_answer = {"/games/a\tb.apk"};
  rig.Command(Control::kBrowseApk);
  EXPECT_EQ(rig.m().status_message, refusedApk);
  EXPECT_EQ(rig.m().status_color, kStatusFailure);
  EXPECT_EQ(rig.m().config.apk_path, before.apk_path);

  TempFolder data;
  fs::create_directories(data.path / "a\tb" / "files" / ".depot");
  rig.dialogs.folder_answer = (data.path / "a\tb" / "files").string();
  rig.Command(Control::kBrowseDataFolder);
  EXPECT_EQ(rig.m().status_message, refusedData);
  EXPECT_EQ(rig.m().config.readonly_files_dir, before.readonly_files_dir);

  // Typed (pasted) text: Save keeps the old value and says why; the rest of
  // the file is still written.
  rig.m().edit_fields[kApkPathField].SetText("/typed/\x1b.apk");
  rig.s().HandleConfiguratorCommand(Control::kWindowMode, 1);
  rig.Command(Control::kSave);
  EXPECT_EQ(rig.m().status_message, refusedApk);
  EXPECT_EQ(rig.m().status_color, kStatusFailure);
  EXPECT_EQ(rig.File().apk_path, before.apk_path);
  EXPECT_EQ(rig.File().window_mode, 1);

  // Play stays in the window with the reason on show.
  rig.InstallGame(true);
  rig.Command(Control::kPlay);
  EXPECT_FALSE(rig.s().play_chosen);
  EXPECT_EQ(rig.m().status_message, refusedApk);
}

// File names are bytes: a path that is not UTF-8 shows mended in its field,
// and each command that reads the fields gives the settings its own bytes back.
TEST(ConfiguratorCommands, PathsThatAreNotUtf8KeepTheirBytesWhereverTheFieldsAreRead) {
  struct Case {
    const char* name;
    Control command;
    int index;
  };
  const Case cases[] = {
      {"Save", Control::kSave, 0},
      {"tab change", Control::kTab, 2},
      {"Play", Control::kPlay, 0},
      {"Extract", Control::kExtractApk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder game;
    const fs::path apk = game.Put("caf\xe9.apk", "not an archive");
    const fs::path data = game.path / "d\xe9p\xf4t";
    fs::create_directories(data / ".depot");
    PcConfig config;
    config.apk_path = apk.string();
    config.readonly_files_dir = data.string();
    CommandRig rig(config);
    rig.InstallGame(true);
    rig.m().RefreshEditFields();
    ASSERT_TRUE(rig.m().ReadyToPlay());
    EXPECT_EQ(rig.m().edit_fields[kApkPathField].text(), (game.path / "caf\xEF\xBF\xBD.apk").string());
    EXPECT_EQ(rig.m().edit_fields[kDataFolderField].text(), (game.path / "d\xEF\xBF\xBDp\xEF\xBF\xBDt").string());

    rig.Command(c.command, c.index);
    EXPECT_EQ(rig.m().config.apk_path, apk.string());
    EXPECT_EQ(rig.m().config.readonly_files_dir, data.string());
    if (c.command == Control::kPlay) {
      EXPECT_TRUE(rig.s().play_chosen);
    }
    if (c.command == Control::kExtractApk) {
      ASSERT_FALSE(rig.boxes.shown.empty());
      EXPECT_EQ(rig.boxes.shown.back().title, "Extraction failed");
      EXPECT_EQ(rig.boxes.shown.back().text.find("not found"), std::string::npos) << rig.boxes.shown.back().text;
    }
    rig.Command(Control::kSave);
    const PcConfig file = rig.File();
    EXPECT_EQ(file.apk_path, apk.string());
    EXPECT_EQ(file.readonly_files_dir, data.string());
    EXPECT_TRUE(rig.m().ReadyToPlay());
  }
}

// Folder keys left empty let every run find the folders for itself: they
// stay empty until the user chooses a folder or a version.
TEST(ConfiguratorCommands, FolderKeysLeftEmptyStayEmptyUntilChosen) {
  const std::map<std::string, std::string PcConfig::*> folderKeys = {
      {"apk_path", &PcConfig::apk_path},
      {"readonly_files_dir", &PcConfig::readonly_files_dir},
      {"userdata_dir", &PcConfig::userdata_dir},
      {"work_bins_dir", &PcConfig::work_bins_dir},
  };
  static constexpr char kEmptyKeys[] = "[paths]\napk_path=\nreadonly_files_dir=\nuserdata_dir=\nwork_bins_dir=\n";
  // Empties the APK and data folder fields as a person would.
  const auto emptyFields = [](CommandRig& rig) {
    rig.Command(Control::kTab, 3);
    for (EditField field : {kApkPathField, kDataFolderField}) {
      ASSERT_FALSE(rig.m().edit_fields[field].text().empty());
      rig.s().FocusField(field);
      rig.m().edit_fields[field].SelectAll();
      ASSERT_TRUE(rig.s().FieldKey(SDLK_DELETE, 0));
      ASSERT_TRUE(rig.m().edit_fields[field].text().empty());
    }
  };
  struct Case {
    const char* name;
    std::function<void(CommandRig&)> act;
    std::set<std::string> chosen;  // keys written with the folder the settings hold
    const char* file = kEmptyKeys;  // null: no settings file before the window opens
  };
  const Case cases[] = {
      {"Save with nothing touched", [](CommandRig& rig) { rig.Command(Control::kSave); }, {}},
      {"no settings file, then Save", [](CommandRig& rig) { rig.Command(Control::kSave); }, {}, nullptr},
      {"the APK and data folder fields emptied, then Save",
       [&](CommandRig& rig) {
         emptyFields(rig);
         rig.Command(Control::kSave);
       },
       {}},
      {"the fields of keys set by hand emptied, then Play",
       [&](CommandRig& rig) {
         emptyFields(rig);
         rig.Command(Control::kPlay);
       },
       {},
       "[paths]\napk_path=/old/zentoro.apk\nreadonly_files_dir=/old/files\nuserdata_dir=\nwork_bins_dir=\n"},
      {"tabs, then Play",
       [](CommandRig& rig) {
         rig.Command(Control::kTab, 3);
         rig.Command(Control::kTab, 0);
         rig.Command(Control::kPlay);
       },
       {}},
      {"a data folder picked",
       [](CommandRig& rig) {
         fs::create_directories(rig.settings.folder.path / "picked" / "files" / ".depot");
         rig.dialogs.folder_answer = (rig.settings.folder.path / "picked").string();
         rig.Command(Control::kBrowseDataFolder);
         rig.Command(Control::kSave);
       },
       {"readonly_files_dir"}},
      {"an APK path typed",
       [](CommandRig& rig) {
         rig.Command(Control::kTab, 3);
         TextField& field = rig.m().edit_fields[kApkPathField];
         field.SelectAll();
         field.InsertText("/typed/game.apk");
         rig.Command(Control::kSave);
       },
       {"apk_path"}},
      {"a version chosen",
       [](CommandRig& rig) {
         rig.settings.folder.Put("versions/alpha/profile.ini",
                                 "apk_path=/games/alpha.apk\nreadonly_files_dir=/games/alpha\nonline_mode=false\n");
         rig.settings.folder.Put("versions/beta/profile.ini",
                                 "apk_path=/games/beta.apk\nreadonly_files_dir=/games/beta\nonline_mode=false\n");
         rig.s().answer_dropdown = [](DropdownList& list) {
           list.ButtonUp(list.geometry().list.x + 5, list.RowTop(1) + 5);
         };
         rig.Command(Control::kVersion);
         rig.Command(Control::kSave);
       },
       // The version's own user and library folders follow its name and are found again.
       {"apk_path", "readonly_files_dir"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRig rig(HandWrittenFile{c.file ? c.file : "", {"zentoro.apk"}, c.file != nullptr});
    const fs::path base = rig.settings.folder.path;
    c.act(rig);
    // The run uses the folders found.
    if (c.chosen.empty()) {
      EXPECT_EQ(rig.m().config.apk_path, (base / "zentoro.apk").string());
      EXPECT_EQ(rig.m().config.userdata_dir, (base / "userdata").string());
      EXPECT_EQ(rig.m().config.work_bins_dir, (base / "work_bins" / "lib" / "arm64-v8a").string());
      EXPECT_EQ(rig.m().config.readonly_files_dir, (base / "com.qo.games.qv_row" / "files").string());
    }
    const std::map<std::string, std::string> saved = FileValues(rig.FileText());
    for (const auto& [key, member] : folderKeys) {
      ASSERT_TRUE(saved.count(key)) << key << "\n" << rig.FileText();
      EXPECT_EQ(saved.at(key), c.chosen.count(key) ? rig.m().config.*member : "") << key;
      // A key chosen holds a folder, so this row cannot pass by writing none.
      if (c.chosen.count(key)) {
        EXPECT_FALSE(saved.at(key).empty()) << key;
      }
    }
    if (c.chosen.count("readonly_files_dir")) continue;
    // Game data placed later is found by the next run.
    fs::create_directories(base / "game_data" / "files" / ".depot");
    testing::internal::CaptureStderr();
    const PcConfig next = LoadPcConfig(rig.settings.path, base);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(next.readonly_files_dir, (base / "game_data" / "files").string());
  }
  // An APK placed while the window is open is used, and the key stays empty.
  CommandRig rig(HandWrittenFile{"[paths]\napk_path=\n"});
  rig.settings.folder.Put("zentoro.apk", "");
  rig.Command(Control::kSave);
  EXPECT_EQ(rig.m().config.apk_path, (rig.settings.folder.path / "zentoro.apk").string());
  EXPECT_EQ(FileValues(rig.FileText()).at("apk_path"), "");
}

// An APK of build `version` in `folder`, alike for every build but its
// manifest and a resource naming the build; without its sound library when
// not `complete`, so an install refuses it.
// The game library of one build, as its APK holds it.
std::string GameLibraryOf(const std::string& version) {
  return game_fixtures::ElfLibrary("game library of build " + version);
}

fs::path BuildApk(const fs::path& folder, const std::string& version, bool complete = true) {
  game_fixtures::ApkRecipe recipe;
  recipe.game_library = GameLibraryOf(version);
  recipe.version = std::u16string(version.begin(), version.end());
  recipe.with_fmodex = complete;
  recipe.extra = {{"res/xR.zip", game_fixtures::InnerArchive({{"build.txt", version}})}};
  return game_fixtures::WriteApk(folder / ("Zentoro " + version + ".apk"), recipe);
}

enum class Giving { kTyped, kBrowsed };

// Puts `apk` in the "Android APK" field on "Files & saves", typed or picked.
void GiveApk(CommandRig& rig, const fs::path& apk, Giving how) {
  rig.Command(Control::kTab, 3);
  if (how == Giving::kTyped) {
    rig.s().FocusField(kApkPathField);
    rig.m().edit_fields[kApkPathField].SelectAll();
    ASSERT_TRUE(rig.s().FieldText(apk.c_str()));
  } else {
    rig.dialogs.open_answer = {apk.string()};
    rig.Command(Control::kBrowseApk);
  }
}

// Gives `apk` and presses Extract: false, with the box's text, when it failed.
::testing::AssertionResult Extract(CommandRig& rig, const fs::path& apk, Giving how) {
  GiveApk(rig, apk, how);
  rig.Command(Control::kExtractApk);
  if (rig.m().status_message.rfind("Ready: ", 0) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << rig.m().status_message << ": "
                                       << (rig.boxes.shown.empty() ? "" : rig.boxes.shown.back().text);
}

void ChooseVersion(CommandRig& rig, const std::string& name) {
  rig.s().answer_dropdown = [name](DropdownList& list) {
    const std::vector<std::string>& labels = list.labels();
    const int row = static_cast<int>(std::find(labels.begin(), labels.end(), name) - labels.begin());
    list.ButtonUp(list.geometry().list.x + 5, list.RowTop(row) + 5);
  };
  rig.Command(Control::kVersion);
}

std::string ProfileApk(const fs::path& base, const std::string& version) {
  return ReadVersionProfileFile(base / "versions" / version / "profile.ini").apk_path.value_or("");
}

const char kReadyFrom14_0_1[] = "Ready to play (QXV v14.0.1 \xC2\xB7 Adreno (ATC) \xC2\xB7 UI auto)";

// Each version keeps the APK it was installed from: installing a second
// build leaves the first one its own, so switching back shows its build and
// Play starts it with its own APK and resources.
TEST(ConfiguratorCommands, InstallingASecondBuildLeavesTheFirstVersionItsOwnApk) {
  for (Giving how : {Giving::kTyped, Giving::kBrowsed}) {
    SCOPED_TRACE(how == Giving::kTyped ? "typed" : "Browse");
    CommandRig rig;
    const fs::path base = rig.settings.folder.path;
    fs::create_directories(fs::path(rig.m().config.readonly_files_dir) / ".depot");
    const fs::path first = BuildApk(base, "14.0.1");
    const fs::path second = BuildApk(base, "14.0.2");
    ASSERT_TRUE(Extract(rig, first, how));
    EXPECT_EQ(rig.m().status_message, "Ready: QXV-v14.0.1");
    ASSERT_TRUE(Extract(rig, second, how));
    EXPECT_EQ(rig.m().status_message, "Ready: QXV-v14.0.2");
    EXPECT_EQ(ProfileApk(base, "QXV-v14.0.1"), first.string());
    EXPECT_EQ(ProfileApk(base, "QXV-v14.0.2"), second.string());
    EXPECT_EQ(rig.File().apk_path, second.string());

    ChooseVersion(rig, "QXV-v14.0.1");
    ASSERT_EQ(rig.m().config.active_version, "QXV-v14.0.1");
    EXPECT_EQ(rig.m().edit_fields[kApkPathField].text(), first.string());
    EXPECT_EQ(rig.m().data_status.status_text, kReadyFrom14_0_1);
    rig.Command(Control::kPlay);
    EXPECT_TRUE(rig.s().play_chosen);
    EXPECT_EQ(rig.File().apk_path, first.string());
    EXPECT_EQ(ProfileApk(base, "QXV-v14.0.1"), first.string());
    EXPECT_EQ(TempFolder::Read(base / "versions/QXV-v14.0.1/userdata/apk/res/build.txt"), "14.0.1");
    EXPECT_EQ(TempFolder::Read(base / "versions/QXV-v14.0.2/userdata/apk/res/build.txt"), "14.0.2");
  }
}

// An APK the install refused is not the active version's: Save and Play
// keep the one it had.
TEST(ConfiguratorCommands, ARefusedApkIsNotTakenForTheActiveVersion) {
  struct Case {
    const char* name;
    Giving how;
    Control then;
  };
  const Case cases[] = {
      {"typed, then Save", Giving::kTyped, Control::kSave},
      {"Browse, then Play", Giving::kBrowsed, Control::kPlay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRig rig;
    const fs::path base = rig.settings.folder.path;
    fs::create_directories(fs::path(rig.m().config.readonly_files_dir) / ".depot");
    const fs::path first = BuildApk(base, "14.0.1");
    const fs::path refused = BuildApk(base, "14.0.2", false);
    ASSERT_TRUE(Extract(rig, first, c.how));
    EXPECT_FALSE(Extract(rig, refused, c.how));
    EXPECT_EQ(rig.m().status_message, "Extraction failed");
    EXPECT_EQ(rig.boxes.shown.back().text,
              "APK is missing required ARM64 libraries (lib/arm64-v8a/libZentoro.so, libc++_shared.so, "
              "libfmodex.so).");
    EXPECT_EQ(rig.m().edit_fields[kApkPathField].text(), first.string());

    rig.Command(c.then);
    EXPECT_EQ(rig.s().play_chosen, c.then == Control::kPlay);
    EXPECT_EQ(rig.m().config.apk_path, first.string());
    EXPECT_EQ(rig.File().apk_path, first.string());
    EXPECT_EQ(ProfileApk(base, "QXV-v14.0.1"), first.string());
    EXPECT_EQ(rig.m().data_status.status_text, kReadyFrom14_0_1);
  }
}

// The status line of the game files names an APK that has gone away, and
// one of another build than the version was installed from; a profile an
// older program wrote records no build, and the name the install gave the
// version's folder tells it.
TEST(ConfiguratorCommands, TheStatusNamesAnApkThatIsGoneOrOfAnotherBuild) {
  struct Case {
    const char* name;
    std::function<void(CommandRig&, const fs::path& first, const fs::path& second)> act;
    std::function<std::string(const fs::path& first)> status;
  };
  const Case cases[] = {
      {"the APK moved away",
       [](CommandRig& rig, const fs::path& first, const fs::path&) {
         fs::rename(first, first.parent_path() / "moved.apk");
         rig.Command(Control::kSave);
       },
       [](const fs::path& first) {
         std::string text = kReadyFrom14_0_1;
         text += ". The APK " + first.string() + " is not there: choose it again.";
         return text;
       }},
      {"an APK of another build typed and saved",
       [](CommandRig& rig, const fs::path&, const fs::path& second) {
         GiveApk(rig, second, Giving::kTyped);
         rig.boxes.answers = {true};  // taken for the version all the same
         rig.Command(Control::kSave);
       },
       [](const fs::path&) {
         std::string text = kReadyFrom14_0_1;
         text += ". The APK is of QXV v14.0.2, but this version was installed from QXV v14.0.1: its resources are "
                 "not unpacked. Choose the version's own APK.";
         return text;
       }},
      {"the same with a profile an older program wrote",
       [](CommandRig& rig, const fs::path& first, const fs::path& second) {
         rig.settings.folder.Put("versions/QXV-v14.0.1/profile.ini",
                                 "apk_path=" + first.string() + "\nreadonly_files_dir=" +
                                     rig.m().config.readonly_files_dir + "\nonline_mode=false\n");
         GiveApk(rig, second, Giving::kTyped);
         rig.boxes.answers = {true};
         rig.Command(Control::kSave);
       },
       // The name the install gave the version's folder still tells its build.
       [](const fs::path&) {
         std::string text = kReadyFrom14_0_1;
         text += ". The APK is of QXV v14.0.2, but this version was installed from QXV v14.0.1: its resources are "
                 "not unpacked. Choose the version's own APK.";
         return text;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRig rig;
    const fs::path base = rig.settings.folder.path;
    fs::create_directories(fs::path(rig.m().config.readonly_files_dir) / ".depot");
    const fs::path first = BuildApk(base, "14.0.1");
    const fs::path second = BuildApk(base, "14.0.2");
    ASSERT_TRUE(Extract(rig, first, Giving::kBrowsed));
    EXPECT_EQ(rig.m().data_status.status_text, kReadyFrom14_0_1);
    c.act(rig, first, second);
    EXPECT_EQ(rig.m().status_message, "Saved");
    EXPECT_EQ(rig.m().data_status.status_text, c.status(first));
  }
}

// What a version's profile holds.
VersionProfile Profile(const fs::path& base, const std::string& version) {
  return ReadVersionProfileFile(base / "versions" / version / "profile.ini");
}

// Puts `folder` in the "Data folder" field, typed or picked.
void GiveDataFolder(CommandRig& rig, const fs::path& folder, Giving how) {
  rig.Command(Control::kTab, 3);
  if (how == Giving::kTyped) {
    rig.s().FocusField(kDataFolderField);
    rig.m().edit_fields[kDataFolderField].SelectAll();
    ASSERT_TRUE(rig.s().FieldText(folder.c_str()));
  } else {
    rig.dialogs.folder_answer = folder.string();
    rig.Command(Control::kBrowseDataFolder);
  }
}

// The data folder and Online switch set up for an Extract go to the new
// version; the version that was active keeps its own, and a refused Extract
// puts them back in the window.
TEST(ConfiguratorCommands, WhatIsSetUpForAnExtractGoesToTheNewVersionOnly) {
  struct Case {
    const char* name;
    Giving how;
    bool refused;
  };
  const Case cases[] = {
      {"data folder typed", Giving::kTyped, false},
      {"data folder from Browse", Giving::kBrowsed, false},
      {"data folder typed, the install refused", Giving::kTyped, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRig rig;
    const fs::path base = rig.settings.folder.path;
    const fs::path ownData = base / "data-14.0.1" / "files";
    const fs::path newData = base / "data-14.0.2" / "files";
    fs::create_directories(ownData / ".depot");
    fs::create_directories(newData / ".depot");
    const fs::path first = BuildApk(base, "14.0.1");
    const fs::path second = BuildApk(base, "14.0.2", !c.refused);
    GiveDataFolder(rig, ownData, Giving::kBrowsed);
    ASSERT_TRUE(Extract(rig, first, Giving::kBrowsed));
    ASSERT_FALSE(rig.m().config.online_mode);

    GiveDataFolder(rig, newData, c.how);
    rig.Command(Control::kOnlineMode);
    EXPECT_EQ(Extract(rig, second, c.how), !c.refused);
    const VersionProfile kept = Profile(base, "QXV-v14.0.1");
    EXPECT_EQ(kept.readonly_files_dir.value_or("(none)"), ownData.string());
    EXPECT_FALSE(kept.online_mode);
    if (!c.refused) {
      const VersionProfile made = Profile(base, "QXV-v14.0.2");
      EXPECT_EQ(made.readonly_files_dir.value_or("(none)"), newData.string());
      EXPECT_TRUE(made.online_mode);
      ChooseVersion(rig, "QXV-v14.0.1");
    } else {
      rig.Command(Control::kSave);
    }
    EXPECT_EQ(rig.m().edit_fields[kDataFolderField].text(), ownData.string());
    EXPECT_FALSE(rig.m().config.online_mode);
    EXPECT_EQ(rig.File().readonly_files_dir, ownData.string());
    EXPECT_EQ(Profile(base, "QXV-v14.0.1").readonly_files_dir.value_or("(none)"), ownData.string());
  }
}

// An APK of another build than the active version was installed from is
// recorded for it by Save or Play only when the person says so; otherwise
// the version keeps its own, and Extract installs the other one as its own.
TEST(ConfiguratorCommands, AnApkOfAnotherBuildBecomesTheVersionsOnlyWhenThePersonSaysSo) {
  struct Case {
    const char* name;
    Giving how;
    Control then;
    std::deque<bool> answers;  // none: the question is closed
    bool taken;
  };
  const Case cases[] = {
      {"typed, Save, No", Giving::kTyped, Control::kSave, {false}, false},
      {"Browse, Save, question closed", Giving::kBrowsed, Control::kSave, {}, false},
      {"Browse, Play, No", Giving::kBrowsed, Control::kPlay, {false}, false},
      {"typed, Save, Yes", Giving::kTyped, Control::kSave, {true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRig rig;
    const fs::path base = rig.settings.folder.path;
    fs::create_directories(fs::path(rig.m().config.readonly_files_dir) / ".depot");
    const fs::path first = BuildApk(base, "14.0.1");
    const fs::path second = BuildApk(base, "14.0.2");
    ASSERT_TRUE(Extract(rig, first, Giving::kBrowsed));
    const size_t boxesBefore = rig.boxes.shown.size();
    GiveApk(rig, second, c.how);
    rig.boxes.answers = c.answers;
    rig.Command(c.then);
    EXPECT_EQ(rig.boxes.shown.size(), boxesBefore + 1);
    if (rig.boxes.shown.size() > boxesBefore) {
      EXPECT_EQ(rig.boxes.shown[boxesBefore].title, "APK of another build");
      EXPECT_TRUE(rig.boxes.shown[boxesBefore].question);
    }
    const fs::path recorded = c.taken ? second : first;
    EXPECT_EQ(ProfileApk(base, "QXV-v14.0.1"), recorded.string());
    EXPECT_EQ(rig.File().apk_path, recorded.string());
    if (c.then == Control::kPlay) {
      EXPECT_TRUE(rig.s().play_chosen);
      EXPECT_EQ(rig.m().config.apk_path, first.string());
      continue;
    }
    if (c.taken) continue;
    EXPECT_EQ(rig.m().status_message, "Saved; QXV-v14.0.1 keeps its own APK");
    EXPECT_EQ(rig.m().edit_fields[kApkPathField].text(), second.string());
    rig.Command(Control::kExtractApk);
    EXPECT_EQ(rig.m().status_message, "Ready: QXV-v14.0.2");
    EXPECT_EQ(ProfileApk(base, "QXV-v14.0.1"), first.string());
    EXPECT_EQ(ProfileApk(base, "QXV-v14.0.2"), second.string());
    ChooseVersion(rig, "QXV-v14.0.1");
    EXPECT_EQ(rig.m().data_status.status_text, kReadyFrom14_0_1);
  }
}

// Extract, Play and a version switch write no folder the program found into
// the settings or a profile: the next start looks for it again.
TEST(ConfiguratorCommands, FoldersTheProgramFoundAreNotPinnedByExtractPlayOrASwitch) {
  CommandRig rig(HandWrittenFile{"[paths]\napk_path=\nreadonly_files_dir=\nuserdata_dir=\nwork_bins_dir=\n"});
  const fs::path base = rig.settings.folder.path;
  const fs::path found = base / "com.qo.games.qv_row" / "files";
  fs::create_directories(found / ".depot");
  const fs::path first = BuildApk(base, "14.0.1");
  ASSERT_TRUE(Extract(rig, first, Giving::kBrowsed));
  EXPECT_EQ(rig.m().config.readonly_files_dir, found.string());
  const auto expectNothingFoundWritten = [&](const char* after) {
    SCOPED_TRACE(after);
    const std::map<std::string, std::string> saved = FileValues(rig.FileText());
    EXPECT_EQ(saved.at("apk_path"), first.string());
    for (const char* key : {"readonly_files_dir", "userdata_dir", "work_bins_dir"}) {
      EXPECT_EQ(saved.at(key), "") << key;
    }
    EXPECT_EQ(Profile(base, "QXV-v14.0.1").readonly_files_dir.value_or("(none)"), "");
    EXPECT_EQ(Profile(base, "QXV-v14.0.1").apk_path.value_or("(none)"), first.string());
  };
  expectNothingFoundWritten("Extract");
  rig.Command(Control::kSave);
  expectNothingFoundWritten("Save");
  fs::create_directories(base / "userdata");
  ChooseVersion(rig, "Default (legacy)");
  ChooseVersion(rig, "QXV-v14.0.1");
  expectNothingFoundWritten("switched away and back");
  rig.Command(Control::kPlay);
  EXPECT_TRUE(rig.s().play_chosen);
  expectNothingFoundWritten("Play");
}

// The Default (legacy) layout keeps its own APK, data folder and a user
// folder set by hand across an Extract and a switch back, and stays in the
// version list with that folder.
TEST(ConfiguratorCommands, TheLegacyLayoutKeepsItsOwnApkAndFoldersAcrossVersions) {
  CommandRig rig;
  const fs::path base = rig.settings.folder.path;
  const fs::path legacyData = rig.m().config.readonly_files_dir;
  fs::create_directories(legacyData / ".depot");
  const fs::path handSet = base / "my saves";
  rig.settings.folder.Put("my saves/doc/character.2.dat", "legacy save");
  // Where the program does not look, so the APK typed is the layout's own, given.
  const fs::path first = BuildApk(base / "apks", "14.0.1");
  const fs::path second = BuildApk(base, "14.0.2");
  ASSERT_EQ(rig.m().config.active_version, "");
  rig.m().config.userdata_dir = handSet.string();
  GiveApk(rig, first, Giving::kTyped);
  rig.Command(Control::kSave);
  ASSERT_EQ(rig.m().status_message, "Saved");
  ASSERT_EQ(rig.File().userdata_dir, handSet.string());

  ASSERT_TRUE(Extract(rig, second, Giving::kBrowsed));
  ASSERT_EQ(rig.m().config.active_version, "QXV-v14.0.2");
  rig.m().RefreshVersionList();
  const std::vector<std::string> labels = rig.m().VersionLabels();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Default (legacy)"), labels.end());
  ChooseVersion(rig, "Default (legacy)");
  EXPECT_EQ(rig.m().config.active_version, "");
  EXPECT_EQ(rig.m().config.apk_path, first.string());
  EXPECT_EQ(rig.m().config.userdata_dir, handSet.string());
  EXPECT_EQ(rig.m().config.readonly_files_dir, legacyData.string());
  EXPECT_EQ(rig.m().edit_fields[kApkPathField].text(), first.string());
  EXPECT_EQ(rig.m().data_status.save_count, 1u);
  const PcConfig file = rig.File();
  EXPECT_EQ(file.apk_path, first.string());
  EXPECT_EQ(file.userdata_dir, handSet.string());
}

const char kLaterBuild[] = "QXV-v14.0.2";
const char kDefaultLabel[] = "Default (legacy)";

// The three game libraries in the library folder of `layout` (the base
// folder for the Default layout, or a version's folder), as an Extract of the
// APK of that build (BuildApk) leaves them.
void PutLibraries(const fs::path& layout, const std::string& library = GameLibraryOf("14.0.1")) {
  const fs::path lib = layout / "work_bins" / "lib" / "arm64-v8a";
  fs::create_directories(lib);
  std::ofstream(lib / "libZentoro.so", std::ios::binary) << library;
  std::ofstream(lib / "libc++_shared.so", std::ios::binary) << game_fixtures::ElfLibrary("c++ runtime");
  std::ofstream(lib / "libfmodex.so", std::ios::binary) << game_fixtures::ElfLibrary("sound library");
}

// The "[paths]" keys of a settings file, each with its value.
std::string PathsSection(const std::vector<std::pair<std::string, std::string>>& keys) {
  std::string text = "[paths]\n";
  for (const auto& [key, value] : keys) text += key + "=" + value + "\n";
  return text;
}

std::string LegacyProfileText(const fs::path& base) { return TempFolder::Read(LegacyProfilePath(base)); }

// What legacy_profile.ini holds for a layout with nothing of its own on
// record: every folder looked for, no APK and no build.
std::string NothingOfItsOwn(bool online) {
  return std::string("apk_path=\nreadonly_files_dir=\nuserdata_dir=\nwork_bins_dir=\nonline_mode=") +
         (online ? "true" : "false") + "\n";
}

// An installation an earlier release made: the Default layout's libraries,
// a version of a later build extracted after them, no legacy_profile.ini,
// and the folders that release pinned in the settings and the profile. The
// Default layout takes neither the version's APK nor its build, however
// often the two are switched, and a folder pinned where looking finds it is
// written empty from the window's first write on.
TEST(ConfiguratorCommands, AnEarlierReleasesInstallationGivesTheDefaultLayoutNoApkOfTheVersion) {
  struct Case {
    const char* name;
    bool default_selected;     // the earlier release left the Default layout selected
    bool version_apk_in_base;  // the version's APK lies where looking finds it
    bool own_apk_in_base;      // "QXV 14.0.1.apk", of the Default layout's build, lies there
    bool apk_field_emptied;    // with the Default layout selected, before Save
  };
  const Case cases[] = {
      {"a version selected, an APK of the Default layout's build in the base folder", false, false, true, false},
      {"a version selected, its APK the one looking finds", false, true, false, false},
      {"the Default layout selected, the settings naming the version's APK", true, false, true, false},
      {"the same, the APK field emptied", true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path versionApk;
    fs::path ownApk;
    CommandRig rig([&](TempFolder& folder) {
      const fs::path base = folder.path;
      const std::string data = (base / "com.qo.games.qv_row" / "files").string();
      fs::create_directories(fs::path(data) / ".depot");
      PutLibraries(base);
      PutLibraries(base / "versions" / kLaterBuild, GameLibraryOf("14.0.2"));
      versionApk = BuildApk(c.version_apk_in_base ? base : base / "downloads", "14.0.2");
      if (c.own_apk_in_base) {
        ownApk = base / "QXV 14.0.1.apk";
        fs::rename(BuildApk(base / "downloads", "14.0.1"), ownApk);
      }
      folder.Put(std::string("versions/") + kLaterBuild + "/profile.ini",
                 "apk_path=" + versionApk.string() + "\nreadonly_files_dir=" + data +
                     "\nonline_mode=false\napk_build=QXV v14.0.2\n");
      const fs::path layout = c.default_selected ? base : base / "versions" / kLaterBuild;
      folder.Put("qxv_pc.ini", PathsSection({{"active_version", c.default_selected ? "" : kLaterBuild},
                                             {"apk_path", versionApk.string()},
                                             {"readonly_files_dir", data},
                                             {"userdata_dir", (layout / "userdata").string()},
                                             {"work_bins_dir", (layout / "work_bins/lib/arm64-v8a").string()}}));
    });
    const fs::path base = rig.settings.folder.path;
    const std::string found = c.own_apk_in_base ? ownApk.string() : c.version_apk_in_base ? versionApk.string() : "";
    if (c.default_selected) {
      // The settings name it, but its libraries are not the layout's: it is
      // dropped, said so, and the layout's own looked for.
      EXPECT_EQ(rig.m().config.apk_path, found);
      EXPECT_NE(rig.m().status_message.find("The APK " + versionApk.string() +
                                            " named for the Default (legacy) layout holds other libraries than the "
                                            "layout's own"),
                std::string::npos)
          << rig.m().status_message;
      if (c.apk_field_emptied) {
        rig.Command(Control::kTab, 3);
        rig.s().FocusField(kApkPathField);
        rig.m().edit_fields[kApkPathField].SelectAll();
        ASSERT_TRUE(rig.s().FieldKey(SDLK_DELETE, 0));
      }
      rig.Command(Control::kSave);
      EXPECT_EQ(rig.m().config.apk_path, found);
    } else {
      ChooseVersion(rig, kDefaultLabel);
      ASSERT_EQ(rig.m().config.active_version, "");
      EXPECT_EQ(rig.m().config.apk_path, found);
      EXPECT_EQ(rig.m().edit_fields[kApkPathField].text(), found);
    }
    const std::map<std::string, std::string> saved = FileValues(rig.FileText());
    EXPECT_EQ(saved.at("apk_path"), "");
    for (const char* key : {"readonly_files_dir", "userdata_dir", "work_bins_dir"}) {
      EXPECT_EQ(saved.at(key), "") << key;
    }
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ChooseVersion(rig, kLaterBuild);
      ASSERT_EQ(rig.m().config.active_version, kLaterBuild);
      EXPECT_EQ(rig.m().config.apk_path, versionApk.string());
      // An APK of its own build found beside it tells the layout's build.
      EXPECT_EQ(LegacyProfileText(base),
                NothingOfItsOwn(false) + (c.own_apk_in_base ? "apk_build=QXV v14.0.1\n" : ""));
      ChooseVersion(rig, kDefaultLabel);
      ASSERT_EQ(rig.m().config.active_version, "");
      EXPECT_EQ(rig.m().config.apk_path, found);
      EXPECT_EQ(FileValues(rig.FileText()).at("apk_path"), "");
    }
    const VersionProfile version = Profile(base, kLaterBuild);
    EXPECT_EQ(version.apk_path.value_or("(none)"), versionApk.string());
    EXPECT_EQ(version.readonly_files_dir.value_or("(none)"), "");
    EXPECT_EQ(version.apk_build, "QXV v14.0.2");
  }
}

// What a file names for the Default layout, whose libraries are 14.0.1's, is
// taken where the layout's own libraries agree with it: a record an earlier
// release made of the version's APK and build is dropped and told; an APK
// of its own named beside a build on record stays its own across a switch;
// an APK of another build stays only when the person said Yes, and is told.
TEST(ConfiguratorCommands, TheDefaultLayoutKeepsAnApkOnlyWhereItsLibrariesAgreeOrThePersonTookIt) {
  enum class Start { kOnTheVersion, kOwnApkNamed };
  struct Case {
    const char* name;
    Start start;
    const char* legacy_record;  // legacy_profile.ini past the folder keys; %v: the version's APK
    std::deque<bool> answers;   // a 14.0.2 APK typed and saved with these answers; none: nothing typed
    const char* kept;           // "own", "version" or "" (looked for, nothing found)
    bool dropped_told;
  };
  const Case cases[] = {
      {"an earlier release's record of the version's APK and build", Start::kOnTheVersion,
       "apk_path=%v\nonline_mode=false\napk_build=QXV v14.0.2\n", {}, "", true},
      {"a build on record, an APK of its own named whose libraries cannot be compared", Start::kOwnApkNamed,
       "apk_path=\nonline_mode=false\napk_build=QXV v14.0.1\n", {}, "own", false},
      {"an APK of another build taken with Yes", Start::kOwnApkNamed, "apk_path=\nonline_mode=false\n", {true},
       "version", false},
      {"an APK of another build refused with No", Start::kOwnApkNamed, "apk_path=\nonline_mode=false\n", {false},
       "own", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path ownApk;
    fs::path versionApk;
    CommandRig rig([&](TempFolder& folder) {
      const fs::path base = folder.path;
      fs::create_directories(base / "com.qo.games.qv_row" / "files" / ".depot");
      PutLibraries(base);
      PutLibraries(base / "versions" / kLaterBuild, GameLibraryOf("14.0.2"));
      ownApk = BuildApk(base / "downloads", "14.0.1");
      if (std::string(c.name).find("cannot be compared") != std::string::npos) {
        // Only its manifest: nothing tells whether its libraries are the layout's.
        ZipBuilder manifestOnly;
        manifestOnly.AddDeflated("AndroidManifest.xml",
                                 AxmlWriter::Manifest(u"14.0.1", u"com.qo.games.qv_row", false));
        manifestOnly.WriteTo(ownApk);
      }
      versionApk = BuildApk(base / "downloads", "14.0.2");
      folder.Put(std::string("versions/") + kLaterBuild + "/profile.ini",
                 "apk_path=" + versionApk.string() +
                     "\nreadonly_files_dir=\nonline_mode=false\napk_build=QXV v14.0.2\n");
      std::string record = c.legacy_record;
      if (record.find("%v") != std::string::npos) record.replace(record.find("%v"), 2, versionApk.string());
      folder.Put("legacy_profile.ini", record);
      const bool onVersion = c.start == Start::kOnTheVersion;
      folder.Put("qxv_pc.ini", PathsSection({{"active_version", onVersion ? kLaterBuild : ""},
                                             {"apk_path", onVersion ? versionApk.string() : ownApk.string()}}));
    });
    const fs::path base = rig.settings.folder.path;
    if (c.start == Start::kOnTheVersion) {
      ChooseVersion(rig, kDefaultLabel);
      ASSERT_EQ(rig.m().config.active_version, "");
    }
    const bool told = rig.m().status_message.find("The APK " + versionApk.string() +
                                                  " named for the Default (legacy) layout holds other libraries "
                                                  "than the layout's own") != std::string::npos;
    EXPECT_EQ(told, c.dropped_told) << rig.m().status_message;
    if (!c.answers.empty()) {
      GiveApk(rig, versionApk, Giving::kTyped);
      rig.boxes.answers = c.answers;
      rig.Command(Control::kSave);
      EXPECT_TRUE(rig.boxes.answers.empty()) << "no question asked";
    }
    const std::string kept = std::string(c.kept) == "own"       ? ownApk.string()
                             : std::string(c.kept) == "version" ? versionApk.string()
                                                                : std::string();
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE("switched away and back, round " + std::to_string(round));
      ChooseVersion(rig, kLaterBuild);
      ASSERT_EQ(rig.m().config.active_version, kLaterBuild);
      // Neither the version's build nor its APK is the Default layout's.
      const VersionProfile legacy = ReadVersionProfileFile(LegacyProfilePath(base));
      EXPECT_NE(legacy.apk_build, "QXV v14.0.2");
      EXPECT_EQ(legacy.apk_path.value_or("(none)"), kept);
      ChooseVersion(rig, kDefaultLabel);
      ASSERT_EQ(rig.m().config.active_version, "");
      EXPECT_EQ(rig.m().config.apk_path, kept);
      const bool otherBuildTold =
          rig.m().data_status.status_text.find("is of QXV v14.0.2, but this version was installed from") !=
          std::string::npos;
      EXPECT_EQ(otherBuildTold, std::string(c.kept) == "version") << rig.m().data_status.status_text;
    }
  }
}

// A fresh installation whose Default layout's libraries are set elsewhere,
// never played, so nothing of the layout lies in the base folder: an APK of
// another build typed and taken with Yes is on record at once, and stays
// named when the window opens again (as a start reads it), at Save, and
// over switches to a version and back.
TEST(ConfiguratorCommands, AnApkTakenWithYesStaysWhereverTheDefaultLayoutsFoldersLie) {
  fs::path libraries;
  fs::path versionApk;
  CommandRig rig([&](TempFolder& folder) {
    const fs::path base = folder.path;
    fs::create_directories(base / "com.qo.games.qv_row" / "files" / ".depot");
    PutLibraries(base / "elsewhere");
    libraries = base / "elsewhere" / "libs";
    fs::rename(base / "elsewhere" / "work_bins" / "lib" / "arm64-v8a", libraries);
    PutLibraries(base / "versions" / kLaterBuild, GameLibraryOf("14.0.2"));
    versionApk = BuildApk(base / "downloads", "14.0.2");
    folder.Put(std::string("versions/") + kLaterBuild + "/profile.ini",
               "apk_path=" + versionApk.string() + "\nreadonly_files_dir=\nonline_mode=false\napk_build=QXV v14.0.2\n");
    folder.Put("qxv_pc.ini", PathsSection({{"active_version", ""},
                                           {"apk_path", ""},
                                           {"readonly_files_dir", ""},
                                           {"userdata_dir", ""},
                                           {"work_bins_dir", libraries.string()}}));
  });
  const fs::path base = rig.settings.folder.path;
  ASSERT_EQ(rig.m().config.work_bins_dir, libraries.string());
  ASSERT_FALSE(fs::exists(base / "userdata"));
  GiveApk(rig, versionApk, Giving::kTyped);
  rig.boxes.answers = {true};
  rig.Command(Control::kSave);
  EXPECT_TRUE(rig.boxes.answers.empty()) << "no question asked";
  const VersionProfile recorded = ReadVersionProfileFile(LegacyProfilePath(base));
  EXPECT_EQ(recorded.apk_accepted, versionApk.string()) << LegacyProfileText(base);
  EXPECT_EQ(FileValues(rig.FileText()).at("apk_path"), versionApk.string());

  // The window opened again reads the settings as a start does.
  PaintRig again(rig.settings);
  again.model.base_folder = base;
  EXPECT_EQ(again.model.config.apk_path, versionApk.string());
  EXPECT_EQ(again.model.status_message.find("holds other libraries"), std::string::npos)
      << again.model.status_message;

  rig.Command(Control::kSave);
  EXPECT_EQ(FileValues(rig.FileText()).at("apk_path"), versionApk.string());
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("switched away and back, round " + std::to_string(round));
    ChooseVersion(rig, kLaterBuild);
    ASSERT_EQ(rig.m().config.active_version, kLaterBuild);
    ChooseVersion(rig, kDefaultLabel);
    ASSERT_EQ(rig.m().config.active_version, "");
    EXPECT_EQ(rig.m().config.apk_path, versionApk.string());
    EXPECT_EQ(rig.m().config.work_bins_dir, libraries.string());
    EXPECT_EQ(rig.m().status_message, std::string("Switched to ") + kDefaultLabel);
    EXPECT_EQ(FileValues(rig.FileText()).at("apk_path"), versionApk.string());
  }
}

// A private-server build in the Default layout, as an older release left it
// after a switch back and Save: the settings pin the stock data folder
// beside it. That key is what looking finds, no choice: the window gives the
// build no data folder, shows it ready to download, writes the key empty at
// Save, and the build's downloads stay, over a switch away and back too.
TEST(ConfiguratorCommands, AStockDataFolderPinnedByAnEarlierReleaseIsNoChoiceForAPrivateServerBuild) {
  CommandRig rig([&](TempFolder& folder) {
    const fs::path base = folder.path;
    fs::create_directories(base / "com.qo.games.qv_row" / "files" / ".depot");
    PutLibraries(base, game_fixtures::kServerLibrary);
    PutLibraries(base / "versions" / kLaterBuild, GameLibraryOf("14.0.2"));
    folder.Put("versions/" + std::string(kLaterBuild) + "/profile.ini",
               "apk_path=\nreadonly_files_dir=\nonline_mode=false\n");
    folder.Put("userdata/.depot/downloaded_pack.bin", "downloaded");
    folder.Put("qxv_pc.ini", PathsSection({{"active_version", ""},
                                           {"apk_path", ""},
                                           {"readonly_files_dir", (base / "com.qo.games.qv_row/files").string()},
                                           {"userdata_dir", (base / "userdata").string()},
                                           {"work_bins_dir", (base / "work_bins/lib/arm64-v8a").string()}}));
  });
  const fs::path base = rig.settings.folder.path;
  for (int round = 0; round <= 2; ++round) {
    SCOPED_TRACE("switched away and back " + std::to_string(round) + " times");
    if (round > 0) {
      ChooseVersion(rig, kLaterBuild);
      ASSERT_EQ(rig.m().config.active_version, kLaterBuild);
      ChooseVersion(rig, kDefaultLabel);
      ASSERT_EQ(rig.m().config.active_version, "");
    }
    EXPECT_EQ(rig.m().config.readonly_files_dir, "");
    EXPECT_EQ(rig.m().edit_fields[kDataFolderField].text(), "");
    EXPECT_EQ(rig.m().data_status.status_text, "Ready to play (Halcyra \xC2\xB7 downloads assets online)");
    rig.Command(Control::kSave);
    EXPECT_EQ(FileValues(rig.FileText()).at("readonly_files_dir"), "");
    EXPECT_EQ(ReadVersionProfileFile(LegacyProfilePath(base)).readonly_files_dir.value_or(""), "");
    EXPECT_EQ(TempFolder::Read(base / "userdata" / ".depot" / "downloaded_pack.bin"), "downloaded");
  }
}

// A version folder made by hand, without profile.ini, takes nothing of the
// Default layout left (its named APK, its chosen data folder, its online
// mode): what it has not recorded it looks for, and its profile, once
// written, holds nothing of the Default layout's. A private-server build
// gets no data folder at all and plays online.
TEST(ConfiguratorCommands, AVersionWithoutAProfileTakesNothingOfTheLayoutLeft) {
  struct Case {
    const char* name;
    const char* version;
    bool server_build;
  };
  for (const Case& c : {Case{"a stock build", "Hand", false}, Case{"a private-server build", "Halcyra", true}}) {
    SCOPED_TRACE(c.name);
    fs::path defaultApk;
    CommandRig rig([&](TempFolder& folder) {
      const fs::path base = folder.path;
      fs::create_directories(base / "com.qo.games.qv_row" / "files" / ".depot");
      PutLibraries(base);
      PutLibraries(base / "versions" / c.version,
                   c.server_build ? game_fixtures::kServerLibrary : GameLibraryOf("14.0.3"));
      defaultApk = BuildApk(base / "downloads", "14.0.1");
      folder.Put("qxv_pc.ini", "[network]\nonline_mode=true\n" + PathsSection({{"apk_path", defaultApk.string()}}));
    });
    const fs::path base = rig.settings.folder.path;
    const fs::path picked = base / "picked" / "files";
    fs::create_directories(picked / ".depot");
    GiveDataFolder(rig, picked, Giving::kBrowsed);
    ASSERT_EQ(rig.m().config.readonly_files_dir, picked.string());
    ASSERT_EQ(rig.m().config.apk_path, defaultApk.string());
    ASSERT_TRUE(rig.m().config.online_mode);

    ChooseVersion(rig, c.version);
    ASSERT_EQ(rig.m().config.active_version, c.version);
    EXPECT_EQ(rig.m().config.apk_path, "");
    EXPECT_EQ(rig.m().config.readonly_files_dir,
              c.server_build ? std::string() : (base / "com.qo.games.qv_row" / "files").string());
    EXPECT_EQ(rig.m().config.online_mode, c.server_build);
    rig.Command(Control::kSave);
    const VersionProfile profile = Profile(base, c.version);
    EXPECT_EQ(profile.apk_path.value_or("(none)"), "");
    EXPECT_EQ(profile.readonly_files_dir.value_or("(none)"), "");
    EXPECT_EQ(profile.online_mode, c.server_build);
  }
}

// legacy_profile.ini, once the Default layout is left, records an APK and
// its build only when the APK is the layout's own: named by the person,
// found when no version was installed it could have come from, or holding
// the layout's own libraries.
TEST(ConfiguratorCommands, TheDefaultLayoutRecordsAnApkAndItsBuildOnlyWhenTheyAreItsOwn) {
  struct Case {
    const char* name;
    bool version_installed;  // a version of another build is installed when the window opens
    bool own_apk_found;      // "QXV 14.0.1.apk" lies in the base folder
    std::function<void(CommandRig&, const fs::path& ownApk, const fs::path& versionApk)> leave;
    bool own;  // the record holds the APK, or its build when it was found
  };
  const auto typedThen = [](bool save) {
    return [save](CommandRig& rig, const fs::path& ownApk, const fs::path&) {
      GiveApk(rig, ownApk, Giving::kTyped);
      if (save) rig.Command(Control::kSave);
      ChooseVersion(rig, "QXV-v14.0.3");
    };
  };
  const auto extract = [](CommandRig& rig, const fs::path&, const fs::path& versionApk) {
    ASSERT_TRUE(Extract(rig, versionApk, Giving::kBrowsed));
    ASSERT_EQ(rig.m().config.active_version, kLaterBuild);
  };
  const Case cases[] = {
      {"typed and saved, then a switch", true, false, typedThen(true), true},
      {"typed, then a switch without Save", true, false, typedThen(false), true},
      {"found with no version installed, then an Extract", false, true, extract, true},
      // Its libraries are the layout's: that tells it is its own.
      {"found beside an installed version, then an Extract", true, true, extract, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path ownApk;
    fs::path versionApk;
    CommandRig rig([&](TempFolder& folder) {
      const fs::path base = folder.path;
      fs::create_directories(base / "com.qo.games.qv_row" / "files" / ".depot");
      PutLibraries(base);
      ownApk = BuildApk(base / "downloads", "14.0.1");
      versionApk = BuildApk(base / "downloads", "14.0.2");
      if (c.own_apk_found) {
        fs::rename(ownApk, base / "QXV 14.0.1.apk");
        ownApk = base / "QXV 14.0.1.apk";
      }
      if (c.version_installed) {
        PutLibraries(base / "versions" / "QXV-v14.0.3", GameLibraryOf("14.0.3"));
        folder.Put("versions/QXV-v14.0.3/profile.ini", "apk_path=\nreadonly_files_dir=\nonline_mode=false\n");
      }
      folder.Put("qxv_pc.ini", PathsSection({{"apk_path", ""}, {"readonly_files_dir", ""}}));
    });
    const fs::path base = rig.settings.folder.path;
    ASSERT_EQ(rig.m().config.active_version, "");
    c.leave(rig, ownApk, versionApk);
    ASSERT_NE(rig.m().config.active_version, "");
    std::string expected = NothingOfItsOwn(false);
    if (c.own) {
      // A found APK is looked for again; its build stays on record.
      if (!c.own_apk_found) expected.replace(0, 9, "apk_path=" + ownApk.string());
      expected += "apk_build=QXV v14.0.1\n";
    }
    EXPECT_EQ(LegacyProfileText(base), expected);
    ChooseVersion(rig, kDefaultLabel);
    EXPECT_EQ(rig.m().config.apk_path, ownApk.string());
  }
}

// A first Extract from a Default layout without an APK of its own: the
// version's APK, which looking then finds for the Default layout, never
// becomes the Default layout's, nor its build.
TEST(ConfiguratorCommands, TheFirstVersionsApkFoundByTheDefaultLayoutIsNotRecordedAsItsOwn) {
  CommandRig rig([](TempFolder& folder) {
    fs::create_directories(folder.path / "com.qo.games.qv_row" / "files" / ".depot");
    folder.Put("userdata/doc/character.2.dat", "default progress");
    folder.Put("qxv_pc.ini", PathsSection({{"apk_path", ""}, {"readonly_files_dir", ""}}));
  });
  const fs::path base = rig.settings.folder.path;
  ASSERT_EQ(rig.m().config.apk_path, "");
  const fs::path apk = BuildApk(base, "14.0.1");
  ASSERT_TRUE(Extract(rig, apk, Giving::kBrowsed));
  EXPECT_EQ(LegacyProfileText(base), NothingOfItsOwn(false));
  ChooseVersion(rig, kDefaultLabel);
  ASSERT_EQ(rig.m().config.active_version, "");
  EXPECT_EQ(rig.m().config.apk_path, apk.string());
  ChooseVersion(rig, "QXV-v14.0.1");
  ASSERT_EQ(rig.m().config.active_version, "QXV-v14.0.1");
  EXPECT_EQ(LegacyProfileText(base), NothingOfItsOwn(false));
}

// The Default layout brings back the online mode it was left with; a
// legacy_profile.ini without an online_mode line, or none at all, takes
// nothing of the version left: a stock build plays offline, a private-server
// build online.
TEST(ConfiguratorCommands, TheDefaultLayoutTakesBackItsOnlineModeFromItsProfileOnly) {
  struct Case {
    const char* name;
    const char* legacy_profile;  // null: none
    bool start_on_default;       // else on the version
    bool default_online;         // set in the Default layout before it is left
    bool version_online;
    bool expected;               // the Default layout's online mode when chosen again
    bool server_build = false;   // the Default layout's libraries are a private-server build
  };
  const Case cases[] = {
      {"turned on in the Default layout, off in the version", nullptr, true, true, false, true},
      {"off in the Default layout, on in the version", nullptr, true, false, true, false},
      {"a profile without an online_mode line", "apk_path=\n", false, false, true, false},
      {"no legacy_profile.ini", nullptr, false, false, true, false},
      {"no legacy_profile.ini, a private-server build", nullptr, false, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRig rig([&](TempFolder& folder) {
      PutLibraries(folder.path, c.server_build ? game_fixtures::kServerLibrary : GameLibraryOf("14.0.1"));
      PutLibraries(folder.path / "versions" / kLaterBuild, GameLibraryOf("14.0.2"));
      folder.Put(std::string("versions/") + kLaterBuild + "/profile.ini",
                 std::string("apk_path=\nreadonly_files_dir=\nonline_mode=") + (c.version_online ? "true" : "false") +
                     "\n");
      if (c.legacy_profile) folder.Put("legacy_profile.ini", c.legacy_profile);
      // The settings hold the selected layout's mode, as a switch writes them.
      const bool online = !c.start_on_default && c.version_online;
      folder.Put("qxv_pc.ini", std::string("[network]\nonline_mode=") + (online ? "true" : "false") + "\n" +
                                   PathsSection({{"active_version", c.start_on_default ? "" : kLaterBuild}}));
    });
    const fs::path base = rig.settings.folder.path;
    if (c.start_on_default) {
      ASSERT_FALSE(rig.m().config.online_mode);
      if (c.default_online) rig.Command(Control::kOnlineMode);
      ChooseVersion(rig, kLaterBuild);
      EXPECT_EQ(rig.m().config.online_mode, c.version_online);
      EXPECT_EQ(LegacyProfileText(base), NothingOfItsOwn(c.default_online));
    } else {
      ASSERT_EQ(rig.m().config.online_mode, c.version_online);
    }
    ChooseVersion(rig, kDefaultLabel);
    ASSERT_EQ(rig.m().config.active_version, "");
    EXPECT_EQ(rig.m().config.online_mode, c.expected);
    EXPECT_EQ(rig.File().online_mode, c.expected);
  }
}

// A folder or APK the program found is looked for again by each command
// that reads the fields, while the window stays open: files placed since
// count, and the settings keep the keys empty.
TEST(ConfiguratorCommands, WhatWasFoundIsLookedForAgainWhileTheWindowIsOpen) {
  struct Case {
    const char* name;
    bool version;  // a version selected, else the Default layout
    Control command;
    int index;
  };
  const Case cases[] = {
      {"the Default layout, Save", false, Control::kSave, 0},
      {"the Default layout, a tab change", false, Control::kTab, 3},
      {"a version, Save", true, Control::kSave, 0},
      {"a version, Play", true, Control::kPlay, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRig rig([&](TempFolder& folder) {
      folder.Put("zentoro.apk", "");
      PutLibraries(c.version ? folder.path / "versions" / "v1" : folder.path);
      if (c.version) folder.Put("versions/v1/profile.ini", "apk_path=\nreadonly_files_dir=\nonline_mode=false\n");
      folder.Put("qxv_pc.ini", PathsSection({{"active_version", c.version ? "v1" : ""},
                                             {"apk_path", ""},
                                             {"readonly_files_dir", ""}}));
    });
    const fs::path base = rig.settings.folder.path;
    ASSERT_EQ(rig.m().config.apk_path, (base / "zentoro.apk").string());
    ASSERT_EQ(rig.m().config.readonly_files_dir, (base / "com.qo.games.qv_row" / "files").string());
    // Placed while the window is open: an APK of the preferred name, and game data.
    rig.settings.folder.Put("QXV 14.0.1.apk", "");
    const fs::path placed = base / "game_data" / "files";
    fs::create_directories(placed / ".depot");
    rig.Command(c.command, c.index);
    EXPECT_EQ(rig.m().config.apk_path, (base / "QXV 14.0.1.apk").string());
    EXPECT_EQ(rig.m().config.readonly_files_dir, placed.string());
    EXPECT_EQ(rig.s().play_chosen, c.command == Control::kPlay);
    if (c.command != Control::kTab) {
      EXPECT_TRUE(rig.m().data_status.depot_present);
    }
    const std::map<std::string, std::string> saved = FileValues(rig.FileText());
    EXPECT_EQ(saved.at("apk_path"), "");
    EXPECT_EQ(saved.at("readonly_files_dir"), "");
    if (c.version) {
      EXPECT_EQ(Profile(base, "v1").apk_path.value_or("(none)"), "");
      EXPECT_EQ(Profile(base, "v1").readonly_files_dir.value_or("(none)"), "");
    }
  }
}

// What a command found again is what the next command keeps: the APK and
// Data folder fields show it, so reading them again pins nothing found
// before into the settings.
TEST(ConfiguratorCommands, WhatACommandFoundAgainIsKeptByTheNextOne) {
  CommandRig rig([](TempFolder& folder) {
    folder.Put("zentoro.apk", "");
    folder.Put("qxv_pc.ini", PathsSection({{"apk_path", ""}, {"readonly_files_dir", ""}}));
  });
  const fs::path base = rig.settings.folder.path;
  rig.settings.folder.Put("QXV 14.0.1.apk", "");
  const fs::path placed = base / "game_data" / "files";
  fs::create_directories(placed / ".depot");
  rig.Command(Control::kSave);
  ASSERT_EQ(rig.m().config.readonly_files_dir, placed.string());
  EXPECT_EQ(rig.m().edit_fields[kApkPathField].text(), (base / "QXV 14.0.1.apk").string());
  EXPECT_EQ(rig.m().edit_fields[kDataFolderField].text(), placed.string());
  rig.Command(Control::kTab, 3);
  rig.Command(Control::kSave);
  EXPECT_EQ(rig.m().config.apk_path, (base / "QXV 14.0.1.apk").string());
  EXPECT_EQ(rig.m().config.readonly_files_dir, placed.string());
  const std::map<std::string, std::string> saved = FileValues(rig.FileText());
  EXPECT_EQ(saved.at("apk_path"), "");
  EXPECT_EQ(saved.at("readonly_files_dir"), "");
}

// An APK that a profile names is the chosen layout's own, given, even where
// the layout left had found the same file: a switch writes it into the
// settings and the profiles as named.
TEST(ConfiguratorCommands, AnApkAProfileNamesIsNotTakenForFoundAfterASwitch) {
  struct Case {
    const char* name;
    bool to_version;  // from the Default layout to the version, else back
  };
  for (const Case& c : {Case{"to a version", true}, Case{"to the Default layout", false}}) {
    SCOPED_TRACE(c.name);
    fs::path apk;
    CommandRig rig([&](TempFolder& folder) {
      apk = BuildApk(folder.path, "14.0.1");
      PutLibraries(folder.path);
      PutLibraries(folder.path / "versions" / "v1");
      // The one layout names the APK the other finds.
      const std::string named = "apk_path=" + apk.string() + "\nreadonly_files_dir=\nonline_mode=false\n";
      const std::string left = "apk_path=\nreadonly_files_dir=\nonline_mode=false\n";
      folder.Put("versions/v1/profile.ini", c.to_version ? named : left);
      if (!c.to_version) folder.Put("legacy_profile.ini", named + "apk_build=QXV v14.0.1\n");
      folder.Put("qxv_pc.ini", PathsSection({{"active_version", c.to_version ? "" : "v1"}, {"apk_path", ""}}));
    });
    const fs::path base = rig.settings.folder.path;
    ASSERT_EQ(rig.m().config.apk_path, apk.string());
    ASSERT_TRUE(IsFoundFolder(rig.m().config, &PcConfig::apk_path));
    ChooseVersion(rig, c.to_version ? "v1" : kDefaultLabel);
    ASSERT_EQ(rig.m().config.active_version, c.to_version ? "v1" : "");
    EXPECT_EQ(rig.m().config.apk_path, apk.string());
    EXPECT_EQ(rig.File().apk_path, apk.string());
    // Left again, the layout's own record keeps naming it.
    ChooseVersion(rig, c.to_version ? kDefaultLabel : "v1");
    if (c.to_version) {
      EXPECT_EQ(ProfileApk(base, "v1"), apk.string());
    } else {
      EXPECT_EQ(ReadVersionProfileFile(LegacyProfilePath(base)).apk_path.value_or("(none)"), apk.string());
    }
  }
}

// "Update now" restarts into the new program: an APK of another build
// browsed for the selected version gets the question Save asks, and the
// answer is what the settings and the profile keep across the restart.
TEST(ConfiguratorCommands, UpdateNowAsksAboutAnApkOfAnotherBuildAsSaveDoes) {
  struct Case {
    const char* name;
    std::deque<bool> answers;  // none: the question is closed
    bool taken;
  };
  const Case cases[] = {
      {"No", {false}, false},
      {"question closed", {}, false},
      {"Yes", {true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRig rig;
    const fs::path base = rig.settings.folder.path;
    fs::create_directories(fs::path(rig.m().config.readonly_files_dir) / ".depot");
    const fs::path first = BuildApk(base, "14.0.1");
    const fs::path second = BuildApk(base, "14.0.2");
    ASSERT_TRUE(Extract(rig, first, Giving::kBrowsed));
    GiveApk(rig, second, Giving::kBrowsed);
    const size_t boxesBefore = rig.boxes.shown.size();
    rig.boxes.answers = c.answers;
    rig.m().release.ok = true;
    rig.m().release.update_available = true;
    rig.m().release.latest_version = "1.4.0";
    // The popup saves this way before its download, and restarts once it is done.
    rig.s().show_update_popup = [](ConfiguratorState& s, bool) {
      return s.model.SaveBeforeRestart() ? kResultRestart : kResultLater;
    };
    rig.Command(Control::kSidebarUpdate);
    EXPECT_TRUE(rig.s().quit) << "the restart goes ahead";
    ASSERT_EQ(rig.boxes.shown.size(), boxesBefore + 1);
    EXPECT_EQ(rig.boxes.shown[boxesBefore].title, "APK of another build");
    EXPECT_TRUE(rig.boxes.shown[boxesBefore].question);
    const fs::path kept = c.taken ? second : first;
    EXPECT_EQ(ProfileApk(base, "QXV-v14.0.1"), kept.string());
    EXPECT_EQ(rig.File().apk_path, kept.string());
    EXPECT_EQ(rig.m().config.apk_path, kept.string());
    EXPECT_EQ(rig.m().edit_fields[kApkPathField].text(), kept.string());
  }
}

// A private-server version downloads its assets: looking gives it no data
// folder, at its install, a Save, a tab change or a switch, while the stock
// one lies where the Default layout finds it; a folder the person picks for
// it stays.
TEST(ConfiguratorCommands, APrivateServerVersionIsGivenNoDataFolderByLooking) {
  struct Case {
    const char* name;
    bool extracted;  // else laid out by hand, without a profile
  };
  for (const Case& c : {Case{"installed by Extract", true}, Case{"laid out by hand", false}}) {
    SCOPED_TRACE(c.name);
    CommandRig rig([&](TempFolder& folder) {
      fs::create_directories(folder.path / "com.qo.games.qv_row" / "files" / ".depot");
      PutLibraries(folder.path);
      if (!c.extracted) PutLibraries(folder.path / "versions" / "Halcyra", game_fixtures::kServerLibrary);
      folder.Put("qxv_pc.ini", PathsSection({{"apk_path", ""}, {"readonly_files_dir", ""}}));
    });
    const fs::path base = rig.settings.folder.path;
    const std::string stock = (base / "com.qo.games.qv_row" / "files").string();
    ASSERT_EQ(rig.m().config.readonly_files_dir, stock);
    if (c.extracted) {
      game_fixtures::ApkRecipe recipe;
      recipe.game_library = game_fixtures::kServerLibrary;
      ASSERT_TRUE(Extract(rig, game_fixtures::WriteApk(base / "downloads" / "private.apk", recipe), Giving::kBrowsed));
    } else {
      ChooseVersion(rig, "Halcyra");
    }
    ASSERT_EQ(rig.m().config.active_version, "Halcyra");
    const auto expectNoDataFolder = [&](const char* after) {
      SCOPED_TRACE(after);
      EXPECT_EQ(rig.m().config.readonly_files_dir, "");
      EXPECT_FALSE(rig.m().data_status.depot_present);
    };
    expectNoDataFolder(c.extracted ? "Extract" : "the switch");
    rig.Command(Control::kSave);
    expectNoDataFolder("Save");
    rig.Command(Control::kTab, 0);
    expectNoDataFolder("a tab change");
    ChooseVersion(rig, kDefaultLabel);
    ASSERT_EQ(rig.m().config.readonly_files_dir, stock);
    ChooseVersion(rig, "Halcyra");
    expectNoDataFolder("switched away and back");
    EXPECT_EQ(rig.m().edit_fields[kDataFolderField].text(), "");

    const fs::path picked = base / "picked" / "files";
    fs::create_directories(picked / ".depot");
    GiveDataFolder(rig, picked, Giving::kBrowsed);
    rig.Command(Control::kSave);
    ChooseVersion(rig, kDefaultLabel);
    ChooseVersion(rig, "Halcyra");
    EXPECT_EQ(rig.m().config.readonly_files_dir, picked.string());
    EXPECT_EQ(rig.m().edit_fields[kDataFolderField].text(), picked.string());
    EXPECT_EQ(Profile(base, "Halcyra").readonly_files_dir.value_or("(none)"), picked.string());
    EXPECT_EQ(rig.File().readonly_files_dir, picked.string());
  }
}

// A user or library folder the settings name that is not there, nor the
// folder it would be made in (a place moved away), is told with its key;
// emptying the Data folder field and Save makes the program look for the
// layout's folders again.
TEST(ConfiguratorCommands, AUserOrLibraryFolderMovedAwayIsToldAndLookedForOnceTheDataFieldIsEmptied) {
  struct Case {
    const char* name;
    const char* key;
    std::string PcConfig::*member;
    const char* folder;  // below the base folder
    const char* told;    // the start of the sentence; empty: nothing told
    const char* found;   // below the base folder: what the key holds after the field is emptied and saved
  };
  const Case cases[] = {
      {"a user folder moved away", "userdata_dir", &PcConfig::userdata_dir, "gone/place/userdata",
       "The user folder userdata_dir=", "userdata"},
      {"a library folder moved away", "work_bins_dir", &PcConfig::work_bins_dir, "gone/place/lib",
       "The library folder work_bins_dir=", "work_bins/lib/arm64-v8a"},
      {"a user folder not made yet where its parent is", "userdata_dir", &PcConfig::userdata_dir, "mine/userdata",
       "", "mine/userdata"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRig rig([&](TempFolder& folder) {
      fs::create_directories(folder.path / "mine");
      fs::create_directories(folder.path / "com.qo.games.qv_row" / "files" / ".depot");
      folder.Put("qxv_pc.ini", PathsSection({{c.key, (folder.path / c.folder).string()}}));
    });
    const fs::path base = rig.settings.folder.path;
    const std::string named = (base / c.folder).string();
    ASSERT_EQ(rig.m().config.*c.member, named);
    const std::string sentence =
        std::string(c.told) + named +
        " is not there (moved or renamed?): put it back, or empty the Data folder field in Files & saves and press "
        "Save so the program looks for the folders of this layout again.";
    const std::string& status = rig.m().data_status.status_text;
    if (*c.told) {
      EXPECT_NE(status.find(sentence), std::string::npos) << status;
    } else {
      EXPECT_EQ(status.find("is not there"), std::string::npos) << status;
    }
    rig.Command(Control::kTab, 3);
    rig.s().FocusField(kDataFolderField);
    rig.m().edit_fields[kDataFolderField].SelectAll();
    ASSERT_TRUE(rig.s().FieldKey(SDLK_DELETE, 0));
    rig.Command(Control::kSave);
    EXPECT_EQ(rig.m().config.*c.member, (base / c.found).string());
    EXPECT_EQ(FileValues(rig.FileText()).at(c.key), *c.told ? "" : named);
    EXPECT_EQ(rig.m().data_status.status_text.find("is not there"), std::string::npos)
        << rig.m().data_status.status_text;
  }
}

// An installation an earlier release made, its folders pinned in the
// settings, moved with mv: Import, Export and Open save folder make nothing
// at the old place and name the key and the remedy; the remedy the status
// line names brings the window back to the moved installation's own folders
// and saves, where an import then lands.
TEST(ConfiguratorCommands, AMovedInstallationsCommandsNeverRemakeTheOldPlace) {
  TempFolder away;
  fs::path old;
  CommandRig rig([&](TempFolder& folder) {
    const fs::path base = folder.path;
    // The installation lay there under the same name.
    old = away.path / base.filename();
    fs::create_directories(base / "com.qo.games.qv_row" / "files" / ".depot");
    PutLibraries(base);
    fs::rename(BuildApk(base, "14.0.1"), base / "QXV 14.0.1.apk");
    folder.Put("userdata/doc/character.2.dat", "moved progress");
    folder.Put("qxv_pc.ini", PathsSection({{"active_version", ""},
                                           {"apk_path", (old / "QXV 14.0.1.apk").string()},
                                           {"readonly_files_dir", (old / "com.qo.games.qv_row/files").string()},
                                           {"userdata_dir", (old / "userdata").string()},
                                           {"work_bins_dir", (old / "work_bins/lib/arm64-v8a").string()}}));
  });
  const fs::path base = rig.settings.folder.path;
  const std::string userGone = "The user folder userdata_dir=" + (old / "userdata").string() +
                               " is not there (moved or renamed?): put it back, or empty the Data folder field in "
                               "Files & saves and press Save so the program looks for the folders of this layout "
                               "again. This installation holds " +
                               (base / "userdata").string() + " where that folder lay, which looking again takes.";
  EXPECT_NE(rig.m().data_status.status_text.find(userGone), std::string::npos) << rig.m().data_status.status_text;
  EXPECT_NE(rig.m().data_status.status_text.find("The library folder work_bins_dir="), std::string::npos);
  EXPECT_FALSE(rig.m().ReadyToPlay());

  TempFolder outside;
  struct Step {
    const char* name;
    Control command;
    const char* title;
    const char* refused;
  };
  const Step steps[] = {
      {"Import", Control::kImportSave, "Import failed", "Nothing was imported."},
      {"Export", Control::kExportSave, "Export failed", "Nothing was exported."},
      {"Open save folder", Control::kOpenSaveFolder, "Save folder not there", "The save folder was not opened."},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    rig.boxes.shown.clear();
    rig.dialogs.open_answer = {outside.Put("character.2.dat", "phone progress").string()};
    rig.dialogs.save_answers = {{(outside.path / "backup.zip").string(), 0}};
    rig.Command(step.command);
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].title, step.title);
    EXPECT_EQ(rig.boxes.shown[0].text, std::string(step.refused) + " " + userGone);
    EXPECT_EQ(rig.m().status_message, step.title);
    EXPECT_FALSE(fs::exists(old)) << "the old place was made anew";
    EXPECT_FALSE(fs::exists(outside.path / "backup.zip"));
  }
  EXPECT_TRUE(rig.opener.opened.empty());

  // The remedy as the status line gives it.
  rig.Command(Control::kTab, 3);
  rig.s().FocusField(kDataFolderField);
  rig.m().edit_fields[kDataFolderField].SelectAll();
  ASSERT_TRUE(rig.s().FieldKey(SDLK_DELETE, 0));
  rig.Command(Control::kSave);
  EXPECT_EQ(rig.m().config.userdata_dir, (base / "userdata").string());
  EXPECT_EQ(rig.m().config.work_bins_dir, (base / "work_bins/lib/arm64-v8a").string());
  EXPECT_EQ(rig.m().config.readonly_files_dir, (base / "com.qo.games.qv_row/files").string());
  EXPECT_EQ(rig.m().data_status.status_text.find("is not there (moved"), std::string::npos)
      << rig.m().data_status.status_text;
  EXPECT_TRUE(rig.m().ReadyToPlay()) << rig.m().data_status.status_text;
  EXPECT_EQ(rig.m().data_status.save_count, 1u);
  const std::map<std::string, std::string> saved = FileValues(rig.FileText());
  for (const char* key : {"readonly_files_dir", "userdata_dir", "work_bins_dir"}) EXPECT_EQ(saved.at(key), "") << key;

  rig.boxes.shown.clear();
  rig.dialogs.open_answer = {outside.Put("character.2.dat", "phone progress").string()};
  rig.Command(Control::kImportSave);
  ASSERT_EQ(rig.boxes.shown.size(), 1u);
  EXPECT_EQ(rig.boxes.shown[0].title, "Import complete") << rig.boxes.shown[0].text;
  EXPECT_EQ(TempFolder::Read(base / "userdata" / "doc" / "character.2.dat"), "phone progress");
  EXPECT_FALSE(fs::exists(old));
}

// An installation with the Default layout's user folder pinned by hand
// inside it (`saves`), moved away from `old`, the same name in `away`.
std::function<void(TempFolder&)> MovedWithItsSavesPinned(const TempFolder& away, fs::path& old) {
  return [&away, &old](TempFolder& folder) {
    old = away.path / folder.path.filename();
    fs::create_directories(folder.path / "com.qo.games.qv_row" / "files" / ".depot");
    PutLibraries(folder.path);
    folder.Put("saves/doc/character.2.dat", "moved progress");
    folder.Put("qxv_pc.ini", PathsSection({{"active_version", ""}, {"userdata_dir", (old / "saves").string()}}));
  };
}

// The Default layout's user folder pinned by hand inside the installation,
// the installation moved: the status line and the commands name the folder
// that stands where the pinned one lay and how to choose it, and that the
// remedy would take a new one instead. It is named, never used on its own.
TEST(ConfiguratorCommands, AMovedInstallationsOwnUserFolderIsNamedWithHowToChooseIt) {
  TempFolder away;
  fs::path old;
  CommandRig rig(MovedWithItsSavesPinned(away, old));
  const fs::path base = rig.settings.folder.path;
  const std::string named = "The user folder userdata_dir=" + (old / "saves").string() +
                            " is not there (moved or renamed?): put it back, or empty the Data folder field in Files "
                            "& saves and press Save so the program looks for the folders of this layout again. This "
                            "installation holds " +
                            (base / "saves").string() +
                            " where that folder lay: if it is that folder, moved along, close the program, set "
                            "userdata_dir=" +
                            (base / "saves").string() +
                            " in the [paths] section of the settings file and start it again; looking again takes " +
                            (base / "userdata").string() + " instead, a new, empty folder.";
  EXPECT_EQ(rig.m().data_status.status_text, named);
  EXPECT_FALSE(rig.m().ReadyToPlay());
  TempFolder outside;
  rig.dialogs.open_answer = {outside.Put("character.2.dat", "phone progress").string()};
  rig.Command(Control::kImportSave);
  ASSERT_EQ(rig.boxes.shown.size(), 1u);
  EXPECT_EQ(rig.boxes.shown[0].text, "Nothing was imported. " + named);
  EXPECT_EQ(rig.m().config.userdata_dir, (old / "saves").string());
  EXPECT_EQ(TempFolder::Read(base / "saves" / "doc" / "character.2.dat"), "moved progress");
  EXPECT_FALSE(fs::exists(old));
}

// A status too long for its lines on "Files & saves": the line shows first
// the folder and key to set, and a click on it shows the whole text.
TEST(ConfiguratorCommands, TheStatusLineShowsTheFolderToSetAndTheWholeTextOnAClick) {
  TempFolder away;
  fs::path old;
  CommandRig rig(MovedWithItsSavesPinned(away, old));
  const fs::path base = rig.settings.folder.path;
  rig.Command(Control::kTab, 3);
  const std::string toSet = "userdata_dir=" + (base / "saves").string();
  const DrawnText* line = nullptr;
  for (const DrawnText& t : rig.v().drawn_texts) {
    if (t.x == 278 && t.y == 245) line = &t;
  }
  ASSERT_NE(line, nullptr);
  // What the line's box shows of the text handed to it.
  cairo_t* cr = cairo_create(rig.paint.surface.get());
  const std::string shown = FitWrappedText(cr, rig.v().Px(line->width), rig.v().Px(line->height), line->text,
                                           kSmallFont, rig.v().Px(kSmallFont.size));
  cairo_destroy(cr);
  EXPECT_NE(shown.find(toSet), std::string::npos) << shown;

  const HitRegion region = rig.v().FindHitRegion(Control::kFilesStatus, 0);
  ASSERT_EQ(region.kind, Control::kFilesStatus);
  rig.Command(Control::kFilesStatus);
  ASSERT_EQ(rig.boxes.shown.size(), 1u);
  EXPECT_EQ(rig.boxes.shown[0].text, rig.m().data_status.status_text);
  EXPECT_NE(rig.boxes.shown[0].text.find(toSet), std::string::npos);
}

// A data folder typed or picked for a private-server build that is the
// stock one looking finds: Save (or the pick) does not keep it, and a box
// says so, naming the folder and why; what the build downloaded stays.
TEST(ConfiguratorCommands, ADataFolderTheSettingsDoNotKeepIsToldWhenChosen) {
  for (const Giving how : {Giving::kTyped, Giving::kBrowsed}) {
    SCOPED_TRACE(how == Giving::kTyped ? "typed, then Save" : "picked");
    CommandRig rig([&](TempFolder& folder) {
      fs::create_directories(folder.path / "com.qo.games.qv_row" / "files" / ".depot");
      PutLibraries(folder.path, game_fixtures::kServerLibrary);
      folder.Put("userdata/.depot/downloaded_pack.bin", "downloaded");
      folder.Put("qxv_pc.ini", PathsSection({{"active_version", ""}, {"readonly_files_dir", ""}}));
    });
    const fs::path base = rig.settings.folder.path;
    const fs::path stock = base / "com.qo.games.qv_row" / "files";
    ASSERT_EQ(rig.m().config.readonly_files_dir, "");
    GiveDataFolder(rig, stock, how);
    if (how == Giving::kTyped) rig.Command(Control::kSave);
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].title, "Data folder not kept");
    EXPECT_EQ(rig.boxes.shown[0].text,
              "The Data folder " + stock.string() +
                  " is not kept: it is the stock game data folder that looking finds, and this private-server build "
                  "downloads its own assets: its .depot would replace what the build downloaded into " +
                  (base / "userdata" / ".depot").string() + ". The build plays online without a Data folder.");
    EXPECT_EQ(rig.m().edit_fields[kDataFolderField].text(), "");
    EXPECT_EQ(FileValues(rig.FileText()).at("readonly_files_dir"), "");
    EXPECT_EQ(TempFolder::Read(base / "userdata" / ".depot" / "downloaded_pack.bin"), "downloaded");
    // Told once: the next Save has nothing left out.
    rig.Command(Control::kSave);
    EXPECT_EQ(rig.boxes.shown.size(), 1u);
  }
}

// A user folder written by hand into the settings while a version is
// active: the window tells it with the folder the version plays on, Save
// keeps the key as written, and the Default layout, once chosen, takes it.
TEST(ConfiguratorCommands, AFolderKeyTheVersionDoesNotUseIsToldAndKeptBySave) {
  CommandRig rig([&](TempFolder& folder) {
    fs::create_directories(folder.path / "com.qo.games.qv_row" / "files" / ".depot");
    PutLibraries(folder.path);
    PutLibraries(folder.path / "versions" / kLaterBuild, GameLibraryOf("14.0.2"));
    folder.Put("qxv_pc.ini", PathsSection({{"active_version", kLaterBuild}, {"userdata_dir", "mysaves"}}));
  });
  const fs::path base = rig.settings.folder.path;
  const fs::path own = base / "versions" / kLaterBuild / "userdata";
  EXPECT_EQ(rig.m().config.userdata_dir, own.string());
  const std::string told = std::string("userdata_dir=mysaves in the settings file is not used: version ") +
                           kLaterBuild + " plays on its own folder " + own.string() +
                           ". The key stays in the file for the Default (legacy) layout.";
  EXPECT_NE(rig.m().data_status.status_text.find(told), std::string::npos) << rig.m().data_status.status_text;
  EXPECT_EQ(rig.m().status_message, "A folder key is not used");
  rig.Command(Control::kSave);
  EXPECT_EQ(FileValues(rig.FileText()).at("userdata_dir"), "mysaves");
  ChooseVersion(rig, kDefaultLabel);
  EXPECT_EQ(rig.m().config.userdata_dir, "mysaves");
  EXPECT_EQ(FileValues(rig.FileText()).at("userdata_dir"), "mysaves");
  EXPECT_EQ(rig.m().data_status.status_text.find("is not used"), std::string::npos);
}

// A file that begins with the byte-order mark keeps its first key and the mark.
TEST(ConfiguratorCommands, AFileStartingWithAByteOrderMarkKeepsItsFirstKey) {
  CommandRig rig(HandWrittenFile{"\xEF\xBB\xBF" "fps_cap=75\n[display]\nvsync=no\n"});
  EXPECT_EQ(rig.m().FrameRateCapLabels()[rig.m().fps_cap_index], "75 (settings file)");
  rig.Command(Control::kSave);
  const std::string text = rig.FileText();
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF[display]\n", 0), 0u) << text;
  EXPECT_EQ(FileValues(text).at("fps_cap"), "75");
  EXPECT_EQ(FileValues(text).at("vsync"), "no");
}

// A save import whose journal is damaged: Play keeps the window open and
// tells what is where, as the game would only on its error output.
TEST(ConfiguratorCommands, PlayWithASaveImportHalfDoneTellsWhatIsWhere) {
  CommandRig rig;
  rig.InstallGame(true);
  fs::path userdata = rig.m().config.userdata_dir;
  rig.settings.folder.Put(fs::relative(userdata / "doc" / "a.dat", rig.settings.folder.path).string(), "new a");
  std::vector<uintmax_t> ends;
  {
    SaveJournal journal(userdata / "doc");
    std::error_code ec;
    ASSERT_TRUE(journal.Create(ec)) << ec.message();
    for (const JournalRecord& r : {JournalRecord{JournalStep::kFileAdded, "a.dat", {}},
                                   JournalRecord{JournalStep::kTemporary, "a.dat", ".a.dat.part1_0"}}) {
      ASSERT_TRUE(journal.Add(r, ec)) << ec.message();
      ends.push_back(fs::file_size(journal.file()));
    }
  }
  fs::path journalFile = userdata / ".doc_import";
  std::string journal = TempFolder::Read(journalFile);
  journal[ends[0] / 2] ^= 0x01;
  std::ofstream(journalFile, std::ios::binary | std::ios::trunc) << journal;

  rig.Command(Control::kPlay);
  EXPECT_FALSE(rig.s().play_chosen);
  EXPECT_EQ(rig.m().status_message, "Save import half done");
  ASSERT_EQ(rig.boxes.shown.size(), 1u);
  EXPECT_EQ(rig.boxes.shown[0].title, "Game not started");
  EXPECT_EQ(rig.boxes.shown[0].icon, BoxIcon::kError);
  const std::string& text = rig.boxes.shown[0].text;
  EXPECT_EQ(text.rfind("The journal of an earlier save import, " + journalFile.string() + ", is damaged", 0), 0u)
      << text;
  EXPECT_NE(text.find("then delete " + journalFile.string() + "."), std::string::npos) << text;
  EXPECT_EQ(TempFolder::Read(userdata / "doc" / "a.dat"), "new a");

  // Once the user has dealt with it, Play starts the game.
  fs::remove(journalFile);
  rig.Command(Control::kPlay);
  EXPECT_TRUE(rig.s().play_chosen);
}

// Another process runs a game on these saves: Play and Delete are refused
// with the reason and the window stays; once that game has ended, Play
// starts.
TEST(ConfiguratorCommands, PlayAndDeleteBesideARunningGameAreRefusedWithTheReason) {
  for (const char* version : {"v1", ""}) {
    SCOPED_TRACE(*version ? version : "legacy");
    CommandRig rig;
    fs::path base = rig.settings.folder.path;
    if (*version) {
      rig.m().config.active_version = version;
      rig.m().config.userdata_dir = (base / "versions" / version / "userdata").string();
      rig.m().config.work_bins_dir = (base / "versions" / version / "work_bins" / "lib" / "arm64-v8a").string();
    }
    rig.InstallGame(true);
    fs::path userdata = rig.m().config.userdata_dir;
    rig.settings.folder.Put(fs::relative(userdata / "doc" / "character.2.dat", base).string(), "progress");
    GameHoldingSaves game(userdata);
    ASSERT_TRUE(game.held());
    const std::string running = "A game is running on the saves in " + (userdata / "doc").string() + " (process " +
                                std::to_string(game.pid()) + ")";

    rig.Command(Control::kPlay);
    EXPECT_FALSE(rig.s().play_chosen);
    EXPECT_FALSE(rig.s().quit);
    EXPECT_EQ(rig.m().status_message, "Game already running");
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].title, "Game not started");
    EXPECT_EQ(rig.boxes.shown[0].icon, BoxIcon::kError);
    EXPECT_EQ(rig.boxes.shown[0].text,
              running + "; a second game on them would overwrite its progress, so this one does not start. Close "
                        "that game first.");

    rig.boxes.answers = {true};
    rig.Command(Control::kDeleteVersion);
    ASSERT_EQ(rig.boxes.shown.size(), 3u);
    EXPECT_EQ(rig.boxes.shown[2].title, "Delete failed");
    EXPECT_EQ(rig.boxes.shown[2].icon, BoxIcon::kError);
    EXPECT_EQ(rig.boxes.shown[2].text, running + (*version ? "; the version is not deleted."
                                                           : "; userdata and work_bins are not deleted.") +
                                           " Close the game, then try again.");
    EXPECT_EQ(rig.m().status_message, "Delete failed");
    EXPECT_FALSE(rig.s().quit);
    EXPECT_EQ(TempFolder::Read(userdata / "doc" / "character.2.dat"), "progress");
    EXPECT_TRUE(fs::exists(fs::path(rig.m().config.work_bins_dir) / "libZentoro.so"));
    EXPECT_EQ(rig.m().config.active_version, version);
    EXPECT_EQ(rig.m().config.userdata_dir, userdata.string());

    game.Kill();
    rig.Command(Control::kPlay);
    EXPECT_TRUE(rig.s().play_chosen);
    EXPECT_EQ(rig.boxes.shown.size(), 3u);
  }
}

// An import cut short whose added save was written since: Play undoes the
// rest, says the save was left as it is, and starts the game.
TEST(ConfiguratorCommands, PlayAfterAnUndoThatLeftASaveAloneSaysWhich) {
  CommandRig rig;
  rig.InstallGame(true);
  fs::path userdata = rig.m().config.userdata_dir;
  fs::path save = userdata / "doc" / "a.dat";
  rig.settings.folder.Put(fs::relative(save, rig.settings.folder.path).string(), "new a");
  {
    SaveJournal journal(userdata / "doc");
    SaveFingerprint written;
    ASSERT_TRUE(FingerprintOf(save, written));
    std::error_code ec;
    ASSERT_TRUE(journal.Create(ec)) << ec.message();
    for (const JournalRecord& r : {JournalRecord{JournalStep::kFileAdded, "a.dat", {}},
                                   JournalRecord{JournalStep::kTemporary, "a.dat", ".a.dat.part1_0"},
                                   JournalRecord{JournalStep::kFileWritten, "a.dat", written.Text()}}) {
      ASSERT_TRUE(journal.Add(r, ec)) << ec.message();
    }
  }
  // Written since through a way to the folder that met no journal.
  std::ofstream(save, std::ios::binary | std::ios::trunc) << "newer a";

  rig.Command(Control::kPlay);
  EXPECT_TRUE(rig.s().play_chosen);
  ASSERT_EQ(rig.boxes.shown.size(), 1u);
  EXPECT_EQ(rig.boxes.shown[0].title, "Save import undone");
  EXPECT_EQ(rig.boxes.shown[0].icon, BoxIcon::kWarning);
  EXPECT_EQ(rig.boxes.shown[0].text,
            "An earlier save import into " + (userdata / "doc").string() +
                " was cut short and has been undone, except for saves written since then, which were left as they "
                "are: a.dat.");
  EXPECT_EQ(TempFolder::Read(save), "newer a");
  EXPECT_FALSE(fs::exists(userdata / ".doc_import"));
}

TEST(ConfiguratorCommands, AFailedSaveIsToldAndPlayStillStarts) {
  CommandRig rig;
  rig.InstallGame(true);
  // A file where the settings file's folder must go: every write fails.
  rig.settings.folder.Put("blocked", "a file");
  rig.m().settings_path = rig.settings.folder.path / "blocked" / "qxv_pc.ini";
  rig.Command(Control::kSave);
  EXPECT_EQ(rig.m().status_message, "Save failed");
  ASSERT_EQ(rig.boxes.shown.size(), 1u);
  EXPECT_EQ(rig.boxes.shown[0].title, "Settings not saved");
  EXPECT_EQ(rig.boxes.shown[0].icon, BoxIcon::kError);
  EXPECT_NE(rig.boxes.shown[0].text.find(rig.m().settings_path.string()), std::string::npos);

  rig.Command(Control::kPlay);
  ASSERT_EQ(rig.boxes.shown.size(), 2u);
  EXPECT_EQ(rig.boxes.shown[1].title, "Settings not saved");
  EXPECT_TRUE(rig.s().play_chosen);
}

TEST(ConfiguratorCommands, AFailedSaveAfterADeletionIsTold) {
  CommandRig rig;
  rig.settings.folder.Put("versions/v1/userdata/doc/character.2.dat", "save");
  rig.settings.folder.Put("versions/v2/userdata/doc/character.2.dat", "other");
  rig.m().config.active_version = "v1";
  rig.settings.folder.Put("blocked", "a file");
  rig.m().settings_path = rig.settings.folder.path / "blocked" / "qxv_pc.ini";
  rig.boxes.answers = {true};
  rig.Command(Control::kDeleteVersion);
  ASSERT_EQ(rig.boxes.shown.size(), 3u);
  EXPECT_EQ(rig.boxes.shown[1].title, "Settings not saved");
  EXPECT_EQ(rig.boxes.shown[1].icon, BoxIcon::kError);
  EXPECT_EQ(rig.boxes.shown[2].title, "Version deleted");
  EXPECT_EQ(rig.m().config.active_version, "v2");
}

TEST(ConfiguratorCommands, AProfileThatCannotBeWrittenIsTold) {
  const Control kinds[] = {Control::kSave, Control::kPlay, Control::kBrowseDataFolder, Control::kVersion};
  for (Control kind : kinds) {
    PcConfig config;
    config.active_version = "v1";
    CommandRig rig(config);
    fs::path base = rig.settings.folder.path;
    // A folder where the profile must go.
    fs::create_directories(base / "versions/v1/profile.ini");
    fs::create_directories(base / "versions/v2");
    TempFolder data;
    fs::create_directories(data.path / "files" / ".depot");
    rig.dialogs.folder_answer = data.path.string();
    rig.s().answer_dropdown = [](DropdownList& list) { list.ButtonUp(list.geometry().list.x + 5, list.RowTop(1) + 5); };
    rig.Command(kind);
    ASSERT_EQ(rig.boxes.shown.size(), 1u) << kind;
    const FakeBoxes::Shown& box = rig.boxes.shown[0];
    EXPECT_EQ(box.title, "Version profile not saved") << kind;
    EXPECT_EQ(box.icon, BoxIcon::kError) << kind;
    EXPECT_NE(box.text.find("version \"v1\""), std::string::npos) << box.text;
    EXPECT_NE(box.text.find((base / "versions/v1/profile.ini").string() + ": Is a directory"), std::string::npos)
        << box.text;
    if (kind == Control::kSave) {
      EXPECT_EQ(rig.m().status_message, "Save failed");
    }
  }

  // A hand-named version keeps its profile in its own folder.
  PcConfig config;
  config.active_version = "My Build";
  CommandRig rig(config);
  fs::path base = rig.settings.folder.path;
  fs::create_directories(base / "versions/My Build");
  fs::create_directories(base / "versions/My-Build");
  rig.m().edit_fields[kApkPathField].SetText("/games/mine.apk");
  rig.Command(Control::kSave);
  EXPECT_TRUE(rig.boxes.shown.empty());
  EXPECT_EQ(TempFolder::Read(base / "versions/My Build/profile.ini"),
            "apk_path=/games/mine.apk\nreadonly_files_dir=" + rig.m().config.readonly_files_dir +
                "\nonline_mode=false\n");
  EXPECT_FALSE(fs::exists(base / "versions/My-Build/profile.ini"));
}

// The Extract box tells what it did not unpack, and why, in the line after
// the libraries' where the unpacked resources are told; nothing of the inner
// resource archive is left in the version's folder.
TEST(ConfiguratorCommands, ExtractSaysWhyTheResourcesWereNotUnpacked) {
  ZipBuilder counted;
  counted.AddDeflated("asset_list_base.txt", std::string("asset list\n"));
  counted.AddDeflated("build.txt", std::string("14.0.1"));
  counted.total_entries = 1;
  // The build's note changed once zipped, after the asset list.
  ZipBuilder changed;
  changed.AddStored("asset_list_base.txt", std::string("asset list\n"));
  changed.AddStored("build.txt", std::string("14.0.1")).data[0] ^= 1;
  ZipBuilder resized;
  resized.AddStored("asset_list_base.txt", std::string("asset list\n"));
  ++resized.AddDeflated("build.txt", std::string("14.0.1")).uncompressed_size;
  struct Case {
    const char* label;
    ZipBuilder& inner;
    std::string why;
  };
  const Case cases[] = {
      {"its count below its entries", counted,
       "Inner resource ZIP Central Directory damaged: res/xR.zip counts 1 entry, but lists more."},
      {"an entry changed once zipped", changed,
       "Inner resource ZIP res/xR.zip is damaged: build.txt does not match its checksum; nothing was unpacked."},
      {"an entry's recorded size changed", resized,
       "Inner resource ZIP res/xR.zip is damaged: build.txt is not the size the archive records; nothing was "
       "unpacked."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CommandRig rig;
    game_fixtures::ApkRecipe recipe;
    recipe.game_library = GameLibraryOf("14.0.1");
    recipe.extra = {{"res/xR.zip", c.inner.Build()}};
    const fs::path apk = game_fixtures::WriteApk(rig.settings.folder.path / "Zentoro 14.0.1.apk", recipe);
    ASSERT_TRUE(Extract(rig, apk, Giving::kBrowsed));
    ASSERT_FALSE(rig.boxes.shown.empty());
    EXPECT_EQ(rig.boxes.shown.back().title, "Extraction complete");
    const std::string text = rig.boxes.shown.back().text;
    const std::string line = "The APK's resources were not unpacked: " + c.why + "\n";
    EXPECT_EQ(text.substr(text.find('\n') + 1, line.size()), line) << text;
    const fs::path resources = rig.settings.folder.path / "versions/QXV-v14.0.1/userdata/apk";
    ASSERT_TRUE(fs::is_directory(resources));
    EXPECT_FALSE(fs::exists(resources / "res"));
    EXPECT_FALSE(fs::exists(resources / ".apk_source.txt"));
  }
}

TEST(ConfiguratorCommands, ExtractWithoutAnApk) {
  CommandRig rig;
  rig.m().edit_fields[kApkPathField].SetText("");
  rig.Command(Control::kExtractApk);
  EXPECT_EQ(rig.m().status_message, "Select a Zentoro APK first");
  EXPECT_EQ(rig.m().status_color, kStatusFailure);
  rig.m().edit_fields[kApkPathField].SetText((rig.settings.folder.path / "none.apk").string());
  rig.Command(Control::kExtractApk);
  EXPECT_EQ(rig.m().status_message, "Extraction failed");
  EXPECT_EQ(rig.boxes.shown.back().title, "Extraction failed");
  EXPECT_EQ(rig.boxes.shown.back().icon, BoxIcon::kError);
}

TEST(ConfiguratorCommands, PopupResults) {
  struct Case {
    int result;
    bool destroyed;
    std::string skipped;
    std::string status;
  } cases[] = {
      {0, false, "", ""},
      {1, false, "1.4.0", "Skipped v1.4.0"},
      {2, true, "", ""},
  };
  for (const Case& c : cases) {
    CommandRig rig;
    rig.m().release.ok = true;
    rig.m().release.update_available = true;
    rig.m().release.latest_version = "1.4.0";
    bool autoStartSeen = true;
    rig.s().show_update_popup = [&](ConfiguratorState&, bool autoStart) {
      autoStartSeen = autoStart;
      return c.result;
    };
    rig.Command(Control::kSidebarUpdate);
    EXPECT_FALSE(autoStartSeen);
    EXPECT_EQ(rig.s().quit, c.destroyed) << c.result;
    EXPECT_FALSE(rig.s().play_chosen);
    EXPECT_EQ(rig.File().skipped_update_version, c.skipped) << c.result;
    EXPECT_EQ(rig.m().status_message, c.status) << c.result;
  }
}

TEST(ConfiguratorCommands, SwitchingVersionsSavesAtOnce) {
  CommandRig rig;
  rig.settings.folder.Put("versions/alpha/profile.ini", "online_mode=true\n");
  rig.settings.folder.Put("versions/beta/profile.ini", "online_mode=false\n");
  rig.s().answer_dropdown = [](DropdownList& list) {
    EXPECT_EQ(list.labels(), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(list.current(), 0);
    list.ButtonUp(list.geometry().list.x + 5, list.RowTop(1) + 5);
  };
  rig.Command(Control::kVersion);
  EXPECT_EQ(rig.m().status_message, "Switched to beta");
  EXPECT_EQ(rig.File().active_version, "beta");
  EXPECT_FALSE(rig.File().online_mode);
  rig.s().answer_dropdown = [](DropdownList& list) {
    EXPECT_EQ(list.current(), 1);
    list.ButtonUp(list.geometry().list.x + 5, list.RowTop(0) + 5);
  };
  rig.Command(Control::kVersion);
  EXPECT_EQ(rig.File().active_version, "alpha");
  EXPECT_TRUE(rig.File().online_mode);
  EXPECT_EQ(rig.m().status_color, kStatusSuccess);
}

}  // namespace

namespace {

TEST(ConfiguratorFields, ClickTypeAndTab) {
  PcConfig config;
  config.width = 1280;
  config.height = 800;  // "Custom": both size fields on the first tab
  CommandRig rig(config);
  ConfiguratorState& s = rig.s();
  EXPECT_EQ(s.view.FieldAt(static_cast<int>(s.view.Px(630)), static_cast<int>(s.view.Px(146))), kCustomWidthField);
  EXPECT_EQ(s.view.FieldAt(static_cast<int>(s.view.Px(450)), static_cast<int>(s.view.Px(110))), -1);  // not on this tab
  ASSERT_TRUE(s.FieldButtonDown(static_cast<int>(s.view.Px(659)), static_cast<int>(s.view.Px(146)), false));
  EXPECT_EQ(s.view.focused_field, kCustomWidthField);
  EXPECT_EQ(s.model.edit_fields[kCustomWidthField].caret(), 4u);  // a click right of the text: the end
  EXPECT_TRUE(s.FieldKey(SDLK_BACKSPACE, 0));
  EXPECT_FALSE(s.FieldText("x"));  // digits only
  EXPECT_TRUE(s.FieldText("5"));
  EXPECT_EQ(s.model.edit_fields[kCustomWidthField].text(), "1285");
  EXPECT_TRUE(s.FieldKey(SDLK_TAB, 0));
  EXPECT_EQ(s.view.focused_field, kCustomHeightField);
  EXPECT_TRUE(s.FieldKey(SDLK_TAB, 0));
  EXPECT_EQ(s.view.focused_field, kCustomWidthField);  // only the two are visible
  EXPECT_TRUE(s.FieldKey(SDLK_TAB, KMOD_LSHIFT));
  EXPECT_EQ(s.view.focused_field, kCustomHeightField);
  rig.Command(Control::kTab, 2);  // the fields are hidden with their tab
  EXPECT_EQ(s.view.focused_field, -1);
  EXPECT_EQ(s.model.config.width, 1285);
  rig.Command(Control::kSave);
  EXPECT_EQ(rig.File().width, 1285);
}

// A single-file export is always the main save, whatever name the person
// gave it: brought back, it is offered as the main save, and a copy kept
// under its own name is never reported as restored.
TEST(ConfiguratorCommands, ARenamedExportIsOfferedBackAsTheMainSave) {
  struct Case {
    const char* label;
    bool yes;
  };
  for (const Case& c : {Case{"Yes", true}, Case{"No", false}}) {
    SCOPED_TRACE(c.label);
    CommandRig rig;
    const fs::path doc = fs::path(rig.m().config.userdata_dir) / "doc";
    TempFolder outside;
    rig.dialogs.open_answer = {outside.Put("character.2.dat", "monday progress").string()};
    rig.Command(Control::kImportSave);
    ASSERT_EQ(rig.m().status_message, "Save imported");
    rig.dialogs.save_answers = {{(outside.path / "save monday").string(), 0}};
    rig.Command(Control::kExportSave);
    ASSERT_EQ(rig.m().status_message, "Save exported");
    const fs::path exported = outside.path / "save monday.dat";
    ASSERT_EQ(TempFolder::Read(exported), "monday progress");
    std::ofstream(doc / "character.2.dat", std::ios::binary) << "tuesday";  // played on

    rig.boxes.shown.clear();
    rig.boxes.answers = {c.yes};
    rig.dialogs.open_answer = {exported.string()};
    rig.Command(Control::kImportSave);
    ASSERT_EQ(rig.boxes.shown.size(), 2u);
    EXPECT_TRUE(rig.boxes.shown[0].question);
    EXPECT_EQ(rig.boxes.shown[0].title, "Import save file");
    EXPECT_EQ(rig.boxes.shown[0].text.substr(0, rig.boxes.shown[0].text.find('\n')),
              "Restore save monday.dat as the main save character.2.dat?");
    EXPECT_EQ(rig.boxes.shown[1].title, "Import complete");
    const std::string& report = rig.boxes.shown[1].text;
    EXPECT_EQ(report.rfind("Imported 1 save file(s).", 0), 0u) << report;
    EXPECT_NE(report.find(" Backup saved to doc_backup_"), std::string::npos) << report;
    if (c.yes) {
      EXPECT_EQ(TempFolder::Read(doc / "character.2.dat"), "monday progress");
      EXPECT_EQ(game_fixtures::TreeListing(doc), std::vector<std::string>{"character.2.dat"});
      EXPECT_EQ(report.rfind("Imported 1 save file(s). Restored save monday.dat as the main save character.2.dat. "
                             "Backup saved to doc_backup_",
                             0),
                0u)
          << report;
    } else {
      EXPECT_EQ(TempFolder::Read(doc / "character.2.dat"), "tuesday");
      EXPECT_EQ(TempFolder::Read(doc / "save monday.dat"), "monday progress");
      EXPECT_NE(report.find("The game does not read " + (doc / "save monday.dat").string() +
                            ": it was written under its own name, not as the main save character.2.dat."),
                std::string::npos)
          << report;
    }
  }
  // The main save, and a save the folder holds, are restored without a question.
  CommandRig rig;
  const fs::path doc = fs::path(rig.m().config.userdata_dir) / "doc";
  fs::create_directories(doc);
  std::ofstream(doc / "garage.dat", std::ios::binary) << "old";
  TempFolder outside;
  for (const char* name : {"character.2.dat", "garage.dat"}) {
    rig.boxes.shown.clear();
    rig.dialogs.open_answer = {outside.Put(name, std::string("new ") + name).string()};
    rig.Command(Control::kImportSave);
    ASSERT_EQ(rig.boxes.shown.size(), 1u) << name;
    EXPECT_EQ(rig.boxes.shown[0].title, "Import complete") << name;
    EXPECT_EQ(rig.boxes.shown[0].text.find("does not read"), std::string::npos) << rig.boxes.shown[0].text;
    EXPECT_EQ(TempFolder::Read(doc / name), std::string("new ") + name);
  }
}

// A renamed export imported again, once a copy under its name is in doc,
// leaves the main save as it is and the report says so, naming the copy.
TEST(ConfiguratorCommands, ARenamedExportImportedAgainIsNamedAndTheMainSaveSaidUnchanged) {
  CommandRig rig;
  const fs::path doc = fs::path(rig.m().config.userdata_dir) / "doc";
  TempFolder outside;
  rig.dialogs.open_answer = {outside.Put("save monday.dat", "monday progress").string()};
  fs::create_directories(doc);
  std::ofstream(doc / "character.2.dat", std::ios::binary) << "tuesday";
  rig.boxes.answers = {false};
  rig.Command(Control::kImportSave);
  ASSERT_EQ(rig.boxes.shown.size(), 2u);
  ASSERT_EQ(TempFolder::Read(doc / "save monday.dat"), "monday progress");

  rig.boxes.shown.clear();
  rig.boxes.answers = {false};
  rig.Command(Control::kImportSave);
  ASSERT_FALSE(rig.boxes.shown.empty());
  EXPECT_EQ(rig.boxes.shown.back().title, "Import complete");
  const std::string& report = rig.boxes.shown.back().text;
  EXPECT_EQ(report.rfind("Imported 1 save file(s). Replaced " + (doc / "save monday.dat").string() +
                             " under its own name. The main save character.2.dat was not changed. Backup saved to "
                             "doc_backup_",
                         0),
            0u)
      << report;
  EXPECT_EQ(TempFolder::Read(doc / "character.2.dat"), "tuesday");
  EXPECT_EQ(TempFolder::Read(doc / "save monday.dat"), "monday progress");
}

// Saves exported to a ZIP through the window and imported back from it come
// back whole and where they were, whatever their folders are named, a doc
// folder at their top too (an old copy of the main save in it).
TEST(ConfiguratorCommands, AnExportImportedBackRestoresEverySaveWhereItWas) {
  CommandRig rig;
  const fs::path doc = fs::path(rig.m().config.userdata_dir) / "doc";
  const std::vector<std::string> saves = {"character.2.dat",    "garage.dat",         "doc/character.2.dat",
                                          "doc/garage.dat",     "replays/doc/r1.dat", "profiles/p.dat",
                                          "cars/doc/old/c.dat"};
  for (const std::string& save : saves) {
    fs::create_directories((doc / save).parent_path());
    std::ofstream(doc / save, std::ios::binary) << save;
  }
  const std::vector<std::string> before = game_fixtures::TreeListing(doc);
  TempFolder outside;
  rig.dialogs.save_answers = {{(outside.path / "all saves").string(), 1}};
  rig.Command(Control::kExportSave);
  ASSERT_EQ(rig.m().status_message, "Save exported");
  for (const std::string& save : saves) std::ofstream(doc / save, std::ios::binary) << "played on";

  rig.boxes.shown.clear();
  rig.dialogs.open_answer = {(outside.path / "all saves.zip").string()};
  rig.Command(Control::kImportSave);
  ASSERT_EQ(rig.boxes.shown.size(), 1u);
  EXPECT_EQ(rig.boxes.shown[0].title, "Import complete");
  EXPECT_EQ(rig.boxes.shown[0].text.rfind("Imported 7 save file(s). Backup saved to doc_backup_", 0), 0u)
      << rig.boxes.shown[0].text;
  EXPECT_EQ(game_fixtures::TreeListing(doc), before);
  for (const std::string& save : saves) EXPECT_EQ(TempFolder::Read(doc / save), save);
  EXPECT_EQ(rig.m().data_status.save_count, saves.size());
}

// Saves without a main save at their top (an old copy of it in replays),
// exported through the window, come back whole and where they were, onto
// emptied saves and onto saves that hold a main save, which stays as it is.
TEST(ConfiguratorCommands, AnExportOfSavesWithoutAMainSaveAtTheTopComesBackWhole) {
  struct Case {
    const char* label;
    std::vector<std::string> saves;
  };
  const Case cases[] = {
      {"files beside the folders",
       {"garage.dat", "profile.dat", "cars/c.dat", "replays/character.2.dat", "replays/r.dat"}},
      {"folders alone", {"cars/c.dat", "replays/character.2.dat", "replays/r.dat"}},
  };
  for (const Case& c : cases) {
    for (const bool heldMainSave : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (heldMainSave ? ", onto a main save" : ", onto emptied saves"));
      CommandRig rig;
      const fs::path doc = fs::path(rig.m().config.userdata_dir) / "doc";
      for (const std::string& save : c.saves) {
        fs::create_directories((doc / save).parent_path());
        std::ofstream(doc / save, std::ios::binary) << save;
      }
      std::vector<std::string> restored = game_fixtures::TreeListing(doc);
      TempFolder outside;
      rig.dialogs.save_answers = {{(outside.path / "saves").string(), 1}};
      rig.Command(Control::kExportSave);
      ASSERT_EQ(rig.m().status_message, "Save exported");
      fs::remove_all(doc);
      fs::create_directories(doc);
      // The old main save lay in replays/, where the game does not read it.
      std::string report = "Imported " + std::to_string(c.saves.size()) +
                           " save file(s). saves.zip holds the main save character.2.dat only in replays/ (now " +
                           (doc / "replays" / "character.2.dat").string() +
                           "), which the game does not read: to restore it as the main save, zip that folder alone "
                           "and import that archive.";
      if (heldMainSave) {
        std::ofstream(doc / "character.2.dat", std::ios::binary) << "played on";
        restored.push_back("character.2.dat");
        std::sort(restored.begin(), restored.end());
        report += " The main save character.2.dat was not changed. Backup saved to doc_backup_";
      }

      rig.boxes.shown.clear();
      rig.dialogs.open_answer = {(outside.path / "saves.zip").string()};
      rig.Command(Control::kImportSave);
      ASSERT_EQ(rig.boxes.shown.size(), 1u);
      EXPECT_EQ(rig.boxes.shown[0].title, "Import complete");
      const std::string& text = rig.boxes.shown[0].text;
      EXPECT_EQ(heldMainSave ? text.substr(0, report.size()) : text, report);
      EXPECT_EQ(game_fixtures::TreeListing(doc), restored);
      for (const std::string& save : c.saves) EXPECT_EQ(TempFolder::Read(doc / save), save);
      if (heldMainSave) {
        EXPECT_EQ(TempFolder::Read(doc / "character.2.dat"), "played on");
      }
    }
  }
}

// A phone's package folder or "files" folder, zipped, gives its "doc"
// folder's contents; its game data and caches stay out of the saves.
TEST(ConfiguratorCommands, ArchivesOfAPhonesFoldersRestoreTheirDocFolder) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> doc;  // TreeListing of doc afterwards
    std::string report;
  };
  const Case cases[] = {
      {"package folder",
       {{"com.qo.games.qv_row/files/doc/character.2.dat", "main"},
        {"com.qo.games.qv_row/files/doc/sub/a.dat", "a"},
        {"com.qo.games.qv_row/files/.depot/pack.bin", "game data"},
        {"com.qo.games.qv_row/cache/c.tmp", "cache"}},
       {"character.2.dat", "sub/", "sub/a.dat"},
       "Imported 2 save file(s). Restored the saves of com.qo.games.qv_row/files/doc/ in phone.zip; left out 2 "
       "archive entries outside it: com.qo.games.qv_row/cache/ and com.qo.games.qv_row/files/.depot/."},
      {"files folder with a loose file",
       {{"files/doc/character.2.dat", "main"}, {"files/.depot/pack.bin", "game data"}, {"y.dat", "y"}},
       {"character.2.dat"},
       "Imported 1 save file(s). Restored the saves of files/doc/ in phone.zip; left out 2 archive entries outside "
       "it: files/.depot/ and y.dat."},
      {"doc folder itself",
       {{"doc/character.2.dat", "main"}, {"doc/sub/a.dat", "a"}},
       {"character.2.dat", "sub/", "sub/a.dat"},
       "Imported 2 save file(s)."},
      {"package folder whose saves and caches hold doc folders",
       {{"com.qo.games.qv_row/files/doc/character.2.dat", "main"},
        {"com.qo.games.qv_row/files/doc/replays/doc/r.dat", "r"},
        {"com.qo.games.qv_row/cache/doc/c.tmp", "cache"}},
       {"character.2.dat", "replays/", "replays/doc/", "replays/doc/r.dat"},
       "Imported 2 save file(s). Restored the saves of com.qo.games.qv_row/files/doc/ in phone.zip; left out 1 "
       "archive entry outside it: com.qo.games.qv_row/cache/."},
      {"Android folder holding the package folder",
       {{"Android/data/com.qo.games.qv_row/files/doc/character.2.dat", "main"},
        {"Android/data/com.qo.games.qv_row/files/.depot/pack.bin", "game data"},
        {"Android/data/other.app/files/x.dat", "another app"}},
       {"character.2.dat"},
       "Imported 1 save file(s). Restored the saves of Android/data/com.qo.games.qv_row/files/doc/ in phone.zip; left "
       "out 2 archive entries outside it: Android/data/com.qo.games.qv_row/files/.depot/ and Android/data/other.app/."},
      {"files and cache folders zipped together",
       {{"files/doc/character.2.dat", "main"}, {"files/.depot/pack.bin", "game data"}, {"cache/c.tmp", "cache"}},
       {"character.2.dat"},
       "Imported 1 save file(s). Restored the saves of files/doc/ in phone.zip; left out 2 archive entries outside "
       "it: cache/ and files/.depot/."},
      {"package folder zipped on a Mac",
       {{"com.qo.games.qv_row/files/doc/character.2.dat", "main"},
        {"__MACOSX/com.qo.games.qv_row/files/doc/._character.2.dat", "finder data"}},
       {"character.2.dat"},
       "Imported 1 save file(s). Restored the saves of com.qo.games.qv_row/files/doc/ in phone.zip; left out 1 "
       "archive entry outside it: __MACOSX/."},
      {"export without a doc folder",
       {{"character.2.dat", "main"}, {"sub/a.dat", "a"}},
       {"character.2.dat", "sub/", "sub/a.dat"},
       "Imported 2 save file(s)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CommandRig rig;
    const fs::path doc = fs::path(rig.m().config.userdata_dir) / "doc";
    TempFolder outside;
    ZipBuilder z;
    for (const auto& [name, data] : c.entries) z.AddDeflated(name, data);
    z.WriteTo(outside.path / "phone.zip");
    rig.dialogs.open_answer = {(outside.path / "phone.zip").string()};
    rig.Command(Control::kImportSave);
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].title, "Import complete");
    EXPECT_EQ(rig.boxes.shown[0].text, c.report);
    EXPECT_EQ(game_fixtures::TreeListing(doc), c.doc);
    EXPECT_EQ(TempFolder::Read(doc / "character.2.dat"), "main");
    const auto files = std::count_if(c.doc.begin(), c.doc.end(), [](const std::string& e) { return e.back() != '/'; });
    EXPECT_EQ(rig.m().data_status.save_count, static_cast<uint64_t>(files));
  }
}

// Saves imported before any version, into the Default layout that has no
// libraries to play them, go with the first version made; installing that
// build again replaces its libraries and keeps its saves.
TEST(ConfiguratorCommands, SavesImportedBeforeTheFirstVersionGoWithIt) {
  CommandRig rig;
  const fs::path base = rig.settings.folder.path;
  fs::create_directories(fs::path(rig.m().config.readonly_files_dir) / ".depot");
  const fs::path defaultDoc = fs::path(rig.m().config.userdata_dir) / "doc";
  TempFolder outside;
  rig.dialogs.open_answer = {outside.Put("character.2.dat", "phone progress").string()};
  rig.Command(Control::kImportSave);
  ASSERT_EQ(rig.boxes.shown.back().title, "Import complete");

  const fs::path apk = BuildApk(base, "14.0.1");
  ASSERT_TRUE(Extract(rig, apk, Giving::kBrowsed));
  const fs::path versionDoc = base / "versions" / "QXV-v14.0.1" / "userdata" / "doc";
  EXPECT_EQ(TempFolder::Read(versionDoc / "character.2.dat"), "phone progress");
  EXPECT_EQ(TempFolder::Read(defaultDoc / "character.2.dat"), "phone progress");
  EXPECT_EQ(game_fixtures::TreeListing(versionDoc), std::vector<std::string>{"character.2.dat"});
  EXPECT_EQ(rig.m().data_status.save_count, 1u);
  const std::string first = rig.boxes.shown.back().text;
  EXPECT_EQ(rig.boxes.shown.back().title, "Extraction complete");
  EXPECT_NE(first.find("\n\nCopied the 1 save file(s) of the Default layout (" + defaultDoc.string() +
                       ") into versions/QXV-v14.0.1/userdata/doc, where this version plays them; the Default layout "
                       "keeps its own."),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("Saved to versions/QXV-v14.0.1/"), std::string::npos) << first;

  // The version plays on; the same build extracted again keeps what it saved.
  std::ofstream(versionDoc / "character.2.dat", std::ios::binary) << "later";
  ASSERT_TRUE(Extract(rig, apk, Giving::kBrowsed));
  const std::string again = rig.boxes.shown.back().text;
  EXPECT_EQ(TempFolder::Read(versionDoc / "character.2.dat"), "later");
  EXPECT_EQ(again.find("Saved to versions/"), std::string::npos) << again;
  EXPECT_EQ(again.find("Copied the"), std::string::npos) << again;
  EXPECT_NE(again.find("\n\nReplaced the libraries of versions/QXV-v14.0.1/; its saves and the rest of its userdata "
                       "were kept."),
            std::string::npos)
      << again;
  EXPECT_TRUE(fs::is_regular_file(base / "versions" / "QXV-v14.0.1" / "work_bins" / "lib" / "arm64-v8a" /
                                  "libZentoro.so"));

  // Only the first version takes them: one extracted later, even with the
  // Default layout selected again, starts without saves.
  ChooseVersion(rig, "Default (legacy)");
  ASSERT_EQ(rig.m().config.active_version, "");
  ASSERT_TRUE(Extract(rig, BuildApk(base, "14.0.2"), Giving::kBrowsed));
  const std::string second = rig.boxes.shown.back().text;
  EXPECT_EQ(second.find("Copied the"), std::string::npos) << second;
  EXPECT_FALSE(fs::exists(base / "versions" / "QXV-v14.0.2" / "userdata" / "doc" / "character.2.dat"));
  EXPECT_EQ(rig.m().data_status.save_count, 0u);
  EXPECT_EQ(TempFolder::Read(defaultDoc / "character.2.dat"), "phone progress");
}

// A Default layout that can play its saves keeps them to itself.
TEST(ConfiguratorCommands, SavesOfADefaultLayoutThatPlaysThemStayThere) {
  CommandRig rig;
  const fs::path base = rig.settings.folder.path;
  rig.InstallGame(true);
  fs::create_directories(fs::path(rig.m().config.userdata_dir) / "doc");
  std::ofstream(fs::path(rig.m().config.userdata_dir) / "doc" / "character.2.dat", std::ios::binary) << "d";
  ASSERT_TRUE(Extract(rig, BuildApk(base, "14.0.1"), Giving::kBrowsed));
  EXPECT_FALSE(fs::exists(base / "versions" / "QXV-v14.0.1" / "userdata" / "doc" / "character.2.dat"));
  EXPECT_EQ(rig.boxes.shown.back().text.find("Copied the"), std::string::npos);
}

// The open list is painted in the palette's list colours, in both themes.
TEST(ConfiguratorFields, DropdownListColours) {
  for (const char* theme : {"", "teto"}) {
    PcConfig config;
    config.ui_theme = theme;
    CommandRig rig(config);
    ConfiguratorState& s = rig.s();
    HitRegion r = s.view.FindHitRegion(Control::kFrameRateCap, 0);
    s.view.open_list.emplace(std::vector<std::string>{"Uncapped", "30 FPS", "60 FPS"}, 0,
                        PixelRect{r.left, r.top, r.right - r.left, r.bottom - r.top}, s.view.dpi, rig.paint.height);
    s.view.open_list->MouseMove(r.left + 20, s.view.open_list->RowTop(2) + 15);
    rig.paint.Paint();
    const PixelRect& list = s.view.open_list->geometry().list;
    auto at = [&](int x, int y) { return rig.paint.PixelAt(x / s.view.Px(1), y / s.view.Px(1)); };
    EXPECT_EQ(at(list.right() - 3, s.view.open_list->RowTop(1) + 2), Rrggbb(s.view.palette.popup_bg)) << theme;
    EXPECT_EQ(at(list.right() - 8, s.view.open_list->RowTop(2) + 15), Rrggbb(s.view.palette.popup_hover)) << theme;
    EXPECT_NE(s.view.palette.popup_bg, s.view.palette.popup_hover);
    s.view.open_list.reset();
  }
}

}  // namespace
