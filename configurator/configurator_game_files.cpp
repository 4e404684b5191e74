// The configurator's commands on the game's files: switching and deleting
// versions, the APK and its extraction, the game data folder, and importing
// and exporting saves.
#include <algorithm>

#include "config/path_checks.h"
#include "config/settings_file.h"
#include "configurator/configurator_model.h"
#include "gamefiles/apk_install.h"
#include "gamefiles/game_build.h"
#include "gamefiles/legacy_layout.h"
#include "gamefiles/save_files.h"
#include "gamefiles/version_delete.h"
#include "platform/path_containment.h"

namespace fs = std::filesystem;

// Does nothing for a row outside the list or the row already active. Before the chosen version is
// applied, a data folder that was given but not kept is reported and the outgoing version's
// profile is written, so switching back to it restores its APK, data folder and online mode.
void ConfiguratorModel::SwitchToVersion(int row) {
  if (row < 0 || row == version_index || row >= static_cast<int>(versions.size())) return;
  TellDataFolderLeftOut();
  SaveVersionProfile();
  // The legacy layout keeps what it has for when it is chosen again.
  std::string reason;
  // This runs on every switch, whichever version is being left. LegacyLayoutToKeep may clear an
  // APK that is not the layout's own. A failed write is only reported; the switch still goes
  // ahead.
  const PcConfig left = LegacyLayoutToKeep(SettingsToWrite());
  if (!KeepLegacyLayout(base_folder, left, &reason)) {
    boxes->Tell("Version profile not saved",
                "The APK, folders and online mode of the Default (legacy) layout could not be written to " +
                    LegacyProfilePath(base_folder).string() + ":\n" + reason +
                    "\n\nThey apply until you switch to another version and are lost after that.",
                BoxIcon::kError);
  }
  // The entry is copied here; only its id, label and legacy flag are used below.
  GameVersionEntry chosen = versions[row];
  ApplyGameVersion(base_folder, chosen.id, config);
  // Only a switch to the legacy layout drops an APK of other libraries. A non-empty returned text
  // is added to the status line, which then shows attention instead of success.
  const std::string dropped = chosen.is_legacy ? TakeLegacyLayoutsOwnApk() : std::string();
  // The version's own APK, data folder and online mode are recorded after it is applied, because
  // SettingsToWrite and ApkOfOtherBuildPending compare the live settings against this record.
  RecordVersionSettings();
  version_index = row;
  RefreshEditFields();
  SaveSettings();
  if (dropped.empty()) {
    SetStatusMessage("Switched to " + chosen.label, kStatusSuccess);
  } else {
    SetStatusMessage("Switched to " + chosen.label + ". " + dropped, kStatusAttention);
  }
}

void ConfiguratorModel::DeleteActiveVersion() {
  // Typed fields are taken first, so the folders named in the question are the ones the settings
  // now hold.
  ApplyEditedFields();
  const std::string name = config.active_version;
  const std::string display = name.empty() ? "Default (legacy)" : name;
  // The question names exactly the folders the deletion removes: the version
  // folder as the settings name it, or the legacy folders at the base.
  fs::path folder = name.empty() ? fs::path() : VersionFolderPath(base_folder, name);
  std::string details;
  if (!name.empty()) {
    details = "\xE2\x80\xA2 Version folder (userdata & work_bins):\n  " + folder.string();
  } else {
    details = "\xE2\x80\xA2 userdata:\n  " + NormalPath(base_folder / "userdata").string() +
              "\n\xE2\x80\xA2 work_bins:\n  " + NormalPath(base_folder / "work_bins").string();
  }
  std::string question = "Delete version \"" + display + "\"?\n\n" + details +
                         "\n\nOther versions are untouched. Export your save first if you want to keep progress.";
  // Answering No leaves files and settings untouched.
  if (!boxes->AskYesNo("Delete version folder", question, BoxIcon::kWarning)) return;
  // Folders the settings name outside what goes are the user's: they stay.
  std::vector<fs::path> removed;
  if (name.empty()) {
    removed = {base_folder / "userdata", base_folder / "work_bins"};
  } else {
    removed = {folder};
  }
  // An empty setting counts as going. A set folder goes when it lies under any removed root: with
  // removed {base/versions/v1}, a userdata_dir of base/versions/v1/userdata goes, while a folder
  // on another drive stays.
  auto goes = [&removed](const std::string& configured) {
    return configured.empty() || std::any_of(removed.begin(), removed.end(), [&](const fs::path& root) {
             return IsPathUnderRoot(configured, root);
           });
  };
  // These flags are worked out before anything is deleted. They are used only when no version is
  // left, to clear folder settings that pointed into the removed tree.
  const bool userdataGoes = goes(config.userdata_dir);
  const bool workBinsGoes = goes(config.work_bins_dir);
  std::string report;
  bool ok = name.empty() ? DeleteVersionFolder(base_folder, name, config.readonly_files_dir, report)
                         : DeleteVersionFolderNamed(base_folder, name, config.readonly_files_dir, report);
  // A version whose removal stopped halfway is already out of the list.
  if (ok || (!name.empty() && !ExistsNoFollow(folder))) {
    std::vector<GameVersionEntry> left = ListInstalledVersions(base_folder);
    // With no version left, active_version is cleared, along with the folder settings that pointed
    // into removed folders. ResolveGamePaths then fills those paths in again.
    if (left.empty()) {
      config.active_version.clear();
      if (userdataGoes) config.userdata_dir.clear();
      if (workBinsGoes) config.work_bins_dir.clear();
      ResolveGamePaths(config, base_folder);
    } else {
      // Otherwise the first listed version becomes active. If that version is the legacy layout,
      // an APK of other libraries is dropped, and the returned text is ignored.
      ApplyGameVersion(base_folder, left.front().id, config);
      if (left.front().is_legacy) TakeLegacyLayoutsOwnApk();
    }
    RecordVersionSettings();
    SaveSettings();
  }
  // The list and fields are refreshed even after a failure, so the window shows what remains on
  // disk.
  RefreshVersionList();
  RefreshEditFields();
  const char* outcome = ok ? "Version deleted" : "Delete failed";
  SetStatusMessage(outcome, ok ? kStatusSuccess : kStatusFailure);
  boxes->Tell(outcome, report, ok ? BoxIcon::kInformation : BoxIcon::kError);
}

fs::path ConfiguratorModel::ActiveVersionFolder() const {
  // The legacy layout lives in the base folder itself; a named version lives in
  // base/versions/<name>.
  return config.active_version.empty() ? base_folder : base_folder / "versions" / config.active_version;
}

// With an empty userdata_dir this yields the relative path "doc".
fs::path ConfiguratorModel::SaveFolder() const { return fs::path(config.userdata_dir) / "doc"; }

void ConfiguratorModel::TakeApkPath(const std::string& path) {
  // A refused path leaves the settings and the field unchanged.
  if (!SettingValueFits(path)) {
    SetStatusMessage(std::string("APK path") + kControlCharacterRefusal, kStatusFailure);
    return;
  }
  config.apk_path = path;
  // Marks the APK as chosen rather than found.
  ChosePath(&PcConfig::apk_path);
  edit_fields[kApkPathField].SetText(path);
  SetStatusMessage("APK selected", kStatusNeutral);
}

bool ConfiguratorModel::PrepareExtraction() {
  // Typed fields are applied first, so an APK path typed but not committed counts.
  ApplyEditedFields();
  if (config.apk_path.empty()) {
    SetStatusMessage("Select a Zentoro APK first", kStatusFailure);
    return false;
  }
  SetStatusMessage("Extracting libraries...", kStatusNeutral);
  return true;
}

void ConfiguratorModel::ExtractApk() {
  std::string version;
  std::string report;
  const std::string apk = config.apk_path;
  // What was set up for this Extract goes to the installed version; the
  // active one keeps its own APK, data folder and online mode, in its
  // profile and, when the install is refused, here too.
  PcConfig own = config;
  own.apk_path = recorded.apk_path;
  own.readonly_files_dir = recorded.readonly_files_dir;
  own.online_mode = recorded.online_mode;
  MarkFolder(own, &PcConfig::apk_path, recorded.apk_found);
  MarkFolder(own, &PcConfig::readonly_files_dir, recorded.data_found);
  // Saves imported before any version, where no libraries can play them,
  // go with the first version made.
  const fs::path defaultUserdata = config.userdata_dir;
  const std::vector<GameVersionEntry> before = ListInstalledVersions(base_folder);
  // True only while the legacy layout is active and no non-legacy version is installed.
  const bool firstVersion =
      config.active_version.empty() &&
      std::none_of(before.begin(), before.end(), [](const GameVersionEntry& v) { return !v.is_legacy; });
  const bool savesUnplayable = firstVersion && !GetGameDataStatus(config, base_folder).libraries_present;
  // When the legacy layout is active, its kept settings go through LegacyLayoutToKeep, which may
  // clear an APK that is not its own.
  const PcConfig kept = config.active_version.empty() ? LegacyLayoutToKeep(own) : own;
  bool ok = InstallVersionFromApk(apk, base_folder, config, version, report, DefaultKnownBuilds(), &kept);
  if (!ok) config = own;
  BoxIcon icon = BoxIcon::kInformation;
  if (ok && savesUnplayable) {
    uint64_t copied = 0;
    std::string copyReport;
    // The condition also needs copied > 0: for example, 3 copied files add a line naming 3. When
    // nothing was copied and the copy gave a reason, a warning is added instead.
    if (CopySavesIntoNewUserFolder(defaultUserdata, config.userdata_dir, copied, copyReport) && copied > 0) {
      report += "\n\nCopied the " + std::to_string(copied) + " save file(s) of the Default layout (" +
                (defaultUserdata / "doc").string() + ") into versions/" + version +
                "/userdata/doc, where this version plays them; the Default layout keeps its own.";
    } else if (copied == 0 && !copyReport.empty()) {
      report += "\n\nThe saves of the Default layout were not copied into this version: " + copyReport +
                " Import them with Import save file.";
      icon = BoxIcon::kWarning;
    }
  }
  // Refreshed whatever the outcome, so the list shows any version that was installed.
  RefreshVersionList();
  RefreshEditFields();
  if (ok) {
    // The new version's settings are recorded and saved only on success.
    RecordVersionSettings();
    SaveSettings();
    SetStatusMessage("Ready: " + version, kStatusSuccess);
    boxes->Tell("Extraction complete", report, icon);
  } else {
    SetStatusMessage("Extraction failed", kStatusFailure);
    boxes->Tell("Extraction failed", report, BoxIcon::kError);
  }
}

void ConfiguratorModel::TakeDataFolder(const std::string& chosen) {
  fs::path normalized;
  std::string message;
  if (!SettingValueFits(chosen)) {
    SetStatusMessage(std::string("Data folder") + kControlCharacterRefusal, kStatusFailure);
    return;
  }
  // The normalized form of the chosen folder is what gets stored.
  if (!ValidateGameDataFolder(chosen, normalized, message)) {
    SetStatusMessage(".depot folder not found", kStatusFailure);
    boxes->Tell("Data folder", message, BoxIcon::kWarning);
    return;
  }
  config.readonly_files_dir = normalized.string();
  ChosePath(&PcConfig::readonly_files_dir);
  edit_fields[kDataFolderField].SetText(config.readonly_files_dir);
  // What the settings keep of it is what the next start takes.
  ResolveGamePaths(config, base_folder);
  data_folder_left_out_ = DataFolderLeftOut(normalized.string()) ? normalized.string() : std::string();
  const bool leftOut = TellDataFolderLeftOut();
  SaveVersionProfile();
  data_status = GetGameDataStatus(config, base_folder);
  SaveSettings();
  if (leftOut) {
    SetStatusMessage("Data folder not kept", kStatusAttention);
  } else {
    SetStatusMessage("Data folder verified", kStatusSuccess);
  }
}

// Returns false when FolderGoneText is empty. Otherwise it refreshes the data status, reports the
// refusal and returns true, so the caller stops.
bool ConfiguratorModel::UserFolderGone(const std::string& title, const std::string& refused) {
  const std::string gone = FolderGoneText(config, &PcConfig::userdata_dir, base_folder);
  if (gone.empty()) return false;
  data_status = GetGameDataStatus(config, base_folder);
  SetStatusMessage(title, kStatusFailure);
  boxes->Tell(title, refused + " " + gone, BoxIcon::kError);
  return true;
}

void ConfiguratorModel::ImportSaves(const std::vector<std::string>& chosen) {
  // Saves written into the old place made anew would be played there, and
  // the moved installation's own never again.
  if (UserFolderGone("Import failed", "Nothing was imported.")) return;
  std::vector<fs::path> files(chosen.begin(), chosen.end());
  // A single-file export renamed by the person is the main save it was.
  SaveFileName naming = SaveFileName::kOwn;
  // The question is asked only for a single file that WouldBeUnreadSave flags. Answering No, or
  // any other selection, imports under the files' own names.
  if (files.size() == 1 && WouldBeUnreadSave(files[0], config.userdata_dir) &&
      boxes->AskYesNo("Import save file",
                      "Restore " + files[0].filename().string() + " as the main save " + kMainSaveName +
                          "?\n\nYes replaces " + kMainSaveName +
                          " (a backup of the saves is made first). No copies the file under its own name, which the "
                          "game does not read.",
                      BoxIcon::kWarning)) {
    naming = SaveFileName::kMainSave;
  }
  std::string report;
  bool ok = ImportSaveFiles(files, config.userdata_dir, report, naming);
  // The status is read again because the import changed the saves.
  data_status = GetGameDataStatus(config, base_folder);
  SetStatusMessage(ok ? "Save imported" : "Import failed", ok ? kStatusSuccess : kStatusFailure);
  boxes->Tell(ok ? "Import complete" : "Import failed", report, ok ? BoxIcon::kInformation : BoxIcon::kError);
}

void ConfiguratorModel::ExportSaves(const std::string& destination) {
  if (UserFolderGone("Export failed", "Nothing was exported.")) return;
  std::string report;
  bool ok = ExportSaveBackupZip(config.userdata_dir, destination, report);
  // The backup may land among the saves, and an import it found half done is finished first.
  data_status = GetGameDataStatus(config, base_folder);
  SetStatusMessage(ok ? "Save exported" : "Export failed", ok ? kStatusSuccess : kStatusFailure);
  // A failed export is shown as a warning, not an error.
  boxes->Tell(ok ? "Export complete" : "Export failed", report, ok ? BoxIcon::kInformation : BoxIcon::kWarning);
}
