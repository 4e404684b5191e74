#pragma once
// The path tests every folder rule of the program uses: error-code forms that
// never throw, and the one lexical normal form stored for derived folders.
#include <filesystem>

// Lexically normal, without the trailing separator that "a/b/.." leaves.
std::filesystem::path NormalPath(const std::filesystem::path& p);

// Links followed; false when the type cannot be read.
bool IsRegularFileNoThrow(const std::filesystem::path& p);
bool IsDirectoryNoThrow(const std::filesystem::path& p);
// Any kind of entry, links not followed.
bool ExistsNoFollow(const std::filesystem::path& p);
