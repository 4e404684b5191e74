// Builds the synthetic game's layout in a folder and prints the settings
// file to start qxv_pc with.
#include <cstdio>
#include <filesystem>

#include "synthetic_layout.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <layout folder> <synthetic library folder>\n", argv[0]);
    return 2;
  }
  SyntheticLayout layout = BuildSyntheticLayout(std::filesystem::absolute(argv[1]), argv[2]);
  std::printf("%s\n", layout.settings.string().c_str());
  return 0;
}
