// The Android framework classes the game's native code touches: the storage
// folder as a File, the class loader, a Uri and an Intent that open a web
// page, and the Context methods the activity answers through its chain.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "gameclasses/corvalis_runtime.h"
#include "jvm/fake_jvm.h"
#include "online/stub_classes.h"
#include "online/web_pages.h"

namespace online {

namespace {

using gameclasses::AddMethods;
using gameclasses::AnswerString;
using gameclasses::Bool;
using gameclasses::Nothing;

constexpr const char* kFile = "java/io/File";
constexpr const char* kStorageRoot = "/storage/qxv";

uint64_t HandleArg(const Args& args, size_t k) { return static_cast<uint64_t>(args[k].i); }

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
  auto held = gameclasses::NativeStateOf<HeldFields>(*target);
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
JniVal AnswerExisting(FakeJvm& vm, uint64_t object) {
  vm.NewLocalRef(object);
  return JniVal::FromHandle(object);
}

// The field's object when set (a new local reference, so it outlives the
// object until deleted), else a new String of `fallback`.
JniVal FieldOrNewString(FakeJvm& vm, uint64_t self, const char* field, const std::string& fallback) {
  JniVal value = vm.GetFieldValue(self, field);
  if (value.i == 0) return JniVal::FromHandle(vm.NewStringUtf8(fallback));
  return AnswerExisting(vm, static_cast<uint64_t>(value.i));
}

}  // namespace

JavaClassInfo FileClass() {
  JavaClassInfo c = EmptyClass(kFile);
  JavaMethod path = [](FakeJvm& vm, uint64_t self, const Args&) {
    return FieldOrNewString(vm, self, "path", kStorageRoot);
  };
  AddMethods(c.name, c.instanceMethods,
             {
                 {"<init>:(Ljava/lang/String;)V",
                  [](FakeJvm& vm, uint64_t self, const Args& a) {
                    if (!a.empty()) HoldInField(vm, self, "path", HandleArg(a, 0));
                    return Nothing();
                  }},
                 {"getAbsolutePath", path},
                 {"getPath", path},
                 {"exists", gameclasses::Answer(Bool(true))},
             });
  return c;
}

JavaClassInfo ClassLoaderClass() {
  JavaClassInfo c = EmptyClass("java/lang/ClassLoader");
  AddMethods(c.name, c.instanceMethods,
             {
                 {"loadClass",
                  [](FakeJvm& vm, uint64_t, const Args& a) {
                    if (a.empty()) return Nothing();
                    std::string name = gameclasses::StringArg(vm, a, 0);
                    if (name.empty()) return Nothing();
                    uint64_t handle = vm.FindClassObject(name);
                    if (handle == 0) handle = vm.AddClass(EmptyClass(name));
                    return JniVal::FromHandle(handle);
                  }},
             });
  return c;
}

JavaClassInfo UriClass() {
  JavaClassInfo c = EmptyClass("android/net/Uri");
  AddMethods(c.name, c.staticMethods,
             {
                 {"parse",
                  [](FakeJvm& vm, uint64_t, const Args& a) {
                    uint64_t uri = vm.NewObjectOfClass("android/net/Uri", {});
                    if (!a.empty()) HoldInField(vm, uri, "uri", HandleArg(a, 0));
                    return JniVal::FromHandle(uri);
                  }},
             });
  AddMethods(
      c.name, c.instanceMethods,
      {
          {"toString", [](FakeJvm& vm, uint64_t self, const Args&) { return FieldOrNewString(vm, self, "uri", ""); }},
      });
  return c;
}

JavaClassInfo IntentClass() {
  JavaClassInfo c = EmptyClass("android/content/Intent");
  AddMethods(c.name, c.instanceMethods,
             {
                 {"<init>",
                  [](FakeJvm& vm, uint64_t self, const Args& a) {
                    // The action-and-Uri constructor; the action is not kept.
                    if (a.size() >= 2 && a[1].i != 0) HoldInField(vm, self, "data_uri", HandleArg(a, 1));
                    return Nothing();
                  }},
                 {"setData",
                  [](FakeJvm& vm, uint64_t self, const Args& a) {
                    if (!a.empty()) HoldInField(vm, self, "data_uri", HandleArg(a, 0));
                    return AnswerExisting(vm, self);
                  }},
                 {"setAction", [](FakeJvm& vm, uint64_t self, const Args&) { return AnswerExisting(vm, self); }},
                 {"getStringExtra", gameclasses::AnswerNothing()},
             });
  return c;
}

JavaClassInfo ContextClass(CorvalisRuntime& rt) {
  JavaClassInfo c = EmptyClass("android/content/Context");
  CorvalisRuntime* r = &rt;
  JavaMethod filesDir = [](FakeJvm& vm, uint64_t, const Args&) {
    return JniVal::FromHandle(NewObjectWithText(vm, kFile, "path", kStorageRoot));
  };
  AddMethods(
      c.name, c.instanceMethods,
      {
          {"getPackageName", AnswerString("com.qo.games.qv_row")},
          {"getApplicationContext", [](FakeJvm& vm, uint64_t self, const Args&) { return AnswerExisting(vm, self); }},
          {"startActivity",
           [](FakeJvm& vm, uint64_t, const Args& a) {
             if (!a.empty()) OpenIntentUri(vm, HandleArg(a, 0));
             return Nothing();
           }},
          {"getFilesDir", filesDir},
          {"getExternalFilesDir", filesDir},
          {"getAssets",
           [r](FakeJvm&, uint64_t, const Args&) { return JniVal::FromHandle(r->GetAssetManagerObject()); }},
          {"getClassLoader",
           [](FakeJvm& vm, uint64_t, const Args&) {
             return JniVal::FromHandle(vm.NewObjectOfClass("java/lang/ClassLoader", {}));
           }},
      });
  return c;
}

}  // namespace online
