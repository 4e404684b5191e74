/*
 * Translates setting words into numbers and numbers back into words. Readers trim and lower-case
 * the text, then scan a small alias table, returning nothing for an unknown word. Writers index a
 * fixed list of names and fall back to a default for any value outside it. The boolean readers
 * compare the lower-cased text without trimming, and the control-character check works byte by
 * byte.
 */
#include "config/setting_names.h"

#include <initializer_list>

#include "platform/text.h"

namespace {

struct NameRow {
  const char* name;
  int value;
};

std::optional<int> LookUp(std::string_view text, std::initializer_list<NameRow> rows) {
  // Every row name is lower case, so matching is case-insensitive; surrounding spaces are dropped,
  // so " Full " finds 2.
  std::string key = ToLower(TrimSpace(text));
  for (const NameRow& row : rows) {
    if (key == row.name) return row.value;
  }
  return std::nullopt;
}

// The name of `value` counted from 0, or `otherwise` past the end.
const char* Named(int value, std::initializer_list<const char*> names, const char* otherwise) {
  // A negative value also takes `otherwise`; the cast to size_t is reached only for values that
  // are not negative.
  if (value < 0 || static_cast<size_t>(value) >= names.size()) return otherwise;
  return names.begin()[value];
}

}  // namespace

// Example: mode 5 or -1 is written as "windowed", which FindWindowMode reads back as 0.
const char* WindowModeName(int mode) { return Named(mode, {"windowed", "borderless", "fullscreen"}, "windowed"); }

std::optional<int> FindWindowMode(std::string_view text) {
  return LookUp(text,
                {
                    {"windowed", 0},
                    {"window", 0},
                    {"borderless", 1},
                    {"borderless_windowed", 1},
                    {"borderless-windowed", 1},
                    {"fullscreen", 2},
                    {"full", 2},
                    {"exclusive", 2},
                });
}

int ParseWindowMode(std::string_view text, int fallback) { return FindWindowMode(text).value_or(fallback); }

// Only three names are listed, so 3 and every value past it, or below 0, fall to "Ultra";
// QualityPresetName does the same in lower case.
const char* QualityName(int level) { return Named(level, {"Low", "Medium", "High"}, "Ultra"); }

const char* QualityPresetName(int level) { return Named(level, {"low", "medium", "high"}, "ultra"); }

std::optional<int> FindQualityPreset(std::string_view text) {
  return LookUp(text,
                {
                    {"low", 0},
                    {"androidlow", 0},
                    {"medium", 1},
                    {"med", 1},
                    {"mid", 1},
                    {"androidmid", 1},
                    {"high", 2},
                    {"androidhigh", 2},
                    {"ultra", 3},
                    {"xtrahigh", 3},
                    {"extrahigh", 3},
                    {"max", 3},
                    {"androidxtrahigh", 3},
                });
}

int QualityPresetFromName(std::string_view text, int fallback) { return FindQualityPreset(text).value_or(fallback); }

const char* GpuModelName(int family) {
  // A family outside 0..3 reports the same GPU as family 0.
  return Named(family, {"Adreno (TM) 740", "Mali-G715", "Samsung Xclipse 940", "PowerVR Rogue GE8320"},
               "Adreno (TM) 740");
}

const char* TextureFamilyName(int family) {
  return Named(family, {"Adreno (ATC)", "Mali (ETC1)", "Xclipse/Tegra (DXT)", "PowerVR (PVRTC)"}, "Adreno (ATC)");
}

const char* AssetResolutionName(int set) { return Named(set, {"auto", "480x320", "960x640", "2048x1536"}, "auto"); }

bool ParseBoolSetting(std::string_view text) {
  // No trimming here, unlike LookUp, so " true" or "true " is false.
  std::string key = ToLower(std::string(text));
  return key == "1" || key == "true" || key == "yes" || key == "on";
}

std::optional<bool> FindBoolSetting(std::string_view text) {
  if (ParseBoolSetting(text)) return true;
  // FindBoolSetting also compares untrimmed, so text with spaces around it gives nothing rather
  // than false.
  std::string key = ToLower(std::string(text));
  if (key == "0" || key == "false" || key == "no" || key == "off") return false;
  return std::nullopt;
}

std::string NormalizeBindingName(std::string_view text) {
  std::string key = ToLower(TrimSpace(text));
  if (key.empty() || key == "none" || key == "unbound" || key == "-") return {};
  // The original text is returned, not the trimmed lower-cased key, so " Space " keeps its spaces
  // and capital.
  return std::string(text);
}

const char* WindowKeyPurpose(std::string_view keyName) {
  const std::string name = ToLower(keyName);
  if (name == "f10") return "cycles the game window's mode";
  if (name == "f11") return "toggles the game window's fullscreen";
  return nullptr;
}

bool HasControlCharacter(std::string_view text) {
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Compares as unsigned, so UTF-8 bytes of 0x80 and above pass; tab, newline and carriage
    // return are all refused.
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}
