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
#include "guest_rig.h"
#include "jvm/fake_jvm.h"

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

// Mirrors struct Request of guest/jni_caller.c.
struct CallRequest {
  const char* cls;
  const char* name;
  const char* sig;
  uint64_t receiver;
  const void* args;
  int32_t isStatic;
  int32_t kind;
  uint64_t result;
  double dresult;
  float fresult;
  int32_t pad;
  uint64_t methodId;
};

// One jvalue slot.
inline uint64_t JInt(int32_t v) { return static_cast<uint32_t>(v); }

class GameClassRig {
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

  // Calls a Java method through the JNI table; `args` are jvalue words.
  CallRequest Call(const char* cls, const char* name, const char* sig, char kind, bool isStatic,
                   std::vector<uint64_t> args = {}, uint64_t receiver = 0) {
    args.push_back(0);
    CallRequest q{};
    q.cls = cls;
    q.name = name;
    q.sig = sig;
    q.receiver = receiver;
    q.args = args.data();
    q.isStatic = isStatic ? 1 : 0;
    q.kind = kind;
    rig.Call("call_method", {jvm.Env(), reinterpret_cast<uint64_t>(&q)});
    return q;
  }
  uint64_t Static(const char* cls, const char* name, const char* sig, char kind, std::vector<uint64_t> args = {}) {
    return Call(cls, name, sig, kind, true, std::move(args)).result;
  }
  uint64_t Instance(const char* cls, uint64_t receiver, const char* name, const char* sig, char kind,
                    std::vector<uint64_t> args = {}) {
    return Call(cls, name, sig, kind, false, std::move(args), receiver).result;
  }
  uint64_t Activity(const char* name, const char* sig, char kind, std::vector<uint64_t> args = {}) {
    return Instance(CorvalisRuntime::kActivityClass, runtime.GetActivityObject(), name, sig, kind, std::move(args));
  }
  uint64_t Str(const std::string& text) { return jvm.NewStringUtf8(text); }
  std::string Text(uint64_t handle) { return jvm.GetStringUtf8(handle); }
  bool Alive(uint64_t handle) { return jvm.GetObject(handle) != nullptr; }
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
  // What onTextInputChanged answers: 0 null, 1 a new String of `text`, 2 the String it got.
  void SetAnswer(int mode, const std::string& text = "") {
    auto* buffer = reinterpret_cast<char*>(rig.Call("answer_text"));
    std::strncpy(buffer, text.c_str(), 127);
    rig.Call("set_answer_mode", {static_cast<uint64_t>(mode)});
  }

  int width = 1280;
  int height = 720;
  GuestRig rig;
  FakeJvm jvm{rig.cpu};
  VirtualFs fs;
  PcConfig settings;
  CorvalisRuntime runtime{&rig.cpu, &rig.loader, &jvm, &fs, &settings};
};
