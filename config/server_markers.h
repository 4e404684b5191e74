#pragma once
// Private-server builds of the game download their assets and need no game
// data folder of their own; their library carries marker strings that tell
// them apart.
#include <filesystem>

// True when the file, with ASCII capitals folded, holds any private-server
// marker.
bool FileHasServerMarkers(const std::filesystem::path& file);
