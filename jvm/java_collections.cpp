/*
 * Built-in Java collection classes. ArrayList and HashMap keep mutable native state that their
 * factories create. They store raw handles without touching reference counts. Set, List and
 * Iterator share an immutable JavaElements, which holds one global reference per element for as
 * long as it lives. Map reads a shared vector of header entries and builds a new String collection
 * for each keySet or get. Elements returned by Iterator.next and List.get carry a new local
 * reference for the caller, while ArrayList.get and HashMap.get return the stored handle as it is.
 */
#include "jvm/java_collections.h"

#include <string_view>
#include <unordered_map>

#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"

namespace {

using ArrayListState = std::vector<uint64_t>;
using HashMapState = std::unordered_map<std::string, uint64_t>;
using IterState = std::shared_ptr<JavaIterState>;

constexpr const char* kIterator = "java/util/Iterator";
constexpr const char* kSet = "java/util/Set";
constexpr const char* kList = "java/util/List";
constexpr const char* kMap = "java/util/Map";

// A state of another type (a subclass without the matching factory) reads as none.
template <typename T>
T* StateAs(const std::shared_ptr<JniObject>& object) {
  // The pointer form of any_cast gives null for an empty state or a different type; a null object
  // gives null as well.
  return object ? std::any_cast<T>(&object->state) : nullptr;
}

// The receiver's state when it is a shared T, kept alive for the caller;
// null for everything else.
template <typename T>
std::shared_ptr<T> StateOf(FakeJvm& vm, uint64_t self) {
  // Only state held as std::shared_ptr<T> matches. ArrayList and HashMap keep their state by value
  // and use StateAs instead.
  auto object = vm.GetObject(self);
  return object ? NativeStateOf<T>(*object) : nullptr;
}

// The elements of a Set or List; null for an object without them.
JavaElementsState ElementsOf(FakeJvm& vm, uint64_t self) { return StateOf<const JavaElements>(vm, self); }

JavaHeaderMapState MapEntriesOf(FakeJvm& vm, uint64_t self) {
  // A Map whose state is anything but a shared vector of header entries answers as empty.
  return StateOf<std::vector<JavaHeaderEntry>>(vm, self);
}

// Header names compare byte for byte after ASCII capitals are lowered.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Example: "Content-Type" matches "content-type". Bytes outside A-Z are compared unchanged.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

// An element as an answer: a new local reference of the caller's own, as JNI
// hands back every object, so it outlives the collection until deleted.
uint64_t AnswerElement(FakeJvm& vm, uint64_t element) {
  // The caller must delete this local reference; the collection keeps its own global one.
  vm.NewLocalRef(element);
  return element;
}

uint64_t NewIterator(FakeJvm& vm, JavaSelf self) {
  auto state = std::make_shared<JavaIterState>();
  // The iterator shares the elements, so they stay referenced after the collection is freed. A
  // receiver without elements gives an iterator whose hasNext is false.
  state->elements = ElementsOf(vm, self);
  return vm.NewObjectOfClass(kIterator, IterState(std::move(state)));
}

int32_t Size(FakeJvm& vm, JavaSelf self) {
  JavaElementsState elements = ElementsOf(vm, self);
  return elements ? static_cast<int32_t>(elements->Handles().size()) : 0;
}

// A Set or List over new Strings of `texts`, which only the collection holds.
uint64_t NewStringCollection(FakeJvm& vm, const char* className, const std::vector<std::string>& texts) {
  std::vector<uint64_t> strings;
  strings.reserve(texts.size());
  for (const std::string& text : texts) strings.push_back(vm.NewStringUtf8(text));
  auto elements = std::make_shared<const JavaElements>(vm, strings);
  // Dropping one local reference per String, after JavaElements has taken its global ones, lets
  // the Strings go when the collection does.
  for (uint64_t element : strings) vm.DeleteLocalRef(element);
  return vm.NewObjectOfClass(className, JavaElementsState(std::move(elements)));
}

}  // namespace

JavaElements::JavaElements(FakeJvm& vm, std::vector<uint64_t> handles) : vm_(vm), handles_(std::move(handles)) {
  // A handle listed twice gets two global references, and the destructor releases the same number.
  // vm_ is used in the destructor, so a JavaElements must be destroyed before its VM.
  for (uint64_t handle : handles_) vm_.NewGlobalRef(handle);
}

JavaElements::~JavaElements() {
  for (uint64_t handle : handles_) vm_.DeleteGlobalRef(handle);
}

JavaClassInfo ArrayListClass() {
  JavaClass c("java/util/ArrayList");
  c.State([] { return std::any(ArrayListState{}); });
  c.Instance({
      {"size",
       [](FakeJvm& vm, JavaSelf self) {
         auto* items = StateAs<ArrayListState>(vm.GetObject(self));
         return items ? static_cast<int32_t>(items->size()) : 0;
       }},
      {"add",
       [](FakeJvm& vm, JavaSelf self, std::optional<uint64_t> element) {
         // A missing argument adds nothing, but a present 0 handle is stored. State is created for
         // an object made without it. State of another type adds nothing, and the call still
         // answers true. No reference is taken on the element.
         auto object = vm.GetObject(self);
         if (object && element) {
           if (!object->state.has_value()) object->state = ArrayListState{};
           if (auto* items = StateAs<ArrayListState>(object)) items->push_back(*element);
         }
         return true;
       }},
      {"get",
       [](FakeJvm& vm, JavaSelf self, std::optional<int32_t> index) -> uint64_t {
         auto* items = StateAs<ArrayListState>(vm.GetObject(self));
         if (!items || !index) return 0;
         // Negative or out-of-range indexes answer null rather than throwing.
         if (*index < 0 || static_cast<size_t>(*index) >= items->size()) return 0;
         return (*items)[static_cast<size_t>(*index)];
       }},
  });
  return std::move(c).Build();
}

JavaClassInfo HashMapClass() {
  JavaClass c("java/util/HashMap");
  c.State([] { return std::any(HashMapState{}); });
  c.Instance({
      {"put",
       [](FakeJvm& vm, JavaSelf self, std::string key, std::optional<uint64_t> value) -> uint64_t {
         auto object = vm.GetObject(self);
         if (!object || !value) return 0;
         // The key is read as UTF-8 text, so a null key and "" share one slot. The first put to a
         // key answers 0; for example, put("a", h1) answers 0 and put("a", h2) then answers h1.
         if (!object->state.has_value()) object->state = HashMapState{};
         auto* entries = StateAs<HashMapState>(object);
         if (!entries) return 0;
         uint64_t& slot = (*entries)[key];
         uint64_t previous = slot;
         slot = *value;
         return previous;
       }},
      {"get",
       [](FakeJvm& vm, JavaSelf self, std::optional<std::string> key) -> uint64_t {
         auto* entries = StateAs<HashMapState>(vm.GetObject(self));
         // A missing argument or an absent key answers null.
         if (!entries || !key) return 0;
         auto it = entries->find(*key);
         return it == entries->end() ? 0 : it->second;
       }},
      {"size",
       [](FakeJvm& vm, JavaSelf self) {
         auto* entries = StateAs<HashMapState>(vm.GetObject(self));
         return entries ? static_cast<int32_t>(entries->size()) : 0;
       }},
  });
  return std::move(c).Build();
}

JavaClassInfo IteratorClass() {
  JavaClass c(kIterator);
  c.Instance({
      {"hasNext",
       [](FakeJvm& vm, JavaSelf self) {
         IterState it = StateOf<JavaIterState>(vm, self);
         // False when there is no state, no elements, or the cursor has reached the end.
         return it && it->elements && it->cursor < it->elements->Handles().size();
       }},
      {"next",
       [](FakeJvm& vm, JavaSelf self) -> uint64_t {
         IterState it = StateOf<JavaIterState>(vm, self);
         if (!it || !it->elements) return 0;
         const std::vector<uint64_t>& elements = it->elements->Handles();
         if (it->cursor >= elements.size()) return 0;
         // The cursor moves only on success; once exhausted, every further next answers null.
         return AnswerElement(vm, elements[it->cursor++]);
       }},
  });
  return std::move(c).Build();
}

JavaClassInfo SetClass() {
  JavaClass c(kSet);
  c.Instance({
      {"iterator", NewIterator},
      {"size", Size},
  });
  return std::move(c).Build();
}

JavaClassInfo ListClass() {
  JavaClass c(kList);
  c.Instance({
      {"size", Size},
      {"get",
       [](FakeJvm& vm, JavaSelf self, std::optional<int32_t> index) -> uint64_t {
         JavaElementsState elements = ElementsOf(vm, self);
         if (!elements || !index) return 0;
         const std::vector<uint64_t>& handles = elements->Handles();
         if (*index < 0 || static_cast<size_t>(*index) >= handles.size()) return 0;
         // Unlike ArrayList.get, the element comes back with a new local reference.
         return AnswerElement(vm, handles[static_cast<size_t>(*index)]);
       }},
      {"iterator", NewIterator},
  });
  return std::move(c).Build();
}

JavaClassInfo MapClass() {
  JavaClass c(kMap);
  c.Instance({
      {"keySet",
       [](FakeJvm& vm, JavaSelf self) {
         std::vector<std::string> names;
         // Names keep entry order, duplicates included. Each call makes a new Set, which is empty
         // for a Map without entries.
         if (JavaHeaderMapState entries = MapEntriesOf(vm, self)) {
           for (const JavaHeaderEntry& entry : *entries) names.push_back(entry.name);
         }
         return NewStringCollection(vm, kSet, names);
       }},
      {"get",
       [](FakeJvm& vm, JavaSelf self, std::optional<std::string> key) -> uint64_t {
         JavaHeaderMapState entries = MapEntriesOf(vm, self);
         if (!entries || !key) return 0;
         for (const JavaHeaderEntry& entry : *entries) {
           // The first entry whose name matches wins, and its values become a new List. No match
           // answers null.
           if (SameIgnoringAsciiCase(entry.name, *key)) return NewStringCollection(vm, kList, entry.values);
         }
         return 0;
       }},
      {"size",
       [](FakeJvm& vm, JavaSelf self) {
         JavaHeaderMapState entries = MapEntriesOf(vm, self);
         // The count is of entries, so a repeated header name counts once per entry.
         return entries ? static_cast<int32_t>(entries->size()) : 0;
       }},
  });
  return std::move(c).Build();
}
