/*
 * Decides whether an APK belongs to the Default (legacy) layout by comparing the CRC-32 values its
 * zip directory lists for three game libraries with CRCs computed from the layout's installed
 * files. That comparison drives three things: dropping a named APK of other libraries and
 * searching for one again, deriving the layout's build from the APK or from "legacy_profile.ini",
 * and writing that build back through KeepLegacyLayout.
 */
#include "gamefiles/legacy_layout.h"

#include <zlib.h>

#include <array>
#include <fstream>
#include <optional>
#include <vector>

#include "config/game_versions.h"
#include "config/path_checks.h"
#include "gamefiles/game_build.h"
#include "gamefiles/zip_directory.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 3> kComparedLibraries = {"libZentoro.so", "libc++_shared.so", "libfmodex.so"};
// Entry names must equal this prefix plus the library name exactly, so only the arm64-v8a copies
// are ever compared.
constexpr char kLibraryEntryPrefix[] = "lib/arm64-v8a/";
constexpr size_t kCrcChunk = 1 << 16;

std::optional<uint32_t> FileCrc32(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::vector<char> chunk(kCrcChunk);
  // The last short read sets failbit but still leaves gcount set, so it is hashed too; a 100 KiB
  // file is hashed as 64 KiB, then 36 KiB.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(in.gcount()));
  }
  // Only bad() marks a read error; eof and fail after the final chunk are expected.
  if (in.bad()) return std::nullopt;
  return static_cast<uint32_t>(crc);
}

}  // namespace

ApkLibraries CompareApkLibraries(const fs::path& apk, const fs::path& libraryDir) {
  if (apk.empty() || libraryDir.empty() || !IsRegularFileNoThrow(apk)) return ApkLibraries::kUnknown;
  ZipSource source(apk);
  if (!source.ok()) return ApkLibraries::kUnknown;
  std::array<std::optional<uint32_t>, kComparedLibraries.size()> listed;
  // The callback returns true so that every entry is visited.
  bool readable = WalkZipDirectory(source, [&](const ZipEntry& entry) {
    for (size_t i = 0; i < kComparedLibraries.size(); ++i) {
      if (entry.name == std::string(kLibraryEntryPrefix) + kComparedLibraries[i]) listed[i] = entry.crc32;
    }
    return true;
  });
  if (!readable) return ApkLibraries::kUnknown;
  bool compared = false;
  // A library missing from the APK or the folder is skipped. Any single mismatch returns kOther,
  // even after earlier matches. If one library is listed and matches while the others are absent,
  // the result is kSame.
  for (size_t i = 0; i < kComparedLibraries.size(); ++i) {
    if (!listed[i]) continue;
    const std::optional<uint32_t> installed = FileCrc32(libraryDir / kComparedLibraries[i]);
    if (!installed) continue;
    if (*installed != *listed[i]) return ApkLibraries::kOther;
    compared = true;
  }
  return compared ? ApkLibraries::kSame : ApkLibraries::kUnknown;
}

std::string DropLegacyApkOfOtherLibraries(PcConfig& cfg, const fs::path& base) {
  // A found APK is no record: it is told as of another build where it is one.
  if (!cfg.active_version.empty() || cfg.apk_path.empty() || IsFoundFolder(cfg, &PcConfig::apk_path)) return {};
  if (CompareApkLibraries(cfg.apk_path, cfg.work_bins_dir) != ApkLibraries::kOther) return {};
  // An APK the person accepted knowingly stays named despite other libraries.
  if (ReadVersionProfileFile(LegacyProfilePath(base)).apk_accepted == cfg.apk_path) return {};
  const std::string dropped = cfg.apk_path;
  cfg.apk_path.clear();
  // Clearing the path lets ResolveGamePaths search for an APK again, and the message reports what
  // that search found.
  ResolveGamePaths(cfg, base);
  return "The APK " + dropped + " named for the Default (legacy) layout holds other libraries than the layout's own (" +
         cfg.work_bins_dir + "): it is not used for that layout, and " +
         (cfg.apk_path.empty() ? std::string("no other APK was found") : cfg.apk_path + " was found instead") +
         ". Choose the layout's own APK in Files & saves.";
}

std::string LegacyLayoutBuild(const PcConfig& cfg, const fs::path& base) {
  return LegacyLayoutBuild(cfg, base, CompareApkLibraries(cfg.apk_path, cfg.work_bins_dir));
}

std::string LegacyLayoutBuild(const PcConfig& cfg, const fs::path& base, ApkLibraries apk) {
  if (apk == ApkLibraries::kSame) return ApkBuildName(cfg.apk_path);
  const VersionProfile recorded = ReadVersionProfileFile(LegacyProfilePath(base));
  if (!recorded.apk_build.empty()) {
    // Each APK's libraries are read once: the one on record is mostly the one named.
    const std::string onRecord = recorded.apk_path.value_or("");
    const bool recordedOther = !onRecord.empty() && onRecord != cfg.apk_path &&
                               CompareApkLibraries(onRecord, cfg.work_bins_dir) == ApkLibraries::kOther;
    if ((recordedOther && ApkBuildName(onRecord) == recorded.apk_build) ||
        (apk == ApkLibraries::kOther && ApkBuildName(cfg.apk_path) == recorded.apk_build)) {
      return {};
    }
    return recorded.apk_build;
  }
  // For kOther nothing is known, so this returns empty; for kUnknown the named APK's build is the
  // best guess.
  return apk == ApkLibraries::kUnknown ? ApkBuildName(cfg.apk_path) : std::string();
}

bool KeepLegacyLayout(const fs::path& base, const PcConfig& left, std::string* error, const std::string& acceptedApk) {
  // An empty acceptedApk keeps the earlier acceptance on record.
  const std::string accepted =
      acceptedApk.empty() ? ReadVersionProfileFile(LegacyProfilePath(base)).apk_accepted : acceptedApk;
  return WriteLegacyProfile(base, left, error, LegacyLayoutBuild(left, base), accepted);
}
