// The list of guest-visible name families against what the boot really
// enters: the runtime objects are made as the program makes them, then every
// family's names are looked up by the family's own route.
#include "app/guest_names.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/game_boot.h"
#include "bionic/virtual_fs.h"
#include "sdl_video.h"

namespace {

class GuestNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartSdlVideo();
    window_ = SDL_CreateWindow("guest names", 0, 0, 640, 360, SDL_WINDOW_SHOWN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    BootInputs in;
    in.window = window_;
    in.window_pixel_width = 640;
    in.window_pixel_height = 360;
    in.display_height = 720;
    config_.vsync = false;
    session_ = std::make_unique<GameSession>();
    ASSERT_TRUE(CreateRuntimeObjects(in, config_, vfs_, *session_));
  }
  void TearDown() override {
    if (session_ && session_->audio) session_->audio->Shutdown();
    session_.reset();
    if (window_) SDL_DestroyWindow(window_);
  }

  // The trampoline row a guest address is, or 0 for an address outside the rows.
  uint32_t RowOf(uint64_t address) const {
    uint64_t base = session_->cpu->TrampolineBase();
    if (address < base || address >= base + GuestCpu::kTrampolineAreaSize) return 0;
    return static_cast<uint32_t>((address - base) / 8);
  }

  SDL_Window* window_ = nullptr;
  PcConfig config_;
  VirtualFs vfs_;
  std::unique_ptr<GameSession> session_;
};

TEST_F(GuestNamesTest, EveryNameTheBootEntersBelongsToExactlyOneListedFamily) {
  std::map<std::string, std::string> familyOf;
  for (const GuestNameFamily& family : GuestNameFamilies()) {
    for (const std::string& name : family.names()) {
      auto [it, added] = familyOf.emplace(name, family.title);
      EXPECT_TRUE(added) << name << " is in " << it->second << " and in " << family.title;
    }
  }
  for (const auto& [name, address] : session_->loader->HostSymbols()) {
    EXPECT_TRUE(familyOf.contains(name)) << name << " is entered by a family the list leaves out";
  }
}

TEST_F(GuestNamesTest, EachFamilyIsAnsweredByItsRouteInTheBootsRowOrder) {
  ElfLoader& loader = *session_->loader;
  const DlsymHook& dlsym = session_->bionic->Hook();
  uint32_t previousLast = 0;
  for (const GuestNameFamily& family : GuestNameFamilies()) {
    SCOPED_TRACE(family.title);
    uint32_t first = UINT32_MAX;
    uint32_t last = 0;
    for (const std::string& name : family.names()) {
      uint64_t address = 0;
      switch (family.route) {
        case NameRoute::kImport:
          address = loader.FindHostSymbol(name);
          EXPECT_NE(address, 0u) << name;
          break;
        case NameRoute::kOpenSlDlsym:
          address = dlsym("libOpenSLES.so", name);
          EXPECT_NE(address, 0u) << name;
          break;
        case NameRoute::kProcAddress:
          // Made on request only, and never shadowed by a name of the host table.
          EXPECT_EQ(loader.FindHostSymbol(name), 0u) << name;
          break;
      }
      if (uint32_t row = RowOf(address); row != 0) {
        first = std::min(first, row);
        last = std::max(last, row);
      }
    }
    if (family.route == NameRoute::kProcAddress) continue;
    ASSERT_NE(first, UINT32_MAX) << "no trampoline row";
    EXPECT_GT(first, previousLast) << "the family's rows begin before an earlier family's end";
    previousLast = last;
  }
}

}  // namespace
