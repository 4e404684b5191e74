#pragma once
// The Default (legacy) layout's APK and build. Earlier releases recorded a
// version's APK and build for it, so what a file names for it is taken only
// where the layout's own libraries agree with it.
#include <filesystem>
#include <string>

#include "config/pc_config.h"

enum class ApkLibraries { kSame, kOther, kUnknown };

// The CRC-32 the APK's directory lists for each of the game's libraries
// against the file of that name in `libraryDir`: kOther when one differs,
// kSame when one at least was compared and all agree, kUnknown when nothing
// could be compared (no APK or no libraries, an unreadable archive).
ApkLibraries CompareApkLibraries(const std::filesystem::path& apk, const std::filesystem::path& libraryDir);

// For the Default layout `cfg` selects: an APK a file names whose libraries
// are not the layout's is dropped and looked for as on a first start,
// unless the person took it knowingly ("apk_accepted=" in
// "legacy_profile.ini"). The line that tells it; empty when nothing was
// dropped.
std::string DropLegacyApkOfOtherLibraries(PcConfig& cfg, const std::filesystem::path& base);

// The build of the Default layout's libraries as far as it is known: that of
// its APK when the APK's libraries are the layout's, else the one
// "legacy_profile.ini" records unless an APK of other libraries carries that
// name (an earlier release recorded the version's), else that of an APK
// nothing could be compared with; empty otherwise.
std::string LegacyLayoutBuild(const PcConfig& cfg, const std::filesystem::path& base);
// The same, where `apk` already tells CompareApkLibraries of cfg's APK.
std::string LegacyLayoutBuild(const PcConfig& cfg, const std::filesystem::path& base, ApkLibraries apk);

// Records what the Default layout `left` keeps (WriteLegacyProfile) with its
// build as above; `acceptedApk` names an APK of another build the person took
// for it just now, and one taken before stays on record while it is named.
bool KeepLegacyLayout(const std::filesystem::path& base, const PcConfig& left, std::string* error,
                      const std::string& acceptedApk = "");
