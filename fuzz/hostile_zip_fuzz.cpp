// One hostile archive through every path that unpacks an archive onto disk:
// save import, APK resource unpacking (the input as the inner resource
// archive of a small APK, and as the APK itself) and update staging, each in
// a fresh folder beside a canary folder. Properties: nothing outside the
// target folder changes (the canary and every other folder of the run stay
// byte-identical, nothing appears or goes), no link appears in a target but
// the ones planted there, no special file and no temporary file is left, the
// update stages none of the names it keeps out, a failed save import leaves
// "doc" as it was, and no target holds more than its budget allows.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gamefiles/apk_resources.h"
#include "gamefiles/file_tree.h"
#include "gamefiles/save_files.h"
#include "gamefiles/zip_directory.h"
#include "gamefiles/zip_writer.h"
#include "platform/text.h"
#include "updater/update_staging.h"

namespace fs = std::filesystem;

namespace {

// Small caps for the one extraction that takes them, so every run stays fast.
const UpdateStagingLimits kUpdateLimits{uint64_t{1} << 20, 256};
// Absolute names in the seeds point here; neither may ever appear.
const char* const kEscapePaths[] = {"/tmp/qxv_hostile_zip_escape", "/dev/shm/qxv_hostile_zip_escape"};

[[noreturn]] void Fail(const std::string& what, const fs::path& where) {
  std::fprintf(stderr, "hostile_zip: %s: %s\n", what.c_str(), where.c_str());
  std::abort();
}

struct Node {
  mode_t mode = 0;  // type and permission bits, links not followed
  std::string content;  // a file's bytes or a link's text
  bool operator==(const Node&) const = default;
};
using Tree = std::map<std::string, Node>;

// Every entry below `root` by its relative path, links not followed; `skip`
// and what lies below it are left out.
void Record(const fs::path& root, const fs::path& folder, const fs::path& skip, Tree& out) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p == skip) continue;
    struct stat info {};
    if (lstat(p.c_str(), &info) != 0) Fail("entry vanished while recorded", p);
    Node node;
    node.mode = info.st_mode;
    if (S_ISREG(info.st_mode)) {
      std::vector<uint8_t> bytes;
      std::error_code readEc;
      if (!ReadWholeFile(p, bytes, readEc)) Fail("file cannot be read", p);
      node.content.assign(bytes.begin(), bytes.end());
    } else if (S_ISLNK(info.st_mode)) {
      node.content = fs::read_symlink(p, ec).string();
    }
    out[p.lexically_relative(root).string()] = node;
    if (S_ISDIR(info.st_mode)) Record(root, p, skip, out);
  }
  if (ec) Fail("folder cannot be listed", folder);
}

Tree Snapshot(const fs::path& root, const fs::path& skip = {}) {
  Tree out;
  Record(root, root, skip, out);
  return out;
}

void Put(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream(file, std::ios::binary) << text;
  if (!IsRegularFileNoThrow(file)) Fail("cannot prepare", file);
}

void PutBytes(const fs::path& file, const uint8_t* data, size_t size) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!IsRegularFileNoThrow(file)) Fail("cannot prepare", file);
}

// The folder of one process: the canary beside the run folders.
struct Site {
  fs::path base;
  fs::path canary;
  fs::path run;
  Tree canary_tree;
  std::string temp_mark;  // in the name of every temporary file this process makes

  Site() {
    char pattern[] = "/dev/shm/qxv_hostile_zip.XXXXXX";
    char* made = mkdtemp(pattern);
    if (made == nullptr) {
      char fallback[] = "/tmp/qxv_hostile_zip.XXXXXX";
      made = mkdtemp(fallback);
    }
    if (made == nullptr) Fail("cannot make a temporary folder", "/dev/shm");
    base = made;
    canary = base / "canary";
    run = base / "run";
    Put(canary / "notes.txt", "the canary must never change");
    Put(canary / "doc" / "character.2.dat", "a save outside every target");
    Put(canary / "res" / "asset_list_base.txt", "assets outside every target");
    canary_tree = Snapshot(base);
    temp_mark = ".part" + std::to_string(getpid()) + "_";
  }
  ~Site() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

Site& TheSite() {
  static Site site;
  return site;
}

// What a target holds: regular files and folders only, no link but the
// planted ones, no temporary file; the bytes of its files.
struct TargetFacts {
  uint64_t bytes = 0;
  uint64_t files = 0;
  std::set<std::string> top;  // first components
};

TargetFacts CheckTarget(const fs::path& target, const std::map<std::string, std::string>& plantedLinks,
                        const std::string& tempMark) {
  TargetFacts facts;
  struct stat info {};
  if (lstat(target.c_str(), &info) != 0) return facts;
  if (!S_ISDIR(info.st_mode)) Fail("target is no folder", target);
  for (const auto& [rel, node] : Snapshot(target)) {
    fs::path relPath(rel);
    facts.top.insert(relPath.begin()->string());
    if (relPath.filename().string().find(tempMark) != std::string::npos) Fail("temporary file left", target / rel);
    if (S_ISLNK(node.mode)) {
      // A copy of a planted link (the save backup) keeps its file name and text.
      auto planted = plantedLinks.find(relPath.filename().string());
      if (planted == plantedLinks.end() || planted->second != node.content) Fail("link created", target / rel);
    } else if (S_ISREG(node.mode)) {
      ++facts.files;
      facts.bytes += node.content.size();
    } else if (!S_ISDIR(node.mode)) {
      Fail("special file created", target / rel);
    }
  }
  return facts;
}

// Runs `operation` and checks that nothing below the site changed but `target`.
template <typename Operation>
void RunContained(Site& site, const fs::path& target, Operation operation) {
  Tree before = Snapshot(site.base, target);
  operation();
  Tree after = Snapshot(site.base, target);
  if (after != before) {
    for (const auto& [rel, node] : after) {
      auto was = before.find(rel);
      if (was == before.end()) Fail("entry created outside the target", site.base / rel);
      if (!(was->second == node)) Fail("entry changed outside the target", site.base / rel);
    }
    Fail("entry removed outside the target", site.base);
  }
  for (const char* escape : kEscapePaths) {
    if (ExistsNoFollow(escape)) Fail("absolute name written", escape);
  }
}

void ClearRun(Site& site) {
  std::error_code ec;
  if (!RemoveTree(site.run, ec)) Fail("cannot clear the run folder", site.run);
}

void CheckSaveImport(Site& site, const uint8_t* data, size_t size) {
  fs::path folder = site.run / "saves";
  fs::path zip = folder / "in" / "backup.zip";
  fs::path userdata = folder / "userdata";
  fs::path doc = userdata / "doc";
  PutBytes(zip, data, size);
  Put(doc / "character.2.dat", "the save before the import");
  Put(doc / "sub" / "extra.dat", "another save");
  std::error_code ec;
  fs::create_directory_symlink(site.canary, doc / "outside", ec);
  if (ec) Fail("cannot plant a link", doc / "outside");
  Tree docBefore = Snapshot(doc);
  uint64_t before = 0;
  for (const auto& [rel, node] : docBefore) before += node.content.size();
  bool ok = false;
  RunContained(site, userdata, [&] {
    std::string message;
    ok = ImportSaveFiles({zip}, userdata, message);
  });
  TargetFacts facts = CheckTarget(userdata, {{"outside", site.canary.string()}}, site.temp_mark);
  for (const std::string& name : facts.top) {
    if (name != "doc" && name.rfind("doc_backup_", 0) != 0) Fail("save import wrote beside doc", userdata / name);
  }
  // The saves there before are kept in a backup beside the imported ones.
  // The mark of this program's export, anyone's to write, raises the budget
  // only to what the export itself writes.
  ZipSource marked(zip);
  ZipDirectoryFacts directory;
  ReadZipDirectory(marked, directory);
  uint64_t budget = directory.comment == kSaveExportComment ? kExportedSavesMaxBytes : kSavesMaxBytes;
  if (facts.bytes > budget + 2 * before) Fail("save import past its budget", userdata);
  if (!ok && Snapshot(doc) != docBefore) Fail("a failed save import changed doc", doc);
  ClearRun(site);
}

// `apk` already written; the resources go to a fresh user folder.
void CheckApkResources(Site& site, const fs::path& apk) {
  fs::path userdata = site.run / "apk_user";
  fs::path res = userdata / "apk" / "res";
  Put(res / "asset_list_base.txt", "resources of an earlier APK");
  std::error_code ec;
  fs::create_directory_symlink(site.canary, res / "outside", ec);
  if (ec) Fail("cannot plant a link", res / "outside");

  RunContained(site, userdata, [&] {
    std::string message;
    PrepareApkResources(apk, {}, userdata, message);
  });
  TargetFacts facts = CheckTarget(userdata, {{"outside", site.canary.string()}}, site.temp_mark);
  if (facts.top != std::set<std::string>{"apk"} || !IsDirectoryNoThrow(userdata / "apk")) {
    Fail("resources written beside apk", userdata);
  }
  std::error_code listEc;
  for (fs::directory_iterator it(userdata / "apk", listEc), end; !listEc && it != end; it.increment(listEc)) {
    std::string name = it->path().filename().string();
    if (name != "res" && name != ".apk_source.txt" && name != ".apk_failed.txt") {
      Fail("resource unpacking left a file beside res", it->path());
    }
  }
  if (facts.bytes > kGameFilesMaxBytes) Fail("resource unpacking past its budget", userdata);
  ClearRun(site);
}

void CheckInnerResources(Site& site, const uint8_t* data, size_t size) {
  ZipWriter writer;
  std::string message;
  if (!writer.Add("AndroidManifest.xml", {}, message) ||
      !writer.Add("res/xR.zip", std::vector<uint8_t>(data, data + size), message)) {
    return;
  }
  std::vector<uint8_t> archive;
  writer.Finish(archive);
  fs::path apk = site.run / "apk_in" / "game.apk";
  PutBytes(apk, archive.data(), archive.size());
  CheckApkResources(site, apk);
}

void CheckOuterResources(Site& site, const uint8_t* data, size_t size) {
  fs::path apk = site.run / "apk_in" / "game.apk";
  PutBytes(apk, data, size);
  CheckApkResources(site, apk);
}

// The names an update never brings into the executable's folder, by their
// lower-cased first component.
bool RefusedUpdateName(const std::string& top, bool settingsFileExists) {
  std::string lower = ToLower(top);
  if (settingsFileExists && lower == kSettingsFileName) return true;
  for (const char* kept : {"userdata", "work_bins", "versions", kUpdateStagingName, kUpdateBackupName,
                           kUpdateArchiveName, kApplyScriptName}) {
    if (lower == kept) return true;
  }
  return false;
}

void CheckUpdateStaging(Site& site, const uint8_t* data, size_t size) {
  fs::path exe = site.run / "exe";
  fs::path staging = exe / kUpdateStagingName;
  fs::path archive = exe / kUpdateArchiveName;
  // Both ways, decided by the input so each input always meets the same folder.
  const bool settingsFileExists = size % 2 == 0;
  PutBytes(archive, data, size);
  Put(exe / kProgramFileName, "the program before the update");
  if (settingsFileExists) Put(exe / kSettingsFileName, "[video]\nwidth=1280\n");
  Put(exe / "userdata" / "doc" / "character.2.dat", "the user's save");
  Put(exe / "work_bins" / "lib" / "arm64-v8a" / "libZentoro.so", "the game's code");
  Put(exe / "versions" / "v1" / "profile.ini", "online_mode=false\n");

  bool ok = false;
  RunContained(site, staging, [&] {
    std::string error;
    ok = ApplyUpdateArchive(archive, staging, exe, error, kUpdateLimits);
  });
  TargetFacts facts = CheckTarget(staging, {}, site.temp_mark);
  for (const std::string& name : facts.top) {
    if (RefusedUpdateName(name, settingsFileExists)) Fail("update staged a name it keeps out", staging / name);
  }
  if (facts.bytes > kUpdateLimits.max_bytes) Fail("update staging past its byte budget", staging);
  if (facts.files > kUpdateLimits.max_entries) Fail("update staging past its entry budget", staging);
  if (ok) {
    for (const auto& [rel, node] : Snapshot(staging)) {
      mode_t bits = node.mode & 07777;
      if (S_ISREG(node.mode) && bits != 0644 && bits != 0755) Fail("staged file with an odd mode", staging / rel);
    }
    struct stat program {};
    if (lstat((staging / kProgramFileName).c_str(), &program) != 0 || (program.st_mode & 07777) != 0755) {
      Fail("staged program not executable", staging / kProgramFileName);
    }
  }
  ClearRun(site);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Site& site = TheSite();
  ClearRun(site);
  CheckSaveImport(site, data, size);
  CheckInnerResources(site, data, size);
  CheckOuterResources(site, data, size);
  CheckUpdateStaging(site, data, size);
  if (Snapshot(site.base) != site.canary_tree) Fail("the site changed", site.base);
  return 0;
}
