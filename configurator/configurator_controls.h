#pragma once
// The configurator's clickable controls. Painting registers each as a hit
// region with an item index; a click runs the control's row of the table in
// configurator_commands.cpp. The numbers are the controls' fixed command
// kinds, kept so that a kind in a log or a region list reads as its control.

enum class Control : int {
  kNone = 0,
  kTab = 1,  // index: the tab, 0-4
  kWindowMode = 2,  // index: the segment, 0-2
  kQuality = 3,     // index: the segment, 0-3
  kResolution = 4,
  kFrameRateCap = 5,
  kRenderScale = 6,
  kAnisotropy = 7,
  kVersion = 8,
  kVsync = 9,
  kMenuFrameRate = 10,
  kVerboseLogs = 11,
  kOnlineMode = 12,
  kDiscordPresence = 13,
  kKeyCell = 14,  // index: the key slot, 0-13
  kResetKeys = 15,
  kOpenVersionFolder = 16,
  kDeleteVersion = 17,
  kBrowseApk = 18,
  kExtractApk = 19,
  kBrowseDataFolder = 20,
  kImportSave = 21,
  kExportSave = 22,
  kOpenSaveFolder = 23,
  kAutoUpdate = 24,
  kUpdateCard = 25,     // the "Updates" card's button: check, or the popup when an update was found
  kSidebarUpdate = 26,  // the side bar's "Update v…" button
  kProjectPage = 27,
  kDonation = 28,
  kPlay = 29,
  kSave = 30,
  kReset = 31,
  kThemeButton = 32,
  kSidePicture = 33,
  kFilesStatus = 34,  // the game files' status on "Files & saves", when too long for its lines
};

inline constexpr int kControlCount = 34;
