#pragma once
// Path containment shared by the file mapping, game files, saves and the
// updater: whole components, case-sensitive, never text prefixes.
#include <filesystem>
#include <string_view>

// Whether a "/"-separated name (an archive entry's) holds a part that is
// exactly "..", which would climb out of the folder it is written below;
// ".." inside a part is an ordinary name.
bool NameClimbsOut(std::string_view name);

// Whether `path` lies inside `root` (or is `root`): whole components,
// case-sensitive, after both are made weakly canonical, so links that exist
// are followed.
bool IsPathUnderRoot(const std::filesystem::path& path, const std::filesystem::path& root);
