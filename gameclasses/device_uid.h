#pragma once
// The device identifier the game shows its online services: one fixed text
// offline, and online a random one made once per user folder and kept in its
// "device_uid.txt".
#include <cstddef>
#include <functional>
#include <string>

struct PcConfig;

// Fills the buffer with random bytes; false when the source failed.
using RandomSource = std::function<bool(void*, size_t)>;

// Never fails: every problem ends in a generated identifier. A generated
// identifier is stored only when the random source worked and the user
// folder is set; the next call then reads it back.
std::string GetDeviceUid(const PcConfig& settings);
std::string GetDeviceUid(const PcConfig& settings, const RandomSource& random);
