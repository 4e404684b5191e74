#include <algorithm>
#include <unordered_map>

#include "jvm/fake_jvm.h"

namespace {

using Args = std::vector<JniVal>;
using ArrayListState = std::vector<uint64_t>;
using HashMapState = std::unordered_map<std::string, uint64_t>;

JniVal Handle(uint64_t h) {
  JniVal v;
  v.i = static_cast<int64_t>(h);
  return v;
}

JniVal NewString(FakeJvm& vm, const std::string& text) { return Handle(vm.NewStringUtf8(text)); }

std::any ArrayListStateFactory() { return ArrayListState{}; }
std::any HashMapStateFactory() { return HashMapState{}; }

// A state of another type (a subclass without the matching factory) reads as none.
template <typename T>
T* StateAs(const std::shared_ptr<JniObject>& object) {
  return object ? std::any_cast<T>(&object->state) : nullptr;
}

JavaClassInfo Class(const char* name, const char* superName = "") {
  JavaClassInfo info;
  info.name = name;
  info.superName = superName;
  return info;
}

void AddObjectClass(FakeJvm& vm) {
  JavaClassInfo c = Class("java/lang/Object");
  c.instanceMethods["toString"] = [](FakeJvm& vm, uint64_t self, const Args&) {
    auto object = vm.GetObject(self);
    return NewString(vm, object ? object->className : "null");
  };
  c.instanceMethods["hashCode"] = [](FakeJvm&, uint64_t self, const Args&) {
    return JniVal::FromInt(static_cast<int32_t>(self & 0x7FFFFFFF));
  };
  c.instanceMethods["equals"] = [](FakeJvm&, uint64_t self, const Args& a) {
    return JniVal::FromInt(!a.empty() && static_cast<uint64_t>(a[0].i) == self ? 1 : 0);
  };
  c.instanceMethods["getClass"] = [](FakeJvm& vm, uint64_t self, const Args&) {
    auto object = vm.GetObject(self);
    return Handle(object ? vm.FindClassObject(object->className) : 0);
  };
  vm.AddClass(std::move(c));
}

void AddClassClass(FakeJvm& vm) {
  JavaClassInfo c = Class("java/lang/Class");
  c.instanceMethods["getName"] = [](FakeJvm& vm, uint64_t self, const Args&) {
    auto object = vm.GetObject(self);
    std::string name = object ? object->className : std::string();
    std::replace(name.begin(), name.end(), '/', '.');
    return NewString(vm, name);
  };
  c.instanceMethods["getSimpleName"] = [](FakeJvm& vm, uint64_t self, const Args&) {
    auto object = vm.GetObject(self);
    std::string name = object ? object->className : std::string();
    size_t slash = name.rfind('/');
    return NewString(vm, slash == std::string::npos ? name : name.substr(slash + 1));
  };
  vm.AddClass(std::move(c));
}

void AddStringClass(FakeJvm& vm) {
  JavaClassInfo c = Class("java/lang/String");
  c.instanceMethods["length"] = [](FakeJvm& vm, uint64_t self, const Args&) {
    auto object = vm.GetObject(self);
    return JniVal::FromInt(object ? static_cast<int32_t>(object->utf16.size()) : 0);
  };
  c.instanceMethods["getBytes"] = [](FakeJvm& vm, uint64_t self, const Args&) {
    std::string text = vm.GetStringUtf8(self);
    return Handle(vm.NewByteArray(text.data(), text.size()));
  };
  c.instanceMethods["toString"] = [](FakeJvm&, uint64_t self, const Args&) { return Handle(self); };
  c.instanceMethods["equals"] = [](FakeJvm& vm, uint64_t self, const Args& a) {
    if (a.empty()) return JniVal::FromInt(0);
    return JniVal::FromInt(vm.GetStringUtf8(self) == vm.GetStringUtf8(static_cast<uint64_t>(a[0].i)) ? 1 : 0);
  };
  vm.AddClass(std::move(c));
}

void AddThrowableClasses(FakeJvm& vm) {
  JavaClassInfo c = Class("java/lang/Throwable");
  c.instanceMethods["getMessage"] = [](FakeJvm& vm, uint64_t self, const Args&) {
    JniVal message = vm.GetFieldValue(self, "message");
    return message.i != 0 ? message : NewString(vm, "exception");
  };
  c.instanceMethods["toString"] = [](FakeJvm& vm, uint64_t self, const Args&) {
    return NewString(vm, vm.GetStringUtf8(static_cast<uint64_t>(vm.GetFieldValue(self, "message").i)));
  };
  vm.AddClass(std::move(c));
  vm.AddClass(Class("java/lang/Exception", "java/lang/Throwable"));
  vm.AddClass(Class("java/lang/RuntimeException", "java/lang/Exception"));
  vm.AddClass(Class("java/lang/NoClassDefFoundError", "java/lang/Throwable"));
}

void AddBoxClass(FakeJvm& vm, const std::string& name, const std::string& letter, const char* getter) {
  JavaClassInfo c = Class(name.c_str());
  c.instanceMethods["<init>:(" + letter + ")V"] = [](FakeJvm& vm, uint64_t self, const Args& a) {
    if (!a.empty()) vm.SetFieldValue(self, "value", a[0]);
    return JniVal{};
  };
  c.instanceMethods[getter] = [](FakeJvm& vm, uint64_t self, const Args&) { return vm.GetFieldValue(self, "value"); };
  c.staticMethods["valueOf"] = [name](FakeJvm& vm, uint64_t, const Args& a) {
    uint64_t object = vm.NewObjectOfClass(name, std::any{});
    if (!a.empty()) vm.SetFieldValue(object, "value", a[0]);
    return Handle(object);
  };
  vm.AddClass(std::move(c));
}

void AddByteBufferClasses(FakeJvm& vm) {
  JavaClassInfo c = Class("java/nio/ByteBuffer");
  c.staticMethods["allocateDirect"] = [](FakeJvm& vm, uint64_t, const Args& a) {
    int32_t n = a.empty() ? 0 : static_cast<int32_t>(a[0].i);
    if (n < 0) n = 0;
    if (static_cast<uint64_t>(n) > FakeJvm::kMaxAllocationBytes) {
      vm.ThrowOutOfMemory(static_cast<uint64_t>(n));
      return JniVal{};
    }
    return Handle(vm.NewDirectByteBufferFromBytes(std::vector<uint8_t>(static_cast<size_t>(n))));
  };
  auto capacity = [](FakeJvm& vm, uint64_t self, const Args&) {
    auto object = vm.GetObject(self);
    return JniVal::FromInt(object ? static_cast<int32_t>(object->capacity) : 0);
  };
  c.instanceMethods["capacity"] = capacity;
  c.instanceMethods["limit"] = capacity;
  c.instanceMethods["order"] = [](FakeJvm&, uint64_t self, const Args&) { return Handle(self); };
  vm.AddClass(std::move(c));
  vm.AddClass(Class("java/nio/DirectByteBuffer", "java/nio/ByteBuffer"));
}

void AddCollectionClasses(FakeJvm& vm) {
  JavaClassInfo list = Class("java/util/ArrayList");
  list.stateFactory = ArrayListStateFactory;
  list.instanceMethods["size"] = [](FakeJvm& vm, uint64_t self, const Args&) {
    auto* items = StateAs<ArrayListState>(vm.GetObject(self));
    return JniVal::FromInt(items ? static_cast<int32_t>(items->size()) : 0);
  };
  list.instanceMethods["add"] = [](FakeJvm& vm, uint64_t self, const Args& a) {
    auto object = vm.GetObject(self);
    if (object && !a.empty()) {
      if (!object->state.has_value()) object->state = ArrayListState{};
      if (auto* items = StateAs<ArrayListState>(object)) items->push_back(static_cast<uint64_t>(a[0].i));
    }
    return JniVal::FromInt(1);
  };
  list.instanceMethods["get"] = [](FakeJvm& vm, uint64_t self, const Args& a) {
    auto* items = StateAs<ArrayListState>(vm.GetObject(self));
    if (!items || a.empty()) return JniVal{};
    int32_t index = static_cast<int32_t>(a[0].i);
    if (index < 0 || static_cast<size_t>(index) >= items->size()) return JniVal{};
    return Handle((*items)[static_cast<size_t>(index)]);
  };
  vm.AddClass(std::move(list));
  vm.AddClass(Class("java/util/List", "java/lang/Object"));

  JavaClassInfo map = Class("java/util/HashMap");
  map.stateFactory = HashMapStateFactory;
  map.instanceMethods["put"] = [](FakeJvm& vm, uint64_t self, const Args& a) {
    auto object = vm.GetObject(self);
    if (!object || a.size() < 2) return JniVal{};
    if (!object->state.has_value()) object->state = HashMapState{};
    auto* entries = StateAs<HashMapState>(object);
    if (!entries) return JniVal{};
    uint64_t& slot = (*entries)[vm.GetStringUtf8(static_cast<uint64_t>(a[0].i))];
    uint64_t previous = slot;
    slot = static_cast<uint64_t>(a[1].i);
    return Handle(previous);
  };
  map.instanceMethods["get"] = [](FakeJvm& vm, uint64_t self, const Args& a) {
    auto* entries = StateAs<HashMapState>(vm.GetObject(self));
    if (!entries || a.empty()) return JniVal{};
    auto it = entries->find(vm.GetStringUtf8(static_cast<uint64_t>(a[0].i)));
    return Handle(it == entries->end() ? 0 : it->second);
  };
  map.instanceMethods["size"] = [](FakeJvm& vm, uint64_t self, const Args&) {
    auto* entries = StateAs<HashMapState>(vm.GetObject(self));
    return JniVal::FromInt(entries ? static_cast<int32_t>(entries->size()) : 0);
  };
  vm.AddClass(std::move(map));
  vm.AddClass(Class("java/util/Map", "java/lang/Object"));
}

void AddLocaleClasses(FakeJvm& vm) {
  JavaClassInfo locale = Class("java/util/Locale");
  locale.staticMethods["getDefault"] = [](FakeJvm& vm, uint64_t, const Args&) {
    return Handle(vm.NewObjectOfClass("java/util/Locale", std::any{}));
  };
  locale.instanceMethods["getLanguage"] = [](FakeJvm& vm, uint64_t, const Args&) { return NewString(vm, "en"); };
  locale.instanceMethods["getCountry"] = [](FakeJvm& vm, uint64_t, const Args&) { return NewString(vm, "US"); };
  locale.instanceMethods["toString"] = [](FakeJvm& vm, uint64_t, const Args&) { return NewString(vm, "en_US"); };
  vm.AddClass(std::move(locale));

  JavaClassInfo zone = Class("java/util/TimeZone");
  zone.staticMethods["getDefault"] = [](FakeJvm& vm, uint64_t, const Args&) {
    return Handle(vm.NewObjectOfClass("java/util/TimeZone", std::any{}));
  };
  zone.instanceMethods["getID"] = [](FakeJvm& vm, uint64_t, const Args&) { return NewString(vm, "UTC"); };
  zone.instanceMethods["getRawOffset"] = [](FakeJvm&, uint64_t, const Args&) { return JniVal::FromInt(0); };
  vm.AddClass(std::move(zone));
}

// Pinned so no reference release by the game can free a constant.
JniVal PinnedString(FakeJvm& vm, const char* text) {
  uint64_t handle = vm.NewStringUtf8(text);
  vm.PinObject(handle);
  return Handle(handle);
}

void AddBuildClasses(FakeJvm& vm) {
  static constexpr const char* kBuild[][2] = {
      {"MODEL", "SM-S918B"},
      {"DEVICE", "dm3q"},
      {"MANUFACTURER", "samsung"},
      {"BRAND", "samsung"},
      {"PRODUCT", "dm3qxxx"},
      {"HARDWARE", "qcom"},
      {"BOARD", "kalama"},
      {"FINGERPRINT", "samsung/dm3qxxx/dm3q:13/TP1A.220624.014/S918BXXU1AWC8:user/release-keys"},
  };
  JavaClassInfo build = Class("android/os/Build");
  for (const auto& [field, value] : kBuild) build.staticFields[field] = PinnedString(vm, value);
  vm.AddClass(std::move(build));

  JavaClassInfo version = Class("android/os/Build$VERSION");
  version.staticFields["SDK_INT"] = JniVal::FromInt(31);
  version.staticFields["RELEASE"] = PinnedString(vm, "12");
  vm.AddClass(std::move(version));
}

}  // namespace

void FakeJvm::InitBuiltinClasses() {
  AddObjectClass(*this);
  AddClassClass(*this);
  AddStringClass(*this);
  AddThrowableClasses(*this);
  AddBoxClass(*this, "java/lang/Integer", "I", "intValue");
  AddBoxClass(*this, "java/lang/Boolean", "Z", "booleanValue");
  AddBoxClass(*this, "java/lang/Long", "J", "longValue");
  AddBoxClass(*this, "java/lang/Float", "F", "floatValue");
  AddBoxClass(*this, "java/lang/Double", "D", "doubleValue");
  AddByteBufferClasses(*this);
  AddCollectionClasses(*this);
  AddLocaleClasses(*this);
  AddBuildClasses(*this);
}
