#pragma once
// Unpacking a downloaded update beside the executable, and clearing what an
// earlier update left there. The user's settings file and data folders are
// never part of an update.
#include <filesystem>
#include <string>

// Fixed names in the executable's folder.
inline constexpr const char* kUpdateArchiveName = "_update_download.zip";
inline constexpr const char* kUpdateStagingName = "_update_staging";
inline constexpr const char* kApplyScriptName = "_apply_update.sh";
inline constexpr const char* kProgramFileName = "qxv_pc";
inline constexpr const char* kSettingsFileName = "qxv_pc.ini";

// Unpacks `archive` into a fresh `staging` folder. Every staged entry must
// match its recorded CRC-32; the staged program gets mode 0755, other files
// the Unix mode the archive records.
bool ApplyUpdateArchive(const std::filesystem::path& archive, const std::filesystem::path& staging,
                        const std::filesystem::path& exeFolder, std::string& error);

// Removes the staging folder, the archive and the apply script; errors are
// ignored.
void RemoveUpdateLeftovers(const std::filesystem::path& exeFolder);
