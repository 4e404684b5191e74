/*
 * Sorts a game library and APK into a known build and finds version numbers in text. Probing reads
 * the ELF64 program headers once, then maps each probe word's virtual address through the loadable
 * segments to a file offset and compares the little-endian word stored there. Classification
 * checks the library's digest and server markers before the APK manifest, so a marked non-stock
 * library wins over whatever the manifest says. The version helpers share ExtractVersionNumber's
 * rule for what counts as a version run.
 */
#include "gamefiles/game_build.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <vector>

#include "config/game_versions.h"
#include "config/path_checks.h"
#include "gamefiles/apk_manifest.h"
#include "guest/elf_headers.h"
#include "platform/little_endian.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMinVariantSize = 0x1300000;
constexpr uint16_t kMaxProgramHeaders = 64;
const char kStockPackage[] = "com.qo.games.qv_row";
const char kStockVersion[] = "14.0.1";

// Opened at the end so the constructor learns the size; a failed open leaves the size at 0, so
// every ReadAt fails.
class FileReader {
 public:
  explicit FileReader(const fs::path& path) : in_(path, std::ios::binary | std::ios::ate) {
    if (in_) {
      std::streamoff end = in_.tellg();
      if (end >= 0) size_ = static_cast<uint64_t>(end);
    }
  }
  bool ok() const { return static_cast<bool>(in_); }
  uint64_t size() const { return size_; }
  bool ReadAt(uint64_t offset, size_t count, uint8_t* out) {
    // Subtracting from the size instead of adding to the offset cannot overflow: with size 100,
    // offset 98 and count 4, 4 > 2 rejects the read.
    if (offset > size_ || count > size_ - offset) return false;
    // A failed earlier read leaves the stream's fail bit set, which would make this seek fail too.
    in_.clear();
    if (!in_.seekg(static_cast<std::streamoff>(offset))) return false;
    in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    return in_.gcount() == static_cast<std::streamsize>(count);
  }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

// A virtual range [first, end) whose bytes start at fileOffset in the file.
struct Segment {
  uint64_t first;
  uint64_t end;
  uint64_t fileOffset;
};

// Appends only PT_LOAD entries. It fails on a non-ELF64 header, on entries smaller than a program
// header, on 0 or more than kMaxProgramHeaders entries, and on any unreadable entry.
bool ReadLoadableSegments(FileReader& file, std::vector<Segment>& segments) {
  uint8_t headerBytes[kElfHeaderSize];
  if (!file.ReadAt(0, sizeof headerBytes, headerBytes)) return false;
  ElfHeader header = ParseElfHeader(headerBytes);
  if (!header.elf64) return false;
  if (header.phentsize < kElfProgramHeaderSize || header.phnum < 1 || header.phnum > kMaxProgramHeaders) return false;
  for (uint16_t i = 0; i < header.phnum; ++i) {
    std::optional<uint64_t> at = ProgramHeaderOffset(header, i);
    if (!at) return false;
    uint8_t entry[kElfProgramHeaderSize];
    if (!file.ReadAt(*at, sizeof entry, entry)) return false;
    ElfPhdr ph = ParseProgramHeader(entry);
    if (ph.type != kPtLoad) continue;
    // The end saturates at the largest value instead of wrapping, so a huge filesz cannot produce
    // a small end.
    uint64_t end = ph.filesz > std::numeric_limits<uint64_t>::max() - ph.vaddr ? std::numeric_limits<uint64_t>::max()
                                                                               : ph.vaddr + ph.filesz;
    segments.push_back({ph.vaddr, end, ph.offset});
  }
  return true;
}

// The first segment holding all four bytes decides the result; an address in no segment counts as
// a mismatch.
bool ProbeWordMatches(FileReader& file, const std::vector<Segment>& segments, const KnownBuildWord& probe) {
  if (probe.address > std::numeric_limits<uint64_t>::max() - 4) return false;
  for (const Segment& s : segments) {
    if (s.first > probe.address || probe.address + 4 > s.end) continue;
    // With first 0x1000, fileOffset 0x200 and address 0x1010, the word is read at 0x210.
    uint64_t offset = probe.address - s.first + s.fileOffset;
    // A smaller result means the addition wrapped around.
    if (offset < s.fileOffset) return false;
    uint8_t word[4];
    if (!file.ReadAt(offset, sizeof word, word)) return false;
    return ReadLe32(word) == probe.word;
  }
  return false;
}

std::string TextAfterLastDot(const std::string& text) {
  size_t dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(dot + 1);
}

}  // namespace

bool ProbeGameLibraryVariant(const fs::path& library, const KnownBuildTable& builds) {
  if (builds.probe_words.empty()) return false;
  FileReader file(library);
  if (!file.ok() || file.size() < kMinVariantSize) return false;
  std::vector<Segment> segments;
  if (!ReadLoadableSegments(file, segments)) return false;
  // A single mismatched or unreadable probe rejects the library.
  for (const KnownBuildWord& probe : builds.probe_words) {
    if (!ProbeWordMatches(file, segments, probe)) return false;
  }
  return true;
}

// The manifest's version builds the name, and only the first matching suffix is added. For
// example, package com.x.games.foo with version 14.2 gives QXV-v14.2-foo.
std::string ClassifyGameBuild(const fs::path& apk, const fs::path& library, const KnownBuildTable& builds) {
  std::string digest;
  bool stock = false;
  if (!library.empty()) {
    digest = platform::Sha256FileHex(library);
    stock = IsStockDigest(digest, builds);
    if (!stock && FileHasServerMarkers(library)) return "Halcyra";
  }
  ApkManifestInfo manifest = ReadApkManifest(apk);
  std::string fileName = ToLower(apk.filename().string());
  if (!manifest.version_name.empty()) {
    const std::string& package = manifest.package;
    std::string name = "QXV-v" + manifest.version_name;
    bool stockPackage = package.empty() || package == kStockPackage;
    if (fileName.find("premium") != std::string::npos) {
      name += "-Premium";
    } else if (package.size() >= 3 && package.compare(package.size() - 3, 3, "_na") == 0) {
      name += "-NA";
    } else if (!stockPackage) {
      name += "-" + TextAfterLastDot(package);
    } else if (!builds.stock_digest.empty() && manifest.version_name == kStockVersion && !digest.empty() &&
               !stock) {
      // Without a known stock digest every library would look changed.
      name += "-Mod";
    }
    return SanitizeVersionName(name);
  }
  // Without a manifest version, only a stock digest gives a version-based name; otherwise the
  // APK's file stem is used.
  if (stock) return std::string("QXV-v") + kStockVersion;
  return SanitizeVersionName(apk.stem().string());
}

std::string ApkBuildName(const fs::path& apk) {
  if (!IsRegularFileNoThrow(apk)) return {};
  ApkManifestInfo manifest = ReadApkManifest(apk);
  if (manifest.version_name.empty() && manifest.package.empty()) return {};
  std::string name = "QXV";
  if (!manifest.version_name.empty()) name += " v" + manifest.version_name;
  if (!manifest.package.empty() && manifest.package != kStockPackage) name += " (" + manifest.package + ")";
  // A profile holds it on one line.
  for (char& c : name) {
    // Control characters become '?', so the name cannot break the line.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return name;
}

std::string InstalledVersionNumber(const std::string& versionFolder) {
  const std::string prefix = "QXV-v";
  if (versionFolder.rfind(prefix, 0) != 0) return {};
  // The substring starts at the 'v', so one-dot numbers are accepted. For "QXV-v14.2-NA",
  // "v14.2-NA" gives "14.2".
  const std::string number = ExtractVersionNumber(versionFolder.substr(prefix.size() - 1));
  // The number must begin right after the prefix. "QXV-vX 14.0.1" yields "14.0.1" from a later
  // position, so the result is empty.
  return versionFolder.compare(prefix.size(), number.size(), number) == 0 ? number : std::string();
}

std::string GetGameVersionString(const PcConfig& cfg) {
  if (!cfg.apk_path.empty() && IsRegularFileNoThrow(cfg.apk_path)) {
    std::string version = ReadApkManifest(cfg.apk_path).version_name;
    if (!version.empty()) return version;
  }
  std::string fromFolder = ExtractVersionNumber(cfg.active_version);
  if (!fromFolder.empty()) return fromFolder;
  if (!cfg.apk_path.empty()) {
    std::string fromFile = ExtractVersionNumber(fs::path(cfg.apk_path).filename().string());
    if (!fromFile.empty()) return fromFile;
  }
  return kStockVersion;
}

// Runs are tried left to right, and a rejected run is skipped whole. "build 3.2 v14.0.1" rejects
// "3.2" because it has one dot and no 'v', then returns "14.0.1".
std::string ExtractVersionNumber(const std::string& text) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  while (i < text.size()) {
    if (!isDigit(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    int dots = 0;
    while (i < text.size()) {
      if (isDigit(text[i])) {
        ++i;
      } else if (text[i] == '.' && i + 1 < text.size() && isDigit(text[i + 1])) {
        ++dots;
        ++i;
      } else {
        break;
      }
    }
    bool afterV = start > 0 && (text[start - 1] == 'v' || text[start - 1] == 'V');
    if (dots >= 2 || (dots == 1 && afterV)) return text.substr(start, i - start);
  }
  return {};
}
