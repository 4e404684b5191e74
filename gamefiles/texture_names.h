#pragma once
// The one table of texture-family and UI-asset-set names. Texture families
// are numbered as in config/texture_family.h (the graphics bridge's texture
// profile uses the same numbers); UI asset set: 0 automatic, 1 480x320,
// 2 960x640, 3 2048x1536. Logs, the status line and the configurator show
// these names.

// "Adreno (ATC)", "Mali (ETC1)", "Xclipse/Tegra (DXT)", "PowerVR (PVRTC)";
// any other number gives the ATC name.
const char* TextureFamilyName(int family);

// "auto", "480x320", "960x640", "2048x1536"; any other number gives "auto".
const char* AssetResolutionName(int set);
