#pragma once
// Whole-file replacement: the new content goes to a temporary file beside the
// target, is flushed to disk and renamed over it, so a crash or a full disk
// leaves either the old file or the new one, never a torn one.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Replaces (or creates) `path` with `data`, and flushes the file and then its
// folder. Missing parent folders are not created. A new file gets 0666 less
// the process umask; a replaced file keeps its permission bits, and its
// owner and group as far as the process may give them (root always may).
// A link at `path` is replaced, not written through (see LinkTarget). On
// failure answers false, fills `error` with the reason and leaves whatever
// was at `path` untouched, unless only the flush of the folder failed: the
// new file is then in place but may not survive a power cut. No temporary
// file is left behind.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data, std::string* error);

// WriteFileAtomically after creating the missing parent folders of `path`;
// a folder that cannot be made is named in `error` with the reason.
bool WriteFileInNewFolders(const std::filesystem::path& path, std::string_view data, std::string* error);

// Where a chain of symbolic links starting at `path` ends: `path` itself when
// it is no link, otherwise the first path of the chain that is not a link
// (it need not exist). Relative link texts count from the link's folder.
// False, with `error` filled, for a loop or a link that cannot be read.
bool LinkTarget(const std::filesystem::path& path, std::filesystem::path& target, std::string* error);

}  // namespace platform
