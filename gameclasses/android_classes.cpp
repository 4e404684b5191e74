// The Android framework classes the game's native code touches: the storage
// folder as a File, the class loader, a Uri and an Intent that open a web
// page, the Context methods the activity answers through its chain, and the
// empty Activity, AssetManager and WebView.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/java_bodies.h"
#include "gameclasses/url_opener.h"
#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"
#include "platform/device_profile.h"

namespace gameclasses {

namespace {

using platform::kDevice;

constexpr const char* kFile = "java/io/File";
constexpr const char* kContext = "android/content/Context";

// The global references an object holds for its object fields, as a Java
// field does: the game deletes its local reference right after the call. They
// go with the object.
class HeldFields {
 public:
  explicit HeldFields(FakeJvm& vm) : vm_(vm) {}
  ~HeldFields() {
    for (const auto& [field, handle] : handles_) vm_.DeleteGlobalRef(handle);
  }
  HeldFields(const HeldFields&) = delete;
  HeldFields& operator=(const HeldFields&) = delete;

  // Takes a reference to `value` and lets go of the field's previous one.
  void Hold(const std::string& field, uint64_t value) {
    if (value != 0) vm_.NewGlobalRef(value);
    uint64_t previous = std::exchange(handles_[field], value);
    if (previous != 0) vm_.DeleteGlobalRef(previous);
  }

 private:
  FakeJvm& vm_;
  std::map<std::string, uint64_t> handles_;
};

// Keeps `value` in an object field; the objects of these classes carry no
// other native state.
void HoldInField(FakeJvm& vm, uint64_t object, const char* field, uint64_t value) {
  auto target = vm.GetObject(object);
  if (!target) return;
  auto held = NativeStateOf<HeldFields>(*target);
  if (!held) {
    held = std::make_shared<HeldFields>(vm);
    target->state = held;
  }
  held->Hold(field, value);
  vm.SetFieldValue(object, field, JniVal::FromHandle(value));
}

// A new object whose field holds a new String that only the field references.
uint64_t NewObjectWithText(FakeJvm& vm, const char* className, const char* field, const std::string& text) {
  uint64_t object = vm.NewObjectOfClass(className, {});
  uint64_t value = vm.NewStringUtf8(text);
  HoldInField(vm, object, field, value);
  vm.DeleteLocalRef(value);
  return object;
}

// An existing object as an answer: a new local reference, as JNI hands back
// every object, so the game's DeleteLocalRef of the answer leaves it alive.
uint64_t AnswerExisting(FakeJvm& vm, uint64_t object) {
  vm.NewLocalRef(object);
  return object;
}

// The field's object when set (a new local reference, so it outlives the
// object until deleted), else a new String of `fallback`.
uint64_t FieldOrNewString(FakeJvm& vm, uint64_t self, const char* field, std::string_view fallback) {
  JniVal value = vm.GetFieldValue(self, field);
  if (value.i == 0) return vm.NewStringUtf8(std::string(fallback));
  return AnswerExisting(vm, static_cast<uint64_t>(value.i));
}

}  // namespace

JavaClassInfo FileClass() {
  JavaClass c(kFile);
  auto path = [](FakeJvm& vm, JavaSelf self) { return FieldOrNewString(vm, self, "path", kDevice.storageRoot); };
  c.Instance({
      {"<init>:(Ljava/lang/String;)V",
       [](FakeJvm& vm, JavaSelf self, std::optional<uint64_t> path) {
         if (path) HoldInField(vm, self, "path", *path);
       }},
      {"getAbsolutePath", path},
      {"getPath", path},
      {"exists", Answer(JniVal::FromBool(true))},
  });
  return std::move(c).Build();
}

JavaClassInfo ClassLoaderClass() {
  JavaClass c("java/lang/ClassLoader");
  c.Instance({
      {"loadClass",
       [](FakeJvm& vm, std::optional<std::string> name) -> uint64_t {
         if (!name || name->empty()) return 0;
         return vm.FindOrAddEmptyClass(*name);
       }},
  });
  return std::move(c).Build();
}

JavaClassInfo UriClass() {
  JavaClass c("android/net/Uri");
  c.Static({
      {"parse",
       [](FakeJvm& vm, std::optional<uint64_t> text) {
         uint64_t uri = vm.NewObjectOfClass("android/net/Uri", {});
         if (text) HoldInField(vm, uri, "uri", *text);
         return uri;
       }},
  });
  c.Instance({
      {"toString", [](FakeJvm& vm, JavaSelf self) { return FieldOrNewString(vm, self, "uri", ""); }},
  });
  return std::move(c).Build();
}

JavaClassInfo IntentClass() {
  JavaClass c("android/content/Intent");
  c.Instance({
      // The action-and-Uri constructor; the action is not kept.
      {"<init>",
       [](FakeJvm& vm, JavaSelf self, JniVal, std::optional<uint64_t> uri) {
         if (uri && *uri != 0) HoldInField(vm, self, "data_uri", *uri);
       }},
      {"setData",
       [](FakeJvm& vm, JavaSelf self, std::optional<uint64_t> uri) {
         if (uri) HoldInField(vm, self, "data_uri", *uri);
         return AnswerExisting(vm, self);
       }},
      {"setAction", [](FakeJvm& vm, JavaSelf self) { return AnswerExisting(vm, self); }},
      {"getStringExtra", AnswerNothing()},
  });
  return std::move(c).Build();
}

JavaClassInfo ContextClass(CorvalisRuntime& rt) {
  JavaClass c(kContext, rt);
  auto filesDir = [](FakeJvm& vm) {
    return NewObjectWithText(vm, kFile, "path", std::string(kDevice.storageRoot));
  };
  c.Instance({
      {"getPackageName", AnswerString(kDevice.packageName)},
      {"getApplicationContext", [](FakeJvm& vm, JavaSelf self) { return AnswerExisting(vm, self); }},
      {"startActivity",
       [](FakeJvm& vm, std::optional<uint64_t> intent) {
         if (intent) OpenIntentUri(vm, *intent);
       }},
      {"getFilesDir", filesDir},
      {"getExternalFilesDir", filesDir},
      {"getAssets", [](CorvalisRuntime& rt) { return rt.GetAssetManagerObject(); }},
      {"getClassLoader", [](FakeJvm& vm) { return vm.NewObjectOfClass("java/lang/ClassLoader", {}); }},
  });
  return std::move(c).Build();
}

JavaClassInfo ActivityClass() { return EmptyClass("android/app/Activity", kContext); }

JavaClassInfo AssetManagerClass() { return EmptyClass(CorvalisRuntime::kAssetManagerClass); }

JavaClassInfo WebViewClass() { return EmptyClass("android/webkit/WebView"); }

}  // namespace gameclasses
