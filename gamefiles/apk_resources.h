#pragma once
// The game's resource files: the game data folder's own "apk"/"res" when it
// fits the APK, else the APK's inner resource archive ("res/xR.zip")
// unpacked into userdata/"apk"/"res" once per APK, remembered by the marker
// userdata/"apk"/".apk_source.txt", which is written only once every file is
// in place and on the disk. An inner archive that fails by its own content
// (not by a read error of the APK or a full disk) is remembered in
// userdata/"apk"/".apk_failed.txt" and not tried again until the APK changes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// True when the resources are available (the message says where), false
// with the reason. A fresh unpacking is the only success whose message
// begins with "Unpacked ".
bool PrepareApkResources(const std::filesystem::path& apk, const std::filesystem::path& gameDataDir,
                         const std::filesystem::path& userdataDir, std::string& message);

// The same, telling what could not be written in the user folder: the
// unpacking's own files (a full disk), or the marker after a whole
// unpacking. `writeFailure` is then the reason with the system's text, else
// empty.
bool PrepareApkResources(const std::filesystem::path& apk, const std::filesystem::path& gameDataDir,
                         const std::filesystem::path& userdataDir, std::string& message, std::string& writeFailure);

// Unpacks an archive held in memory below outputFolder/"res", each file
// through a temporary file and a rename, whole or not at all: an entry that
// fails its checks (checksum, sizes, local header, encryption, method), an
// archive whose entries overlap, a file that cannot be written or more than
// the game-file budget gives false, and every file written is taken back.
// Entries whose names climb out of the folder, or that would land outside
// `outputFolder` through a link already there, are left out; on success
// `message` names them (empty when none). True when a file was written.
bool ExtractInnerResourceZip(const uint8_t* data, size_t size, const std::filesystem::path& outputFolder,
                             uint64_t& written, std::string& message);

// The APK's file name (control characters as "?"), size and last-write time
// in 100-nanosecond ticks, joined by "|": what the marker records.
std::string ApkIdentityText(const std::filesystem::path& apk);
