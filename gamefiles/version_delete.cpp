/*
 * Deletes an installed game version and reports the outcome in a message. The version is either a
 * named folder under base/versions or the legacy userdata and work_bins pair. Each target is
 * resolved first, and roots, paths outside their place, and folders holding the read-only game
 * data are refused. A kDeletion SavesGameLock on the saves is taken before any removal and kept
 * until the removal ends, so a running game blocks the delete. Each target is renamed to a hidden
 * name beside it and only then removed.
 */
#include "gamefiles/version_delete.h"

#include <memory>
#include <system_error>

#include "config/game_versions.h"
#include "gamefiles/file_tree.h"
#include "gamefiles/saves_game_lock.h"
#include "platform/path_containment.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWorkBinsSearchLevels = 3;

// Follows links, like the game would when it opens the folder.
bool ExistsReadable(const fs::path& p) {
  std::error_code ec;
  fs::file_status status = fs::status(p, ec);
  return !ec && fs::exists(status);
}

// One name for a folder inside "versions": not hidden (hidden names are never
// versions), no separator, no NUL.
bool IsPlainFolderName(const std::string& name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Renames `target` to a hidden name beside it, which no listing shows, so a
// removal that stops halfway leaves nothing that looks like a version.
bool MoveOutOfSight(const fs::path& target, fs::path& hidden, std::error_code& ec) {
  fs::path normal = NormalPath(target);
  return RenameToFreshName(normal, normal.parent_path(), DeletionNamePrefix(normal.filename().string()), hidden, ec);
}

// The end of the refusal while a game runs on the saves that would go.
// Why the saves a deletion would remove are held, and what is refused.
std::string SavesStillHeld(const fs::path& doc, const SavesGameLock& holder, const char* refused) {
  return holder.HolderText(doc) + "; " + refused +
         (holder.deletion() ? ". Wait until that deletion has ended." : ". Close the game, then try again.");
}

// Example: base/work_bins/lib/arm64-v8a is checked at arm64-v8a, then lib, then work_bins, which
// is returned. A path with no work_bins within those three levels comes back as given, not
// normalised.
fs::path WorkBinsFolderOf(const fs::path& libraryDir) {
  fs::path current = NormalPath(libraryDir);
  for (int level = 0; level < kWorkBinsSearchLevels; ++level) {
    if (!current.has_parent_path() || current.parent_path() == current) break;
    if (current.filename() == "work_bins") return current;
    current = current.parent_path();
  }
  return libraryDir;
}

}  // namespace

fs::path VersionFolderPath(const fs::path& base, const std::string& folderName) {
  return NormalPath(base / "versions" / folderName);
}

bool DeleteVersionFolder(const fs::path& base, const std::string& name, const fs::path& readonly_files_dir,
                         std::string& message) {
  // An empty name stands for the legacy layout at the base folder, whose library path lies two
  // levels inside work_bins.
  if (name.empty()) {
    return DeleteVersionData(base / "userdata", base / "work_bins" / "lib" / "arm64-v8a", readonly_files_dir,
                             message);
  }
  return DeleteVersionFolderNamed(base, SanitizeVersionName(name), readonly_files_dir, message);
}

bool DeleteVersionFolderNamed(const fs::path& base, const std::string& folderName,
                              const fs::path& readonly_files_dir, std::string& message) {
  fs::path root = NormalPath(base / "versions");
  if (!IsPlainFolderName(folderName)) {
    message = "Refused unsafe version folder path.";
    return false;
  }
  fs::path target = VersionFolderPath(base, folderName);
  // Absence counts as success. Since status follows links, a link whose target is gone is reported
  // absent and left in place.
  if (!ExistsReadable(target)) {
    message = "Version folder '" + folderName + "' is already absent.";
    return true;
  }
  fs::path resolvedRoot = ResolvedPath(root);
  fs::path resolvedTarget = ResolvedPath(target);
  // Both sides are compared resolved, so a version name that is a link leading outside versions,
  // or back to versions itself, is refused.
  if (resolvedRoot.empty() || resolvedTarget.empty() || resolvedTarget == resolvedRoot ||
      !IsPathUnderRoot(resolvedTarget, resolvedRoot)) {
    message = "Refused unsafe version folder path.";
    return false;
  }
  if (!readonly_files_dir.empty()) {
    fs::path data = ResolvedPath(readonly_files_dir);
    // Refused when the game data folder is this version or lies anywhere inside it; a data folder
    // that cannot be resolved does not block.
    if (!data.empty() && IsPathUnderRoot(data, resolvedTarget)) {
      message = "Refused to delete read-only game data folder.";
      return false;
    }
  }
  // Held until the folder is gone, so no game starts on it meanwhile.
  const fs::path doc = target / "userdata" / "doc";
  // The lock lives until this function returns, so it covers both the rename and the removal
  // below.
  SavesGameLock game(doc, SavesGameLock::kDeletion);
  if (game.busy()) {
    message = SavesStillHeld(doc, game, "the version is not deleted");
    return false;
  }
  std::error_code ec;
  fs::path hidden;
  if (!MoveOutOfSight(target, hidden, ec)) {
    message = "Could not delete version '" + folderName + "': " + ec.message();
    return false;
  }
  // A removal that stops halfway leaves the rest under the hidden name, which sits beside the
  // version in versions, so the message names it there.
  if (!RemoveTree(hidden, ec)) {
    message = "Could not delete version '" + folderName + "': " + ec.message() + ". What remains of it is in versions/" +
              hidden.filename().string() + ".";
    return false;
  }
  message = "Deleted version folder versions/" + folderName + " (userdata & work_bins).";
  return true;
}

bool DeleteVersionData(const fs::path& userdata, const fs::path& library_dir, const fs::path& readonly_files_dir,
                       std::string& message) {
  SafeRemoveContext ctx;
  if (!readonly_files_dir.empty()) ctx.protected_dir = ResolvedPath(readonly_files_dir);
  // A user folder that stays is not looked into: nothing is written there.
  std::unique_ptr<SavesGameLock> game;
  // The lock is taken only when the user folder will really be removed, and `game` keeps it across
  // both removals.
  if (IsSafeRemovalTarget(ctx.protected_dir, userdata)) {
    game = std::make_unique<SavesGameLock>(userdata / "doc", SavesGameLock::kDeletion);
    if (game->busy()) {
      message = SavesStillHeld(userdata / "doc", *game, "userdata and work_bins are not deleted");
      return false;
    }
  }
  SafeRemove(ctx, userdata, "userdata");
  SafeRemove(ctx, WorkBinsFolderOf(library_dir), "work_bins");
  if (ctx.errors.empty()) {
    // No errors and nothing removed means both targets were already missing; a refused target
    // lands in errors, not here.
    message = ctx.removed > 0 ? "Deleted userdata and work_bins folders cleanly."
                              : "userdata and work_bins folders are already absent.";
    return true;
  }
  message.clear();
  for (const std::string& line : ctx.errors) {
    if (!message.empty()) message += "\n";
    message += line;
  }
  return false;
}

void SafeRemove(SafeRemoveContext& ctx, const fs::path& target, const char* what) {
  if (target.empty() || !ExistsReadable(target)) return;
  if (!IsSafeRemovalTarget(ctx.protected_dir, target)) {
    ctx.errors.push_back(std::string("Refused unsafe ") + what + " path: " + target.string());
    return;
  }
  std::error_code ec;
  fs::path hidden;
  if (!MoveOutOfSight(target, hidden, ec)) {
    ctx.errors.push_back(std::string("Could not remove ") + what + ": " + ec.message());
    return;
  }
  if (!RemoveTree(hidden, ec)) {
    ctx.errors.push_back(std::string("Could not remove ") + what + ": " + ec.message() + ". What remains of it is in " +
                         hidden.string() + ".");
    return;
  }
  ++ctx.removed;
}

bool IsSafeRemovalTarget(const fs::path& protected_dir, const fs::path& target) {
  if (target.empty()) return false;
  // The resolved path is checked when it can be had, else the lexically normal one; the root and a
  // path without a final name are refused.
  fs::path c = ResolvedPath(target);
  if (c.empty()) c = NormalPath(target);
  if (c == c.root_path() || c.filename().empty()) return false;
  if (protected_dir.empty()) return true;
  // Refused when protected_dir lies under c, that is when removing c would take the game data
  // folder with it.
  return !IsPathUnderRoot(protected_dir, c);
}
