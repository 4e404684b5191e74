#include "config/setting_names.h"

#include <cctype>
#include <initializer_list>

#include "config/game_versions.h"

namespace {

struct NameRow {
  const char* name;
  int value;
};

int LookUp(std::string_view text, std::initializer_list<NameRow> rows, int fallback) {
  std::string key = ToLower(TrimSpace(text));
  for (const NameRow& row : rows) {
    if (key == row.name) return row.value;
  }
  return fallback;
}

}  // namespace

const char* WindowModeName(int mode) {
  switch (mode) {
    case 1: return "borderless";
    case 2: return "fullscreen";
    default: return "windowed";
  }
}

int ParseWindowMode(std::string_view text, int fallback) {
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
                },
                fallback);
}

const char* QualityName(int level) {
  switch (level) {
    case 0: return "Low";
    case 1: return "Medium";
    case 2: return "High";
    default: return "Ultra";
  }
}

const char* QualityPresetName(int level) {
  switch (level) {
    case 0: return "low";
    case 1: return "medium";
    case 2: return "high";
    default: return "ultra";
  }
}

int QualityPresetFromName(std::string_view text, int fallback) {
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
                },
                fallback);
}

const char* GpuModelName(int family) {
  switch (family) {
    case 1: return "Mali-G715";
    case 2: return "Samsung Xclipse 940";
    case 3: return "PowerVR Rogue GE8320";
    default: return "Adreno (TM) 740";
  }
}

const char* TextureFamilyName(int family) {
  switch (family) {
    case 1: return "Mali (ETC1)";
    case 2: return "Xclipse/Tegra (DXT)";
    case 3: return "PowerVR (PVRTC)";
    default: return "Adreno (ATC)";
  }
}

const char* AssetResolutionName(int set) {
  switch (set) {
    case 1: return "480x320";
    case 2: return "960x640";
    case 3: return "2048x1536";
    default: return "auto";
  }
}

bool ParseBoolSetting(std::string_view text) {
  std::string key = ToLower(std::string(text));
  return key == "1" || key == "true" || key == "yes" || key == "on";
}

std::string NormalizeBindingName(std::string_view text) {
  std::string key = ToLower(TrimSpace(text));
  if (key.empty() || key == "none" || key == "unbound" || key == "-") return {};
  return std::string(text);
}

std::string TrimSpace(std::string_view text) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}
