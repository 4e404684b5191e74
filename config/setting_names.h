#pragma once
// The small name tables of the settings file and the log: setting values as
// words and back, and the check the reader makes of every value.
#include <optional>
#include <string>
#include <string_view>

// 1 "borderless", 2 "fullscreen", anything else "windowed".
const char* WindowModeName(int mode);
// Trimmed and lower-cased; nothing for a word it does not know.
std::optional<int> FindWindowMode(std::string_view text);
// FindWindowMode, with `fallback` for an unknown word.
int ParseWindowMode(std::string_view text, int fallback);

// Log text: "Low", "Medium", "High", anything else "Ultra".
const char* QualityName(int level);
// File text: "low", "medium", "high", anything else "ultra".
const char* QualityPresetName(int level);
// Trimmed and lower-cased, with the Android preset names as aliases;
// nothing for a word it does not know.
std::optional<int> FindQualityPreset(std::string_view text);
// FindQualityPreset, with `fallback` for an unknown word.
int QualityPresetFromName(std::string_view text, int fallback);

// The GPU the game is told about for a texture family.
const char* GpuModelName(int family);
const char* TextureFamilyName(int family);
// 1 "480x320", 2 "960x640", 3 "2048x1536", anything else "auto".
const char* AssetResolutionName(int set);

// "1", "true", "yes", "on" (any case) are true; everything else is false.
bool ParseBoolSetting(std::string_view text);
// "1", "true", "yes", "on" true and "0", "false", "no", "off" false (any
// case); nothing for any other text.
std::optional<bool> FindBoolSetting(std::string_view text);
// Empty, "none", "unbound" and "-" (trimmed, any case) mean no key; anything
// else is kept as given.
std::string NormalizeBindingName(std::string_view text);

// What the game window does with a key it keeps for itself (F10, F11; any
// case), so the key cannot drive the game; null for any other key name.
const char* WindowKeyPurpose(std::string_view keyName);

// True when `text` holds a byte below 0x20 or 0x7F, which no line of the
// settings file or a profile can carry.
bool HasControlCharacter(std::string_view text);
