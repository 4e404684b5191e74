/*
 * Defines the Java classes the fake VM knows from start-up: Object, Class, String, Throwable and
 * its subclasses, the boxed primitives, ByteBuffer, Locale, TimeZone, the collections and
 * android.os.Build. Each builder fills a JavaClass with lambdas whose parameters name what they
 * need: the VM, the receiver and typed arguments. It then builds the class info, and
 * FakeJvm::InitBuiltinClasses registers the results in a fixed order, because each registration
 * takes the next object handle.
 */
#include <algorithm>
#include <string>

#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"
#include "jvm/java_collections.h"
#include "platform/device_profile.h"

namespace {

using platform::kDevice;

uint64_t NewString(FakeJvm& vm, const std::string& text) { return vm.NewStringUtf8(text); }

// The receiver's class name as stored; empty for an unknown receiver.
std::string ClassNameOf(FakeJvm& vm, JavaSelf self) {
  auto object = vm.GetObject(self);
  return object ? object->className : std::string();
}

JavaClassInfo ObjectClass() {
  JavaClass c("java/lang/Object");
  // hashCode keeps the low 31 bits of the handle, so it is never negative. equals is handle
  // identity, and an absent argument compares false.
  c.Instance({
      {"toString",
       [](FakeJvm& vm, JavaSelf self) {
         // An unknown receiver yields the string "null" rather than an error.
         auto object = vm.GetObject(self);
         return NewString(vm, object ? object->className : "null");
       }},
      {"hashCode", [](JavaSelf self) { return static_cast<int32_t>(self.handle & 0x7FFFFFFF); }},
      {"equals", [](JavaSelf self, std::optional<uint64_t> other) { return other && *other == self.handle; }},
      {"getClass",
       [](FakeJvm& vm, JavaSelf self) -> uint64_t {
         auto object = vm.GetObject(self);
         // Returns the class object's handle, or 0 when the receiver or its class is not
         // registered.
         return object ? vm.FindClassObject(object->className) : 0;
       }},
  });
  return std::move(c).Build();
}

JavaClassInfo ClassClass() {
  JavaClass c("java/lang/Class");
  c.Instance({
      {"getName",
       [](FakeJvm& vm, JavaSelf self) {
         // The receiver is a class object, whose className is the class's own internal name, so
         // "java/lang/String" becomes "java.lang.String".
         std::string name = ClassNameOf(vm, self);
         std::replace(name.begin(), name.end(), '/', '.');
         return NewString(vm, name);
       }},
      {"getSimpleName",
       [](FakeJvm& vm, JavaSelf self) {
         std::string name = ClassNameOf(vm, self);
         // With no slash the whole name is returned; "java/util/Locale" gives "Locale".
         size_t slash = name.rfind('/');
         return NewString(vm, slash == std::string::npos ? name : name.substr(slash + 1));
       }},
  });
  return std::move(c).Build();
}

JavaClassInfo StringClass() {
  JavaClass c("java/lang/String");
  c.Instance({
      {"length",
       [](FakeJvm& vm, JavaSelf self) {
         auto object = vm.GetObject(self);
         // Counts UTF-16 code units as Java does, not UTF-8 bytes. An unknown receiver gives 0.
         return object ? static_cast<int32_t>(object->utf16.size()) : 0;
       }},
      {"getBytes",
       [](FakeJvm& vm, JavaSelf self) {
         // The bytes are the stored UTF-8 text, so a receiver that is not a string gives an empty
         // array.
         std::string text = vm.GetStringUtf8(self);
         return vm.NewByteArray(text.data(), text.size());
       }},
      {"toString", [](JavaSelf self) { return self.handle; }},
      {"equals",
       [](FakeJvm& vm, JavaSelf self, std::optional<std::string> other) {
         // The argument arrives as text, so equality is by content, and an absent argument is
         // false.
         return other && vm.GetStringUtf8(self) == *other;
       }},
  });
  return std::move(c).Build();
}

JavaClassInfo ThrowableClass() {
  JavaClass c("java/lang/Throwable");
  c.Instance({
      {"getMessage",
       [](FakeJvm& vm, JavaSelf self) {
         // A zero message handle means none was set; a new "exception" string is returned, so
         // callers always get a non-null message.
         JniVal message = vm.GetFieldValue(self, "message");
         return message.i != 0 ? message : JniVal::FromHandle(NewString(vm, "exception"));
       }},
      {"toString",
       [](FakeJvm& vm, JavaSelf self) {
         // With no message set the handle is 0, which GetStringUtf8 turns into an empty string.
         return NewString(vm, vm.GetStringUtf8(static_cast<uint64_t>(vm.GetFieldValue(self, "message").i)));
       }},
  });
  return std::move(c).Build();
}

JavaClassInfo BoxClass(const std::string& name, const std::string& letter, const char* getter) {
  JavaClass c(name);
  c.Instance({
      {"<init>:(" + letter + ")V",
       [](FakeJvm& vm, JavaSelf self, std::optional<JniVal> value) {
         if (value) vm.SetFieldValue(self, "value", *value);
       }},
      {getter, [](FakeJvm& vm, JavaSelf self) { return vm.GetFieldValue(self, "value"); }},
  });
  c.Static({
      {"valueOf",
       [name](FakeJvm& vm, std::optional<JniVal> value) {
         // NewObjectOfClass copies the class's field defaults first, so an absent argument leaves
         // the default value in place.
         uint64_t object = vm.NewObjectOfClass(name, std::any{});
         if (value) vm.SetFieldValue(object, "value", *value);
         return object;
       }},
  });
  return std::move(c).Build();
}

JavaClassInfo ByteBufferClass() {
  JavaClass c("java/nio/ByteBuffer");
  c.Static({
      {"allocateDirect",
       [](FakeJvm& vm, int32_t n) -> uint64_t {
         // A negative size is treated as zero, giving an empty buffer.
         if (n < 0) n = 0;
         if (static_cast<uint64_t>(n) > FakeJvm::kMaxAllocationBytes) {
           // Above the VM's allocation cap, an OutOfMemoryError is thrown through the VM and null
           // is returned.
           vm.ThrowOutOfMemory(static_cast<uint64_t>(n));
           return 0;
         }
         return vm.NewDirectByteBufferFromBytes(std::vector<uint8_t>(static_cast<size_t>(n)));
       }},
  });
  // Shared by capacity and limit, which both report the stored capacity; an unknown receiver gives
  // 0.
  auto capacity = [](FakeJvm& vm, JavaSelf self) {
    auto object = vm.GetObject(self);
    return object ? static_cast<int32_t>(object->capacity) : 0;
  };
  // order returns the receiver itself, so a chained call keeps working on the same buffer.
  c.Instance({
      {"capacity", capacity},
      {"limit", capacity},
      {"order", [](JavaSelf self) { return self.handle; }},
  });
  return std::move(c).Build();
}

JavaClassInfo LocaleClass() {
  JavaClass c("java/util/Locale");
  // Every getDefault call makes a new Locale object, and each instance answers en_US.
  c.Static({
      {"getDefault", [](FakeJvm& vm) { return vm.NewObjectOfClass("java/util/Locale", std::any{}); }},
  });
  c.Instance({
      {"getLanguage", AnswerString("en")},
      {"getCountry", AnswerString("US")},
      {"toString", AnswerString("en_US")},
  });
  return std::move(c).Build();
}

JavaClassInfo TimeZoneClass() {
  JavaClass c("java/util/TimeZone");
  c.Static({
      {"getDefault", [](FakeJvm& vm) { return vm.NewObjectOfClass("java/util/TimeZone", std::any{}); }},
  });
  // Every time zone reports UTC with a raw offset of zero.
  c.Instance({
      {"getID", AnswerString("UTC")},
      {"getRawOffset", Answer(JniVal::FromInt(0))},
  });
  return std::move(c).Build();
}

// Pinned so no reference release by the game can free a constant.
JniVal PinnedString(FakeJvm& vm, std::string_view text) {
  uint64_t handle = vm.NewStringUtf8(std::string(text));
  vm.PinObject(handle);
  return JniVal::FromHandle(handle);
}

void AddBuildClasses(FakeJvm& vm) {
  // Each field name is paired with its device-profile value. MANUFACTURER and BRAND both take the
  // maker.
  const std::pair<const char*, std::string_view> build[] = {
      {"MODEL", kDevice.model},       {"DEVICE", kDevice.device},     {"MANUFACTURER", kDevice.maker},
      {"BRAND", kDevice.maker},       {"PRODUCT", kDevice.product},   {"HARDWARE", kDevice.hardware},
      {"BOARD", kDevice.board},       {"FINGERPRINT", kDevice.fingerprint},
  };
  JavaClass c("android/os/Build");
  // Each string is created and pinned before the class is added, so these strings take object
  // handles ahead of the Build class itself.
  for (const auto& [field, value] : build) c.StaticField(field, PinnedString(vm, value));
  vm.AddClass(std::move(c).Build());

  JavaClass version("android/os/Build$VERSION");
  // SDK_INT is an int static field; RELEASE is a pinned string like the Build fields.
  version.StaticField("SDK_INT", JniVal::FromInt(kDevice.apiLevel));
  version.StaticField("RELEASE", PinnedString(vm, kDevice.release));
  vm.AddClass(std::move(version).Build());
}

}  // namespace

void FakeJvm::InitBuiltinClasses() {
  // Registration order fixes each class's handle, because each AddClass takes the next object
  // handle, so moving an entry shifts the handles of every class after it. A name added twice is
  // fatal.
  AddClass(ObjectClass());
  AddClass(ClassClass());
  AddClass(StringClass());
  AddClass(ThrowableClass());
  // The superName links Exception to Throwable, so IsAssignable sees RuntimeException as a
  // Throwable.
  AddClass(EmptyClass("java/lang/Exception", "java/lang/Throwable"));
  AddClass(EmptyClass("java/lang/RuntimeException", "java/lang/Exception"));
  AddClass(EmptyClass("java/lang/NoClassDefFoundError", "java/lang/Throwable"));
  AddClass(BoxClass("java/lang/Integer", "I", "intValue"));
  AddClass(BoxClass("java/lang/Boolean", "Z", "booleanValue"));
  AddClass(BoxClass("java/lang/Long", "J", "longValue"));
  AddClass(BoxClass("java/lang/Float", "F", "floatValue"));
  AddClass(BoxClass("java/lang/Double", "D", "doubleValue"));
  AddClass(ByteBufferClass());
  AddClass(EmptyClass("java/nio/DirectByteBuffer", "java/nio/ByteBuffer"));
  AddClass(ArrayListClass());
  AddClass(ListClass());
  AddClass(HashMapClass());
  AddClass(MapClass());
  AddClass(LocaleClass());
  AddClass(TimeZoneClass());
  // Adds pinned string objects as well as classes, so it also takes handles in sequence.
  AddBuildClasses(*this);
  // After the handles the classes above have always had.
  AddClass(IteratorClass());
  AddClass(SetClass());
}
