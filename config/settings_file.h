#pragma once
// The settings file "qxv_pc.ini": where it lives, how it is read into a
// PcConfig and written back. Reading never fails; unknown keys and empty
// values are skipped line by line, and a value that cannot be read leaves
// its field as it was (a number followed by other text gives that number).
//
// A value is the text after "=", trimmed, cut at the first "#" or ";" (a
// comment). A value whose text begins and ends with a double quote is taken
// literally from between the quotes, comment characters and edge spaces
// included; the writer quotes exactly the values that need it, so every
// value the program holds reads back unchanged. Control characters cannot be
// held: the reader ignores such a value and the writer leaves its line out.
// A UTF-8 byte-order mark at the start is skipped, and kept when the file is
// written again.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/pc_config.h"

// True when the settings file can hold `value`: it has no control character
// (bytes below 0x20, and 0x7F).
bool SettingValueFits(std::string_view value);

// A value of the file that could not be read as written: an unknown word,
// no number or a number followed by other text, a key name no key has.
struct UnreadableSetting {
  std::string key;    // as written
  std::string value;  // as written
  std::string used;   // what the record holds instead, as the file writes it

  bool operator==(const UnreadableSetting&) const = default;
};

// The record that `text` (the file's content) describes, starting from the
// defaults, with the legacy keys folded in and the invariants restored. The
// folder fields are left as written. The keys of values ignored for holding
// a control character are added to `refused` when given; the values that
// could not be read, in file order, to `unreadable`.
PcConfig ParsePcConfigText(std::string_view text, std::vector<std::string>* refused = nullptr,
                           std::vector<UnreadableSetting>* unreadable = nullptr);

// The file's content for `config`: fixed sections, comments and key order.
// The keys of values left out for holding a control character are added to
// `leftOut` when given. A key whose text in `former` (the file's content so
// far) still reads as the record's value keeps that text, so a value set by
// hand stays as the user wrote it; an empty text key the former file holds
// with an empty value stays there, empty. A folder key the program found
// (PcConfig::found_folders) is written empty.
std::string FormatPcConfigText(const PcConfig& config, std::vector<std::string>* leftOut = nullptr,
                               std::string_view former = {});

// "Settings file PATH: KEY=VALUE cannot be read, USED is used".
std::string UnreadableSettingLine(const std::filesystem::path& path, const UnreadableSetting& setting);

// The record from the file at `path` (the defaults when it is missing or
// cannot be read, which is said on standard error),
// with the derived game folders completed under the base folder (the
// overload takes it, so tests can point it anywhere). Each ignored or
// unreadable value is named in one line on standard error.
PcConfig LoadPcConfig(const std::filesystem::path& path);
PcConfig LoadPcConfig(const std::filesystem::path& path, const std::filesystem::path& base);

// LoadPcConfig that tells a missing file (the defaults) from one that is there
// but cannot be read: false then, with `message` naming the file and the
// cause, and `config` holding the defaults, which must never be saved over it.
// With `unreadable` given, the unreadable values go there instead of to
// standard error.
bool ReadPcConfigFile(const std::filesystem::path& path, const std::filesystem::path& base, PcConfig& config,
                      std::string& message, std::vector<UnreadableSetting>* unreadable = nullptr);

// Writes the whole file, creating missing parent folders; values the file
// already holds keep their text (see FormatPcConfigText). The old file is
// replaced only once the new one is complete on disk; when `path` is a
// symbolic link, the file it points to is replaced and the link kept. A
// value left out (see FormatPcConfigText) is named on standard error and
// does not stop the rest. On false, `message` (when given) says why.
bool SavePcConfig(const std::filesystem::path& path, const PcConfig& config, std::string* message = nullptr);

// Writes `config` when nothing at all exists at `path`, with the folder keys
// there and empty; the result is ignored.
void EnsureDefaultConfig(const std::filesystem::path& path, const PcConfig& config);

// "qxv_pc.ini" in the executable's folder when it exists there; otherwise one
// folder up inside a source tree; otherwise the executable's folder. The
// overload takes that folder, so tests can point it anywhere.
std::filesystem::path FindConfigIniPath();
std::filesystem::path FindConfigIniPath(const std::filesystem::path& exeDir);
