#pragma once
// Folder walks and file replacement shared by the game-file operations.
// Walks never throw: a folder that vanishes or cannot be read ends the walk
// with what was visited so far; folders without permission are skipped;
// links to folders are never entered.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "config/path_checks.h"

// Calls `visit` for every entry below `folder`, depth first in listing order,
// until it returns false. False when `folder` cannot be listed at all.
bool WalkFolderTree(const std::filesystem::path& folder,
                    const std::function<bool(const std::filesystem::directory_entry&)>& visit);

// Copies the tree below `from` into the existing folder `to`: folders made,
// files copied over what is there, links copied as links. `ec` holds the
// first error, which ends the copy.
void CopyFolderTree(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

enum class ReplaceStage { kDone, kOpen, kWrite, kRename };

// Writes `bytes` to a new file beside `destination` and renames it over
// `destination`, so a failure leaves an earlier file untouched. On failure
// the temporary file is gone and `ec` says why.
ReplaceStage ReplaceFileContents(const std::filesystem::path& destination, const std::vector<uint8_t>& bytes,
                                 std::error_code& ec);

// Whether a file written at `target` stays inside `root`: links that exist
// are followed by the test, and a link whose target is missing is refused,
// since writing it would create that target wherever it points.
bool IsContainedWriteTarget(const std::filesystem::path& target, const std::filesystem::path& root);

// Creates the parent folders and writes `bytes` to `target`, truncating it;
// true when the file was opened and written without error.
bool WriteFileBytes(const std::filesystem::path& target, const std::vector<uint8_t>& bytes);

// The first line of a text file without its line end; empty when unreadable.
std::string ReadFirstLine(const std::filesystem::path& file);

// The whole file; false when it cannot be opened or read. A file too large
// for memory throws std::bad_alloc, so no caller mistakes it for unreadable.
bool ReadWholeFile(const std::filesystem::path& file, std::vector<uint8_t>& bytes, std::error_code& ec);

// `p` resolved against the file system (weakly canonical); empty on error.
std::filesystem::path ResolvedPath(const std::filesystem::path& p);
