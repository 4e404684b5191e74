/*
 * Exercises the FakeJvm's host-side value and object model without running guest code. It covers
 * handle counter bases, JniVal constructors, array element sizes, conversion between UTF-8 and
 * UTF-16, lookups of absent objects, and how strings, arrays and direct buffers are stored. It
 * also checks allocation limits, instantiation of registered classes, and the lifetime rules set
 * by local frames and by local, global and pinned references. Each test builds its own VmRig, so
 * counters and the object table start fresh. The last test writes fields on one object from two
 * threads at once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "jvm_test_util.h"

namespace {

// Class handles, method ids and field ids each count from their own base, so the first of each
// kind is its base plus one. java/lang/Object is the first class object made.
TEST(JniValues, HandleCountersStartAtTheirBases) {
  VmRig rig;
  EXPECT_EQ(rig.jvm.FindClassObject("java/lang/Object"), 0x10000001u);
  uint64_t cls = rig.jvm.FindClassObject("java/lang/Object");
  EXPECT_EQ(rig.jvm.ResolveMethodId(cls, "toString", "()Ljava/lang/String;", false, 0), 0x20000001u);
  EXPECT_EQ(rig.jvm.ResolveFieldId(cls, "x", "I", false, 0), 0x30000001u);
}

// The float and double constructors fill both d and f, so either width reads the value. The int,
// long and handle constructors leave both at zero, and FromHandle keeps all 64 bits, high word
// included.
TEST(JniValues, ValueConstructors) {
  JniVal a = JniVal::FromInt(-5);
  EXPECT_EQ(a.i, -5);
  EXPECT_EQ(a.d, 0);
  EXPECT_EQ(a.f, 0);
  JniVal b = JniVal::FromFloat(1.5f);
  EXPECT_EQ(b.i, 0);
  EXPECT_EQ(b.d, 1.5);
  EXPECT_EQ(b.f, 1.5f);
  JniVal c = JniVal::FromDouble(-2.25);
  EXPECT_EQ(c.i, 0);
  EXPECT_EQ(c.d, -2.25);
  EXPECT_EQ(c.f, -2.25f);
  JniVal d = JniVal::FromLong(int64_t{1} << 40);
  EXPECT_EQ(d.i, int64_t{1} << 40);
  EXPECT_EQ(d.d, 0);
  EXPECT_EQ(d.f, 0);
  JniVal e = JniVal::FromHandle(0xFFFFFFFF10000001ull);
  EXPECT_EQ(static_cast<uint64_t>(e.i), 0xFFFFFFFF10000001ull);
  EXPECT_EQ(e.d, 0);
}

// Only primitive arrays report a non-zero element size; classes, objects, strings, object arrays
// and direct buffers give 0.
TEST(JniValues, ElementSizes) {
  const std::pair<JniObjectKind, int> cases[] = {
      {JniObjectKind::Class, 0},        {JniObjectKind::Object, 0},      {JniObjectKind::String, 0},
      {JniObjectKind::BooleanArray, 1}, {JniObjectKind::ByteArray, 1},   {JniObjectKind::CharArray, 2},
      {JniObjectKind::ShortArray, 2},   {JniObjectKind::IntArray, 4},    {JniObjectKind::LongArray, 8},
      {JniObjectKind::FloatArray, 4},   {JniObjectKind::DoubleArray, 8}, {JniObjectKind::ObjectArray, 0},
      {JniObjectKind::DirectBuffer, 0},
  };
  for (auto [kind, size] : cases) EXPECT_EQ(JniArrayElementSize(kind), size) << static_cast<int>(kind);
}

TEST(JniValues, Utf8ToJavaChars) {
  struct Case {
    std::string in;
    std::vector<uint16_t> out;
  };
  // A four-byte sequence splits into a surrogate pair, and an embedded NUL stays a 0 unit. A
  // truncated sequence gives one U+FFFD, while an encoded surrogate or overlong form gives one
  // U+FFFD per byte, after which decoding goes on. "\xFF" "A" is split into two literals so the
  // hex escape does not swallow the A.
  const Case cases[] = {
      {"", {}},
      {std::string("a\0b", 3), {0x61, 0, 0x62}},
      {"\xFF"
       "A",
       {0xFFFD, 0x41}},
      {"\xC3\xA9", {0xE9}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"\xE2\x82", {0xFFFD}},                      // truncated sequence
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // encoded surrogate
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},              // overlong
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToJavaChars(c.in), c.out) << c.in;
}

TEST(JniValues, JavaCharsToUtf8) {
  struct Case {
    std::vector<uint16_t> in;
    std::string out;
  };
  // An unpaired surrogate, high or low, becomes EF BF BD, a valid pair joins into one four-byte
  // sequence, and a 0 unit is written as a single 0 byte.
  const Case cases[] = {
      {{0xD800}, "\xEF\xBF\xBD"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xDE00, 0x41},
       "\xEF\xBF\xBD"
       "A"},
      {{0x41, 0, 0x42}, std::string("A\0B", 3)},
      {{0xE9, 0x20AC}, "\xC3\xA9\xE2\x82\xAC"},
  };
  for (const Case& c : cases) EXPECT_EQ(JavaCharsToUtf8(c.in.data(), c.in.size()), c.out);
  // A null buffer gives an empty string whatever the count, and a zero count reads nothing.
  EXPECT_EQ(JavaCharsToUtf8(nullptr, 3), "");
  uint16_t unit = 0x41;
  EXPECT_EQ(JavaCharsToUtf8(&unit, 0), "");
}

// Handle 0 and a handle never issued both look up as null. Reading UTF-8 from a non-string or from
// null answers an empty string, and pinning either handle must simply return.
TEST(JniObjects, LookupsOfNullUnknownAndWrongKinds) {
  VmRig rig;
  EXPECT_EQ(rig.jvm.GetObject(0), nullptr);
  EXPECT_EQ(rig.jvm.GetObject(0x1FFFFFFF), nullptr);
  uint64_t integer = rig.jvm.NewObjectOfClass("java/lang/Integer", std::any{});
  EXPECT_EQ(rig.jvm.GetStringUtf8(integer), "");
  EXPECT_EQ(rig.jvm.GetStringUtf8(0), "");
  rig.jvm.PinObject(0);
  rig.jvm.PinObject(0x1FFFFFFF);
}

TEST(JniObjects, StringsKeepBothEncodings) {
  VmRig rig;
  // The string keeps its UTF-16 units and gives back the same UTF-8, embedded NUL included.
  // Creating it counts one local reference and no global one.
  uint64_t s = rig.jvm.NewStringUtf8(std::string("a\0b", 3));
  auto object = rig.jvm.GetObject(s);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->kind, JniObjectKind::String);
  EXPECT_EQ(object->className, "java/lang/String");
  EXPECT_EQ(object->utf16, (std::vector<uint16_t>{0x61, 0, 0x62}));
  EXPECT_EQ(rig.jvm.GetStringUtf8(s), std::string("a\0b", 3));
  EXPECT_EQ(object->localRefs, 1);
  EXPECT_EQ(object->globalRefs, 0);
}

TEST(JniObjects, ArraysAndBuffers) {
  VmRig rig;
  const uint8_t source[4] = {1, 2, 3, 4};
  auto bytes = rig.jvm.GetObject(rig.jvm.NewByteArray(source, 4));
  EXPECT_EQ(bytes->className, "[B");
  EXPECT_EQ(bytes->bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
  // A null source makes a zero-filled array of the requested length.
  EXPECT_EQ(rig.jvm.GetObject(rig.jvm.NewByteArray(nullptr, 3))->bytes, (std::vector<uint8_t>{0, 0, 0}));

  auto empty = rig.jvm.GetObject(rig.jvm.NewObjectArray(0, "java/lang/String", 0));
  EXPECT_EQ(empty->className, "[Ljava/lang/String;");
  EXPECT_TRUE(empty->elements.empty());
  // The array class name is built from the element class exactly as given, dots included, and each
  // of the n slots starts out holding the initial element.
  auto dotted = rig.jvm.GetObject(rig.jvm.NewObjectArray(2, "java.lang.String", 0x10000003));
  EXPECT_EQ(dotted->className, "[Ljava.lang.String;");
  EXPECT_EQ(dotted->elementClass, "java.lang.String");
  EXPECT_EQ(dotted->elements, (std::vector<uint64_t>{0x10000003, 0x10000003}));
  // Storing the class object twice as an element leaves its local reference count at 1.
  EXPECT_EQ(rig.jvm.GetObject(0x10000003)->localRefs, 1);

  uint8_t memory[16];
  // A buffer over caller memory records the address and capacity and copies nothing. A buffer made
  // from owned bytes has address 0 and takes its capacity from the vector size.
  auto over = rig.jvm.GetObject(rig.jvm.NewDirectByteBuffer(reinterpret_cast<uint64_t>(memory), 16));
  EXPECT_EQ(over->kind, JniObjectKind::DirectBuffer);
  EXPECT_EQ(over->className, "java/nio/DirectByteBuffer");
  EXPECT_EQ(over->directAddress, reinterpret_cast<uint64_t>(memory));
  EXPECT_EQ(over->capacity, 16);
  EXPECT_TRUE(over->bytes.empty());
  std::vector<uint8_t> payload(16, 7);
  auto owned = rig.jvm.GetObject(rig.jvm.NewDirectByteBufferFromBytes(std::move(payload)));
  EXPECT_EQ(owned->capacity, 16);
  EXPECT_EQ(owned->directAddress, 0u);
  EXPECT_EQ(owned->bytes.size(), 16u);
}

// Each request is too large to serve: a byte array one byte over kMaxAllocationBytes, an object
// array of 2^40 elements, and an int array of 0xFFFFFFFF elements. Each must answer handle 0 and
// leave a pending OutOfMemoryError whose message field is non-empty.
TEST(JniObjects, UnservableAllocationAnswersNullWithOutOfMemoryError) {
  VmRig rig;
  JniThreadState& ts = rig.jvm.ThreadState();
  const uint64_t huge = FakeJvm::kMaxAllocationBytes + 1;
  struct Case {
    const char* what;
    std::function<uint64_t()> make;
  };
  const Case cases[] = {
      {"byte array", [&] { return rig.jvm.NewByteArray(nullptr, huge); }},
      {"object array", [&] { return rig.jvm.NewObjectArray(uint64_t{1} << 40, "java/lang/Object", 0); }},
      {"int array", [&] { return rig.jvm.NewPrimitiveArray(JniObjectKind::IntArray, 0xFFFFFFFFu); }},
  };
  for (const Case& c : cases) {
    // Cleared for each case so the error read below belongs to this call.
    ts.pendingException = 0;
    EXPECT_EQ(c.make(), 0u) << c.what;
    auto error = rig.jvm.GetObject(ts.pendingException);
    ASSERT_NE(error, nullptr) << c.what;
    EXPECT_EQ(error->className, "java/lang/OutOfMemoryError");
    EXPECT_FALSE(
        rig.jvm.GetStringUtf8(static_cast<uint64_t>(rig.jvm.GetFieldValue(error->handle, "message").i)).empty());
  }
}

// Derived is registered under a dotted name and requested as a dotted descriptor, yet the object's
// class name comes out slashed. An object gets only its own class's field defaults, not its
// superclass's. With empty state, the class's stateFactory supplies the state, a given state takes
// its place, and an unregistered class yields an object with no fields and no state.
TEST(JniObjects, NewObjectOfClassTakesOwnDefaultsAndStateOnly) {
  VmRig rig;
  JavaClassInfo base;
  base.name = "t/Base";
  base.fieldDefaults["inherited"] = JniVal::FromInt(1);
  base.stateFactory = [] { return std::any(std::string("base")); };
  rig.jvm.AddClass(std::move(base));
  JavaClassInfo derived;
  derived.name = "t.Derived";
  derived.superName = "t/Base";
  derived.fieldDefaults["own"] = JniVal::FromInt(2);
  derived.stateFactory = [] { return std::any(42); };
  rig.jvm.AddClass(std::move(derived));

  auto object = rig.jvm.GetObject(rig.jvm.NewObjectOfClass("Lt.Derived;", std::any{}));
  EXPECT_EQ(object->className, "t/Derived");
  EXPECT_EQ(object->fields.count("inherited"), 0u);
  EXPECT_EQ(object->fields.at("own").i, 2);
  EXPECT_EQ(std::any_cast<int>(object->state), 42);

  auto given = rig.jvm.GetObject(rig.jvm.NewObjectOfClass("t/Derived", std::any(7.5)));
  EXPECT_EQ(std::any_cast<double>(given->state), 7.5);
  auto unknown = rig.jvm.GetObject(rig.jvm.NewObjectOfClass("t/Nobody", std::any{}));
  EXPECT_TRUE(unknown->fields.empty());
  EXPECT_FALSE(unknown->state.has_value());
}

// Adding an entry to localFrames opens a frame. Popping it removes the objects made inside it,
// except those that are pinned, hold a global reference, or are passed back as the result, which
// returns under the same handle. Objects made before the frame stay.
TEST(JniObjects, LocalFramesOwnTheObjectsMadeInThem) {
  VmRig rig;
  uint64_t outside = rig.jvm.NewStringUtf8("outside");
  rig.jvm.ThreadState().localFrames.emplace_back();
  uint64_t inside = rig.jvm.NewStringUtf8("inside");
  uint64_t pinned = rig.jvm.NewStringUtf8("pinned");
  rig.jvm.PinObject(pinned);
  uint64_t global = rig.jvm.NewStringUtf8("global");
  rig.jvm.NewGlobalRef(global);
  uint64_t kept = rig.jvm.NewStringUtf8("kept");
  EXPECT_EQ(rig.jvm.PopLocalFrame(kept), kept);
  EXPECT_EQ(rig.jvm.GetObject(inside), nullptr);
  EXPECT_NE(rig.jvm.GetObject(outside), nullptr);
  EXPECT_NE(rig.jvm.GetObject(pinned), nullptr);
  EXPECT_NE(rig.jvm.GetObject(global), nullptr);
  EXPECT_NE(rig.jvm.GetObject(kept), nullptr);
}

// An object is removed only when its local and global counts both reach zero and it is not pinned.
// Deleting a weak global reference does not release a strong global one.
TEST(JniObjects, ReferenceCountsDecideRemoval) {
  VmRig rig;
  uint64_t both = rig.jvm.NewStringUtf8("x");
  rig.jvm.NewGlobalRef(both);
  rig.jvm.DeleteLocalRef(both);
  EXPECT_NE(rig.jvm.GetObject(both), nullptr);
  rig.jvm.DeleteGlobalRef(both);
  EXPECT_EQ(rig.jvm.GetObject(both), nullptr);

  uint64_t pinned = rig.jvm.NewStringUtf8("p");
  rig.jvm.PinObject(pinned);
  rig.jvm.NewGlobalRef(pinned);
  rig.jvm.DeleteLocalRef(pinned);
  rig.jvm.DeleteGlobalRef(pinned);
  EXPECT_NE(rig.jvm.GetObject(pinned), nullptr);

  uint64_t weak = rig.jvm.NewStringUtf8("w");
  rig.jvm.NewGlobalRef(weak);
  rig.jvm.DeleteLocalRef(weak);
  rig.jvm.DeleteWeakGlobalRef(weak);
  EXPECT_NE(rig.jvm.GetObject(weak), nullptr);
}

// Two threads write the even and the odd field names of one object while reading other fields
// back. Afterwards every field must hold its own index, so no write may be lost to the concurrent
// updates.
TEST(JniObjects, ConcurrentFieldWritesOnOneObjectKeepTheMapWhole) {
  VmRig rig;
  uint64_t object = rig.jvm.NewObjectOfClass("t/Shared", std::any{});
  constexpr int kFields = 2000;
  auto writer = [&](int first) {
    for (int k = first; k < kFields; k += 2) {
      rig.jvm.SetFieldValue(object, "f" + std::to_string(k), JniVal::FromInt(k));
      rig.jvm.GetFieldValue(object, "f" + std::to_string(k / 2));
    }
  };
  std::thread a(writer, 0);
  std::thread b(writer, 1);
  a.join();
  b.join();
  for (int k = 0; k < kFields; ++k) EXPECT_EQ(rig.jvm.GetFieldValue(object, "f" + std::to_string(k)).i, k);
}

}  // namespace
