#pragma once
// The compressed-texture families of the game data. The game-data check
// counts them, and the graphics bridge's texture profile uses the same
// numbers to pick the extension list it shows the game.

enum TextureFamily : int {
  kTextureFamilyAtc = 0,
  kTextureFamilyEtc1 = 1,
  kTextureFamilyDxt = 2,
  kTextureFamilyPvrtc = 3,
};
