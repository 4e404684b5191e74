#pragma once
// The GL strings the game sees: its extension list is the host's without any
// compressed-texture family, plus the family of the installed game data.
#include <string>

// The version text shown to the game whatever the host runs.
inline constexpr const char kGuestGlVersion[] = "OpenGL ES 2.0 (ANGLE D3D11)";

// Whether the host takes DXT1, DXT3 and DXT5 uploads; whole extension words
// only, so an sRGB-only S3TC host does not count.
bool HostHasDxt(const std::string& hostExtensions);
// The host words minus every compressed-texture word, then the texts of the
// texture profile (TextureFamily numbers; other values add nothing).
std::string BuildGuestExtensions(const std::string& hostExtensions, int textureProfile);
