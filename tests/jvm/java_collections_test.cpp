/*
 * Tests the read-only Map, Set, List and Iterator classes the VM supplies for response headers,
 * driving them from the host and through the collection_walker guest fixture. A header map is
 * built from a shared vector of name and value-list entries; keySet and get hand out Set and List
 * objects, and iterators over them, whose String elements stay tied to the collection that made
 * them. Name lookups ignore case and the first match wins. The lifetime tests count live objects
 * to show that an element lives while some collection, iterator or game-held reference still holds
 * it.
 */
#include "jvm/java_collections.h"

#include <gtest/gtest.h>

#include <set>

#include "jni_call_rig.h"

namespace {

// The VM with the collection_walker fixture, which walks collections the way
// the game's code does.
class CollectionRig : public JniCallRig {
 public:
  CollectionRig() {
    rig.Load(GuestFixture("collection_walker"));
    std::vector<std::string> unresolved;
    rig.Link(&unresolved);
    // The streamed message is only evaluated when the expectation fails, so front() is never
    // called on an empty vector.
    EXPECT_TRUE(unresolved.empty()) << unresolved.front();
  }
  uint64_t NewObject(const char* cls, const char* sig, std::vector<uint64_t> args = {}) {
    // A trailing zero word keeps data() pointing at real storage even when the constructor takes
    // no arguments; the words serve as the jvalue array.
    args.push_back(0);
    return rig.Call("new_object", {jvm.Env(), Ptr(cls), Ptr(sig), reinterpret_cast<uint64_t>(args.data())});
  }
  void DeleteLocal(uint64_t handle) { rig.Call("delete_local", {jvm.Env(), handle}); }
  std::string ClassOf(uint64_t handle) {
    // A handle that names no object gives an empty class name.
    auto object = jvm.GetObject(handle);
    return object ? object->className : std::string();
  }
  static uint64_t Ptr(const char* text) { return reinterpret_cast<uint64_t>(text); }
};

constexpr const char* kMap = "java/util/Map";
constexpr const char* kSet = "java/util/Set";
constexpr const char* kList = "java/util/List";
constexpr const char* kIterator = "java/util/Iterator";

uint64_t NewHeaderMap(CollectionRig& g, std::vector<JavaHeaderEntry> entries) {
  // The entries are moved into shared ownership and handed to the map as its state.
  auto state = std::make_shared<std::vector<JavaHeaderEntry>>(std::move(entries));
  return g.jvm.NewObjectOfClass(kMap, JavaHeaderMapState(std::move(state)));
}

std::vector<JavaHeaderEntry> ResponseHeaders() {
  return {{"Content-Type", {"text/html"}}, {"Set-Cookie", {"a=1", "b=2"}}};
}

// The collection's Strings joined by "|" as the fixture reads them (how 0:
// iterator, 1: size and get), and their count.
std::pair<std::string, uint64_t> Walk(CollectionRig& g, uint64_t collection, int how) {
  // 256 bytes bound the joined text; the fixture truncates at cap, so longer results would be cut
  // short.
  char text[256] = {};
  uint64_t n = g.rig.Call("walk_strings", {g.jvm.Env(), collection, static_cast<uint64_t>(how),
                                           reinterpret_cast<uint64_t>(text), sizeof text});
  return {text, n};
}

uint64_t Get(CollectionRig& g, uint64_t map, const std::string& key) {
  // The key is made as a fresh String on each call, so lookups go by text, not by handle.
  return g.Instance(kMap, map, "get", "(Ljava/lang/Object;)Ljava/lang/Object;", 'L', {g.Str(key)});
}

TEST(JavaCollections, HeaderMapSizeKeysAndValues) {
  CollectionRig g;
  uint64_t map = NewHeaderMap(g, ResponseHeaders());
  EXPECT_EQ(g.Instance(kMap, map, "size", "()I", 'I'), 2u);
  uint64_t keys = g.Instance(kMap, map, "keySet", "()Ljava/util/Set;", 'L');
  EXPECT_EQ(g.ClassOf(keys), kSet);
  EXPECT_EQ(g.Instance(kSet, keys, "size", "()I", 'I'), 2u);
  // keySet keeps the entries' insertion order, and the walk answers the count, 2, along with the
  // joined text.
  EXPECT_EQ(Walk(g, keys, 0), std::make_pair(std::string("Content-Type|Set-Cookie"), uint64_t{2}));

  // Every case form of the name finds the same two-value list, read both by index and by iterator.
  for (const char* key : {"Set-Cookie", "set-cookie", "SET-COOKIE", "sEt-CoOkIe"}) {
    uint64_t values = Get(g, map, key);
    EXPECT_EQ(g.ClassOf(values), kList) << key;
    EXPECT_EQ(g.Instance(kList, values, "size", "()I", 'I'), 2u) << key;
    EXPECT_EQ(Walk(g, values, 1), std::make_pair(std::string("a=1|b=2"), uint64_t{2})) << key;
    EXPECT_EQ(Walk(g, values, 0), std::make_pair(std::string("a=1|b=2"), uint64_t{2})) << key;
  }
  EXPECT_EQ(Walk(g, Get(g, map, "content-type"), 1).first, "text/html");
}

TEST(JavaCollections, MissingKeysAndArgumentsAnswerNull) {
  CollectionRig g;
  uint64_t map = NewHeaderMap(g, ResponseHeaders());
  EXPECT_EQ(Get(g, map, "Location"), 0u);
  EXPECT_EQ(Get(g, map, ""), 0u);
  // Names are compared whole, so a trailing space finds nothing.
  EXPECT_EQ(Get(g, map, "Set-Cookie "), 0u);
  // get called with no argument, or with an argument that is no String, answers null instead of
  // failing.
  EXPECT_EQ(g.Instance(kMap, map, "get", "()Ljava/lang/Object;", 'L'), 0u);
  uint64_t notString = g.jvm.NewObjectOfClass("java/lang/Object", {});
  EXPECT_EQ(g.Instance(kMap, map, "get", "(Ljava/lang/Object;)Ljava/lang/Object;", 'L', {notString}), 0u);
}

TEST(JavaCollections, FirstOfTwoCaseVariantsWinsAndEmptyKeyMatchesEmptyName) {
  CollectionRig g;
  uint64_t map = NewHeaderMap(g, {{"X-Tag", {"first"}}, {"x-tag", {"second"}}, {"", {"nameless"}}});
  // Both entries match X-TAG regardless of case, and the earlier one, "first", is the one
  // returned.
  EXPECT_EQ(Walk(g, Get(g, map, "X-TAG"), 1).first, "first");
  EXPECT_EQ(Walk(g, Get(g, map, ""), 1).first, "nameless");
  // A null key looks up as the empty name.
  uint64_t nullKey = g.Instance(kMap, map, "get", "(Ljava/lang/Object;)Ljava/lang/Object;", 'L', {0});
  EXPECT_EQ(Walk(g, nullKey, 1).first, "nameless");
}

TEST(JavaCollections, ListGetOutOfRangeAndIteratorEnd) {
  CollectionRig g;
  uint64_t map = NewHeaderMap(g, ResponseHeaders());
  uint64_t values = Get(g, map, "Set-Cookie");
  const char* sig = "(I)Ljava/lang/Object;";
  struct Case {
    int32_t index;
    const char* text;  // null: no element
  };
  // Indexes below zero, at the size and far past it all answer null.
  for (Case c : {Case{-1, nullptr}, Case{0, "a=1"}, Case{1, "b=2"}, Case{2, nullptr}, Case{1 << 30, nullptr}}) {
    uint64_t element = g.Instance(kList, values, "get", sig, 'L', {JInt(c.index)});
    if (c.text == nullptr) {
      EXPECT_EQ(element, 0u) << c.index;
    } else {
      EXPECT_EQ(g.Text(element), c.text) << c.index;
    }
  }
  // get without its index argument also answers null.
  EXPECT_EQ(g.Instance(kList, values, "get", "()Ljava/lang/Object;", 'L'), 0u);

  uint64_t keys = g.Instance(kMap, map, "keySet", "()Ljava/util/Set;", 'L');
  uint64_t it = g.Instance(kSet, keys, "iterator", "()Ljava/util/Iterator;", 'L');
  EXPECT_EQ(g.ClassOf(it), kIterator);
  std::vector<std::string> seen;
  while (g.Instance(kIterator, it, "hasNext", "()Z", 'Z') != 0) {
    seen.push_back(g.Text(g.Instance(kIterator, it, "next", "()Ljava/lang/Object;", 'L')));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Content-Type", "Set-Cookie"}));
  // Past the end, next keeps answering null and hasNext stays false.
  EXPECT_EQ(g.Instance(kIterator, it, "next", "()Ljava/lang/Object;", 'L'), 0u);
  EXPECT_EQ(g.Instance(kIterator, it, "hasNext", "()Z", 'Z'), 0u);
}

TEST(JavaCollections, EmptyAndGuestMadeCollections) {
  CollectionRig g;
  uint64_t empty = NewHeaderMap(g, {});
  // The guest may construct a Map with no arguments; it behaves like a header map with no entries.
  uint64_t guestMap = g.NewObject(kMap, "()V");
  ASSERT_NE(guestMap, 0u);
  for (uint64_t map : {empty, guestMap}) {
    EXPECT_EQ(g.Instance(kMap, map, "size", "()I", 'I'), 0u);
    uint64_t keys = g.Instance(kMap, map, "keySet", "()Ljava/util/Set;", 'L');
    ASSERT_NE(keys, 0u);
    EXPECT_EQ(g.Instance(kSet, keys, "size", "()I", 'I'), 0u);
    uint64_t it = g.Instance(kSet, keys, "iterator", "()Ljava/util/Iterator;", 'L');
    EXPECT_EQ(g.Instance(kIterator, it, "hasNext", "()Z", 'Z'), 0u);
    EXPECT_EQ(g.Instance(kIterator, it, "next", "()Ljava/lang/Object;", 'L'), 0u);
    EXPECT_EQ(Get(g, map, "Content-Type"), 0u);
    EXPECT_EQ(Get(g, map, ""), 0u);
  }
  // Guest-made Sets and Lists are empty too, and still hand out an Iterator.
  for (const char* cls : {kSet, kList}) {
    uint64_t guestMade = g.NewObject(cls, "()V");
    EXPECT_EQ(g.Instance(cls, guestMade, "size", "()I", 'I'), 0u) << cls;
    uint64_t it = g.Instance(cls, guestMade, "iterator", "()Ljava/util/Iterator;", 'L');
    EXPECT_EQ(g.ClassOf(it), kIterator) << cls;
    EXPECT_EQ(g.Instance(kIterator, it, "hasNext", "()Z", 'Z'), 0u) << cls;
  }
  uint64_t guestList = g.NewObject(kList, "()V");
  EXPECT_EQ(g.Instance(kList, guestList, "get", "(I)Ljava/lang/Object;", 'L', {JInt(0)}), 0u);
  uint64_t guestIterator = g.NewObject(kIterator, "()V");
  EXPECT_EQ(g.Instance(kIterator, guestIterator, "hasNext", "()Z", 'Z'), 0u);
  EXPECT_EQ(g.Instance(kIterator, guestIterator, "next", "()Ljava/lang/Object;", 'L'), 0u);
}

TEST(JavaCollections, SecondWalkAfterTheGameDeletedTheElements) {
  CollectionRig g;
  uint64_t map = NewHeaderMap(g, ResponseHeaders());
  uint64_t keys = g.Instance(kMap, map, "keySet", "()Ljava/util/Set;", 'L');
  uint64_t values = Get(g, map, "set-cookie");
  struct Case {
    uint64_t collection;
    int how;
    std::string text;
  };
  const Case cases[] = {
      {keys, 0, "Content-Type|Set-Cookie"},
      {values, 1, "a=1|b=2"},
      {values, 0, "a=1|b=2"},
  };
  // The walker deletes the local reference of each element it reads, yet three passes over the
  // same collections see the same text each time.
  for (int pass = 0; pass < 3; ++pass) {
    for (const Case& c : cases) {
      EXPECT_EQ(Walk(g, c.collection, c.how).first, c.text) << "pass " << pass;
    }
  }
  // Also elements whose every handed-out reference was deleted twice over.
  uint64_t first = g.Instance(kList, values, "get", "(I)Ljava/lang/Object;", 'L', {JInt(0)});
  // Deleting the same handed-out reference twice still leaves the element readable, since the List
  // keeps holding it.
  g.DeleteLocal(first);
  g.DeleteLocal(first);
  EXPECT_EQ(g.Text(first), "a=1");
}

TEST(JavaCollections, ElementsGoWithTheLastCollectionOrIteratorHoldingThem) {
  CollectionRig g;
  uint64_t map = NewHeaderMap(g, ResponseHeaders());
  uint64_t cookie = g.Str("set-cookie");
  // The key string is made before the baseline, so the count below covers only the collection
  // objects.
  const size_t baseline = g.jvm.ObjectCount();
  uint64_t keys = g.Instance(kMap, map, "keySet", "()Ljava/util/Set;", 'L');
  uint64_t it = g.Instance(kSet, keys, "iterator", "()Ljava/util/Iterator;", 'L');
  uint64_t firstKey = g.Instance(kIterator, it, "next", "()Ljava/lang/Object;", 'L');
  uint64_t values = g.Instance(kMap, map, "get", "(Ljava/lang/Object;)Ljava/lang/Object;", 'L', {cookie});
  uint64_t firstValue = g.Instance(kList, values, "get", "(I)Ljava/lang/Object;", 'L', {JInt(0)});
  // The Set, its two Strings, the iterator, the List and its two Strings.
  EXPECT_EQ(g.jvm.ObjectCount(), baseline + 7);

  // Deleting the Set leaves its keys alive because the iterator made from it still holds them.
  g.DeleteLocal(keys);
  uint64_t secondKey = g.Instance(kIterator, it, "next", "()Ljava/lang/Object;", 'L');
  EXPECT_EQ(g.Text(secondKey), "Set-Cookie") << "the iterator still holds the keys";
  g.DeleteLocal(secondKey);
  // The game's reference to the second key is gone, but the iterator keeps the key alive until it
  // is deleted itself.
  EXPECT_TRUE(g.Alive(secondKey));
  g.DeleteLocal(it);
  EXPECT_FALSE(g.Alive(secondKey));
  EXPECT_EQ(g.Text(firstKey), "Content-Type") << "the game's own reference outlives the collection";
  g.DeleteLocal(firstKey);
  EXPECT_FALSE(g.Alive(firstKey));

  // The value keeps living after its List is deleted, until the game's own reference goes.
  g.DeleteLocal(values);
  EXPECT_EQ(g.Text(firstValue), "a=1");
  g.DeleteLocal(firstValue);
  EXPECT_FALSE(g.Alive(firstValue));
  // Once every holder and reference is gone, all seven objects are freed.
  EXPECT_EQ(g.jvm.ObjectCount(), baseline);
}

TEST(JavaCollections, IteratorsAreIndependentCopies) {
  CollectionRig g;
  uint64_t keys = g.Instance(kMap, NewHeaderMap(g, ResponseHeaders()), "keySet", "()Ljava/util/Set;", 'L');
  uint64_t a = g.Instance(kSet, keys, "iterator", "()Ljava/util/Iterator;", 'L');
  uint64_t b = g.Instance(kSet, keys, "iterator", "()Ljava/util/Iterator;", 'L');
  // Each iterator call hands out a new Iterator with its own position.
  EXPECT_NE(a, b);
  uint64_t fromA = g.Instance(kIterator, a, "next", "()Ljava/lang/Object;", 'L');
  g.Instance(kIterator, a, "next", "()Ljava/lang/Object;", 'L');
  EXPECT_EQ(g.Instance(kIterator, a, "hasNext", "()Z", 'Z'), 0u);
  // b starts from the first key and answers the same element handle a did.
  EXPECT_EQ(g.Instance(kIterator, b, "next", "()Ljava/lang/Object;", 'L'), fromA);
  EXPECT_EQ(g.Instance(kIterator, b, "hasNext", "()Z", 'Z'), 1u);
}

TEST(JavaCollections, ReadOnlyCollectionsAnswerOnlyTheirMethods) {
  CollectionRig g;
  struct Case {
    const char* name;
    std::set<std::string> methods;
  };
  const Case cases[] = {
      {"java/util/List", {"size", "get", "iterator"}},
      {"java/util/Map", {"keySet", "get", "size"}},
      {"java/util/Set", {"iterator", "size"}},
      {"java/util/Iterator", {"hasNext", "next"}},
  };
  for (const Case& c : cases) {
    // Each class must exist in the VM, answer exactly the listed instance methods, have no static
    // ones and extend java/lang/Object.
    const JavaClassInfo* info = g.jvm.FindClassInfo(c.name);
    ASSERT_NE(info, nullptr);
    std::set<std::string> names;
    for (const auto& [key, body] : info->instanceMethods) names.insert(key);
    EXPECT_EQ(names, c.methods) << c.name;
    EXPECT_TRUE(info->staticMethods.empty()) << c.name;
    EXPECT_EQ(info->superName, "java/lang/Object") << c.name;
  }
}

}  // namespace
