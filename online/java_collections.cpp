/*
 * Gives the JVM small java.util Iterator, Set, List and Map classes whose data lives in shared
 * native state. A Set or List holds a JavaElements, which keeps a global reference on each element
 * handle for as long as it lives. An iterator shares that same JavaElements and keeps its own
 * cursor. A Map holds header entries, and each keySet or get builds a fresh Set or List of new
 * Strings. Every element handed to the game gets a new local reference of its own.
 */
#include "online/java_collections.h"

#include "gameclasses/java_bodies.h"
#include "jvm/fake_jvm.h"
#include "online/stub_classes.h"
#include "platform/text.h"

namespace {

using gameclasses::AddMethods;
using gameclasses::Args;

using IterState = std::shared_ptr<JavaIterState>;

constexpr const char* kIterator = "java/util/Iterator";
constexpr const char* kSet = "java/util/Set";
constexpr const char* kList = "java/util/List";
constexpr const char* kMap = "java/util/Map";

// The receiver's state when it is a shared T, kept alive for the caller;
// null for everything else.
template <typename T>
std::shared_ptr<T> StateOf(FakeJvm& vm, uint64_t self) {
  // A handle that names no object, or an object whose state is of another type, yields null, so
  // every method below answers empty or zero.
  auto object = vm.GetObject(self);
  return object ? gameclasses::NativeStateOf<T>(*object) : nullptr;
}

// The elements of a Set or List; null for an object without them.
JavaElementsState ElementsOf(FakeJvm& vm, uint64_t self) { return StateOf<const JavaElements>(vm, self); }

JavaHeaderMapState MapEntriesOf(FakeJvm& vm, uint64_t self) {
  return StateOf<std::vector<JavaHeaderEntry>>(vm, self);
}

// An element as an answer: a new local reference of the caller's own, as JNI
// hands back every object, so it outlives the collection until deleted.
JniVal AnswerElement(FakeJvm& vm, uint64_t element) {
  // The extra local reference is for the caller; the collection's global reference stays as it is.
  vm.NewLocalRef(element);
  return JniVal::FromHandle(element);
}

JniVal NewIterator(FakeJvm& vm, uint64_t self) {
  auto state = std::make_shared<JavaIterState>();
  // The iterator shares the elements, so it still works after the Set or List object is deleted. A
  // receiver without elements gives an iterator whose hasNext is false.
  state->elements = ElementsOf(vm, self);
  return JniVal::FromHandle(vm.NewObjectOfClass(kIterator, IterState(std::move(state))));
}

JniVal Size(FakeJvm& vm, uint64_t self) {
  JavaElementsState elements = ElementsOf(vm, self);
  return JniVal::FromInt(elements ? static_cast<int32_t>(elements->Handles().size()) : 0);
}

// A Set or List over new Strings of `texts`, which only the collection holds.
uint64_t NewStringCollection(FakeJvm& vm, const char* className, const std::vector<std::string>& texts) {
  std::vector<uint64_t> strings;
  strings.reserve(texts.size());
  for (const std::string& text : texts) strings.push_back(vm.NewStringUtf8(text));
  // JavaElements takes a global reference on each String before the local references are dropped,
  // so the Strings live exactly as long as the collection.
  auto elements = std::make_shared<const JavaElements>(vm, strings);
  for (uint64_t element : strings) vm.DeleteLocalRef(element);
  return vm.NewObjectOfClass(className, JavaElementsState(std::move(elements)));
}

}  // namespace

JavaElements::JavaElements(FakeJvm& vm, std::vector<uint64_t> handles) : vm_(vm), handles_(std::move(handles)) {
  // One global reference is taken per handle and given back in the destructor, when the last
  // sharer lets go.
  for (uint64_t handle : handles_) vm_.NewGlobalRef(handle);
}

JavaElements::~JavaElements() {
  for (uint64_t handle : handles_) vm_.DeleteGlobalRef(handle);
}

JavaClassInfo IteratorClass() {
  JavaClassInfo c = online::EmptyClass(kIterator);
  AddMethods(c.name, c.instanceMethods,
             {
                 {"hasNext",
                  [](FakeJvm& vm, uint64_t self, const Args&) {
                    IterState it = StateOf<JavaIterState>(vm, self);
                    bool more = it && it->elements && it->cursor < it->elements->Handles().size();
                    return JniVal::FromInt(more ? 1 : 0);
                  }},
                 {"next",
                  [](FakeJvm& vm, uint64_t self, const Args&) {
                    IterState it = StateOf<JavaIterState>(vm, self);
                    if (!it || !it->elements) return JniVal{};
                    const std::vector<uint64_t>& elements = it->elements->Handles();
                    // Past the end, next answers an empty value and the cursor stays where it is.
                    if (it->cursor >= elements.size()) return JniVal{};
                    return AnswerElement(vm, elements[it->cursor++]);
                  }},
             });
  return c;
}

JavaClassInfo SetClass() {
  JavaClassInfo c = online::EmptyClass(kSet);
  AddMethods(c.name, c.instanceMethods,
             {
                 {"iterator", [](FakeJvm& vm, uint64_t self, const Args&) { return NewIterator(vm, self); }},
                 {"size", [](FakeJvm& vm, uint64_t self, const Args&) { return Size(vm, self); }},
             });
  return c;
}

JavaClassInfo ListClass() {
  JavaClassInfo c = online::EmptyClass(kList);
  AddMethods(c.name, c.instanceMethods,
             {
                 {"size", [](FakeJvm& vm, uint64_t self, const Args&) { return Size(vm, self); }},
                 {"get",
                  [](FakeJvm& vm, uint64_t self, const Args& a) {
                    JavaElementsState elements = ElementsOf(vm, self);
                    if (!elements || a.empty()) return JniVal{};
                    const std::vector<uint64_t>& handles = elements->Handles();
                    // The argument is read as a 32-bit int and then widened, so the range check
                    // sees its sign. With 3 elements, get(3) or get(-1) answers empty.
                    int64_t index = static_cast<int32_t>(a[0].i);
                    if (index < 0 || static_cast<uint64_t>(index) >= handles.size()) return JniVal{};
                    return AnswerElement(vm, handles[static_cast<size_t>(index)]);
                  }},
                 {"iterator", [](FakeJvm& vm, uint64_t self, const Args&) { return NewIterator(vm, self); }},
             });
  return c;
}

JavaClassInfo MapClass() {
  JavaClassInfo c = online::EmptyClass(kMap);
  AddMethods(c.name, c.instanceMethods,
             {
                 {"keySet",
                  [](FakeJvm& vm, uint64_t self, const Args&) {
                    std::vector<std::string> names;
                    if (JavaHeaderMapState entries = MapEntriesOf(vm, self)) {
                      for (const JavaHeaderEntry& entry : *entries) names.push_back(entry.name);
                    }
                    return JniVal::FromHandle(NewStringCollection(vm, kSet, names));
                  }},
                 {"get",
                  [](FakeJvm& vm, uint64_t self, const Args& a) {
                    JavaHeaderMapState entries = MapEntriesOf(vm, self);
                    if (!entries || a.empty()) return JniVal{};
                    // The lookup ignores case, so get("content-type") finds an entry stored as
                    // "Content-Type". A match answers a new List of its values, and no match
                    // answers empty.
                    std::string key = ToLower(vm.GetStringUtf8(static_cast<uint64_t>(a[0].i)));
                    for (const JavaHeaderEntry& entry : *entries) {
                      if (ToLower(entry.name) == key) {
                        return JniVal::FromHandle(NewStringCollection(vm, kList, entry.values));
                      }
                    }
                    return JniVal{};
                  }},
                 {"size",
                  [](FakeJvm& vm, uint64_t self, const Args&) {
                    JavaHeaderMapState entries = MapEntriesOf(vm, self);
                    return JniVal::FromInt(entries ? static_cast<int32_t>(entries->size()) : 0);
                  }},
             });
  return c;
}
