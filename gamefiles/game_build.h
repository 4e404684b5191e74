#pragma once
// Telling game builds apart: the stock build by its library digest, a changed
// stock library by instruction words at known addresses, private-server
// builds by marker strings, and everything else by the APK's manifest. Reads
// files only.
#include <filesystem>
#include <string>

#include "config/pc_config.h"
#include "config/server_markers.h"
#include "gamefiles/known_builds.h"

// True when `library` is an ELF64 file of at least 0x1300000 bytes and every
// probe word of `builds` matches (a table without probe words matches none).
bool ProbeGameLibraryVariant(const std::filesystem::path& library,
                             const KnownBuildTable& builds = DefaultKnownBuilds());

// The version folder name for a newly installed build. `library` may be empty
// (no digest, no marker scan).
std::string ClassifyGameBuild(const std::filesystem::path& apk, const std::filesystem::path& library,
                              const KnownBuildTable& builds = DefaultKnownBuilds());

// The build an APK's manifest names, as the user reads it: "QXV v14.0.2",
// with a package other than the stock one in brackets; empty when the
// manifest names neither (an APK that is not there, or no APK at all).
std::string ApkBuildName(const std::filesystem::path& apk);

// The version number in a folder name an install gives ("QXV-v14.0.1",
// "QXV-v14.0.1-Premium" give "14.0.1"); empty for any other name.
std::string InstalledVersionNumber(const std::string& versionFolder);

// The game's version text, never empty: the APK's manifest, else a number in
// the version folder name, else one in the APK's file name, else "14.0.1".
std::string GetGameVersionString(const PcConfig& cfg);

// The first run like 14.0.1 (two dots or more) or v14.2 (one dot after a
// "v"), or empty.
std::string ExtractVersionNumber(const std::string& text);
