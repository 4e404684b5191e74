#pragma once
// Path containment shared by the file mapping, game files, saves and the
// updater: whole components, case-sensitive, never text prefixes.
#include <filesystem>

// Whether `path` lies inside `root` (or is `root`): whole components,
// case-sensitive, after both are made weakly canonical, so links that exist
// are followed.
bool IsPathUnderRoot(const std::filesystem::path& path, const std::filesystem::path& root);
