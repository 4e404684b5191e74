#pragma once
// Where the game's Android paths live on the host: reads look in the writable
// user folder first and then in the read-only game-data folder; writes always
// land in the user folder, so the game-data folder is never changed.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_containment.h"

class VirtualFs {
 public:
  VirtualFs() = default;

  // Makes both roots canonical, creates the user folder's working subfolders
  // and writes the synthesized kernel files. An empty read-only root means
  // there is no game-data folder.
  void Init(const std::filesystem::path& readOnlyRoot, const std::filesystem::path& userRoot);
  void SetApkPath(const std::filesystem::path& path) { apkPath_ = path; }
  void SetGuiAssetSet(const std::string& name) { guiAssetSet_ = name; }

  // The host path to read; empty when the guest path names nothing the guest
  // may see (the caller's host call then fails with ENOENT).
  std::filesystem::path ResolveRead(std::string_view guestPath) const;
  // The host path to create or change, with its parent folders made; empty
  // when the write is refused.
  std::filesystem::path ResolveWrite(std::string_view guestPath) const;
  // The host folders whose merged contents make up the guest folder, the
  // user folder first.
  std::vector<std::filesystem::path> ResolveDirectories(std::string_view guestPath) const;
  // Before an open that changes `guestPath` at `target` (its ResolveWrite
  // path): when `target` does not exist yet, copies the file that reads of
  // the path see today, so the change starts from the game-data file.
  void CopyOnWrite(std::string_view guestPath, const std::filesystem::path& target) const;

  const std::filesystem::path& ReadOnlyRoot() const { return readOnlyRoot_; }
  const std::filesystem::path& UserRoot() const { return userRoot_; }
  const std::filesystem::path& ProcFolder() const { return procFolder_; }

 private:
  std::filesystem::path Overlay(const std::string& rel) const;
  std::filesystem::path GuiAssetFallback(const std::string& rel) const;
  // Whether a host path the guest wrote lies in one of the two roots.
  bool InsideRoots(const std::filesystem::path& hostPath) const;

  std::filesystem::path readOnlyRoot_;
  std::filesystem::path userRoot_;
  std::filesystem::path procFolder_;
  std::filesystem::path apkPath_;
  std::string guiAssetSet_;
};

// Whether `guestPath` is an Android path placed under the roots; `rel`
// receives its path relative to the roots (possibly empty).
bool MapAndroidPath(std::string_view guestPath, std::string* rel);

// Backslashes become slashes and runs of slashes collapse to one.
std::string NormalizePath(std::string_view guestPath);

