#pragma once
// Installing a game build from its APK: the ARM64 libraries are taken out
// into a staging folder, the build is named, and the libraries replace the
// version's library folder in one swap (or a new version appears whole in
// one rename), so neither a failure nor a stop at any point leaves a version
// half replaced. The version gets its own user folder and profile, its
// download cache is brought up to date and the APK's resources are made
// available.
#include <filesystem>
#include <string>

#include "config/pc_config.h"
#include "gamefiles/known_builds.h"

// Extracts "libZentoro.so", "libc++_shared.so", "libfmodex.so" (required) and
// "libTessel.so" (when present) from lib/arm64-v8a/ of the APK into
// `outputFolder`; `message` holds the result line or the reason of failure.
// Each library must match the CRC-32 and size the APK records and be a whole
// AArch64 ELF shared library; an APK holding one of them twice is refused.
bool ExtractApkLibraries(const std::filesystem::path& apk, const std::filesystem::path& outputFolder,
                         std::string& message, const KnownBuildTable& builds = DefaultKnownBuilds());

// Installs the APK as base/"versions"/<name> and points `config` at it; the
// data folder and online mode `config` holds go to the installed version. The
// version `config` selects before keeps its profile as `activeOwn` gives it
// (its own APK, data folder and online mode; `config` when null), and the
// new version's profile records the build of `apk`. On
// failure `config` is unchanged and no staging folder is left; when the
// libraries were placed but the resources could not be written, the message
// also says what the version now holds. One install at a time per versions
// folder: another one meanwhile is refused at once.
bool InstallVersionFromApk(const std::filesystem::path& apk, const std::filesystem::path& base, PcConfig& config,
                           std::string& versionName, std::string& message,
                           const KnownBuildTable& builds = DefaultKnownBuilds(),
                           const PcConfig* activeOwn = nullptr);

// Finishes what an install stopped midway left beside the library folder
// `libraryDir` (a version's ".../lib/arm64-v8a"): the old folder put aside
// goes back when the folder is missing, other leftovers are removed. Run by
// every install and by the start-up's look at the game data.
void RestoreInterruptedLibrarySwap(const std::filesystem::path& libraryDir);
