/*
 * Maps texture-family numbers and UI asset-set numbers to the names users see, and gives a default
 * name for any number not listed.
 */
#include "gamefiles/texture_names.h"

#include "config/texture_family.h"

const char* TextureFamilyName(int family) {
  switch (family) {
    case kTextureFamilyEtc1: return "Mali (ETC1)";
    case kTextureFamilyDxt: return "Xclipse/Tegra (DXT)";
    case kTextureFamilyPvrtc: return "PowerVR (PVRTC)";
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
