#pragma once
// The game-class runtime on a guest CPU of its own, with the test fixtures
// that call its Java methods through the JNI table and that export the
// game's callback entry points, and SDL's dummy video driver for text input
// and the clipboard.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bionic/virtual_fs.h"
#include "config/pc_config.h"
#include "gameclasses/corvalis_runtime.h"
#include "jni_call_rig.h"

// The game classes most tests call.
inline constexpr const char* kMain = "com/corvalis/zentoro/MainActivity";
inline constexpr const char* kPlatform = "com/corvalis/zentoro/Platform";
inline constexpr const char* kFont = "com/corvalis/zentoro/Font";

// The entry-point numbers the game_entries fixture records.
enum GameEntry {
  kAlert = 1,
  kPermission = 2,
  kMovie = 3,
  kKeyboardUpdate = 4,
  kKeyboardDone = 5,
  kCheatDone = 6,
  kTextChanged = 7,
};

// Mirrors struct Record of guest/game_entries.c.
struct EntryRecord {
  int32_t entry;
  int32_t textLength;
  uint64_t env, a1, a2, a3;
  char text[512];
};

class GameClassRig : public JniCallRig {
 public:
  // `withEntries` loads the fixture that exports the game's callbacks.
  // `prepare` changes the settings before the classes are registered.
  explicit GameClassRig(bool withEntries = true, const std::function<void(PcConfig&)>& prepare = {}) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_StopTextInput();
    rig.Load(GuestFixture("jni_caller"));
    if (withEntries) rig.Load(GuestFixture("game_entries"));
    std::vector<std::string> unresolved;
    rig.Link(&unresolved);
    EXPECT_TRUE(unresolved.empty()) << unresolved.front();
    runtime.SetRenderSize([this] { return width; }, [this] { return height; });
    runtime.SetGameVersionSource([](const PcConfig& s) { return "v-" + s.active_version; });
    settings.active_version = "15.2.0";
    if (prepare) prepare(settings);
    runtime.RegisterClasses();
  }
  ~GameClassRig() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

  uint64_t Activity(const char* name, const char* sig, char kind, std::vector<uint64_t> args = {}) {
    return Instance(CorvalisRuntime::kActivityClass, runtime.GetActivityObject(), name, sig, kind, std::move(args));
  }
  bool HasMethod(const char* cls, const char* name, bool isStatic) {
    const JavaClassInfo* info = jvm.FindClassInfo(cls);
    return info != nullptr && (isStatic ? info->staticMethods : info->instanceMethods).count(name) == 1;
  }

  std::vector<EntryRecord> Records() {
    auto* base = reinterpret_cast<const EntryRecord*>(rig.Call("records_base"));
    auto n = static_cast<int32_t>(rig.Call("records_count"));
    return std::vector<EntryRecord>(base, base + n);
  }
  void ResetRecords() { rig.Call("records_reset"); }
  // What onTextInputChanged answers: 0 null, 1 a new String of `text`, 2 the
  // String it got, 3 as 1 after showing `shown`.
  void SetAnswer(int mode, const std::string& text = "", uint64_t shown = 0) {
    rig.Call("set_shown_field", {shown});
    auto* buffer = reinterpret_cast<char*>(rig.Call("answer_text"));
    std::strncpy(buffer, text.c_str(), 127);
    rig.Call("set_answer_mode", {static_cast<uint64_t>(mode)});
  }

  int width = 1280;
  int height = 720;
  VirtualFs fs;
  PcConfig settings;
  CorvalisRuntime runtime{&rig.cpu, &rig.loader, &jvm, &fs, &settings};
};
