/*
 * Tests the JNI environment functions that the guest reaches through the fake JVM. Most checks go
 * through J, which calls the guest helper jni5 with a slot and up to five arguments. A few tests
 * use fixed guest scenarios such as exception_flow, frame_flow, critical_flow and elements_flow.
 * Pending and PendingClass read the current thread's pending exception, and Alive tells whether a
 * handle still maps to an object. The tests cover exceptions, local frames, reference counts,
 * class queries, strings, arrays and direct buffers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "guest_rig.h"
#include "jvm/fake_jvm.h"
#include "jvm/jni_slots.h"

namespace {


struct JniFunctions : ::testing::Test {
  void SetUp() override {
    rig.Load(GuestFixture("jni_functions"));
    rig.Link();
  }
  // Calls JNI function `slot` with up to five arguments; the rest are zero.
  template <typename... A>
  uint64_t J(int slot, A... args) {
    // Missing trailing words are zero-initialised, and more than five arguments fail to compile.
    // Each argument, pointers included, becomes a guest word through GuestWord.
    uint64_t words[5] = {GuestWord(args)...};
    return rig.Call("jni5", jvm.Env(), slot, words[0], words[1], words[2], words[3], words[4]);
  }
  uint64_t Pending() { return jvm.ThreadState().pendingException; }
  // Returns "" both when nothing is pending and when the pending handle names no object.
  std::string PendingClass() {
    auto e = jvm.GetObject(Pending());
    return e ? e->className : "";
  }
  bool Alive(uint64_t h) { return jvm.GetObject(h) != nullptr; }

  GuestRig rig;
  FakeJvm jvm{rig.cpu};
};

// The guest passes a dotted name; the log line shows it with slashes and the class
// NoClassDefFoundError.
TEST_F(JniFunctions, FindClassFailureThroughDescribeAndClear) {
  uint64_t out[6] = {};
  testing::internal::CaptureStderr();
  rig.Call("exception_flow", jvm.Env(), "a.b.Missing", out);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[JNI EXCEPTION] java/lang/NoClassDefFoundError: a/b/Missing\n");
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 1u);
  EXPECT_NE(out[2], 0u);
  EXPECT_EQ(out[3], 0u);
  EXPECT_EQ(out[4], 1u);
  EXPECT_EQ(out[5], 0u);
  // A failed lookup must not leave a class object behind.
  EXPECT_FALSE(jvm.FindClassObject("a/b/Missing"));
}

TEST_F(JniFunctions, ThrowThrowNewAndFatalError) {
  // A handle that names no class and a null message give a java/lang/Exception with an empty
  // message string.
  J(kJniThrowNew, 0x1FFFFFFF, 0);
  EXPECT_EQ(PendingClass(), "java/lang/Exception");
  EXPECT_EQ(jvm.GetStringUtf8(static_cast<uint64_t>(jvm.GetFieldValue(Pending(), "message").i)), "");
  uint64_t e = Pending();
  J(kJniDeleteLocalRef, e);
  EXPECT_EQ(J(kJniExceptionOccurred), e) << "a pending exception holds no reference of its own";
  // Throw(0) leaves nothing pending, even though an exception was pending just before.
  J(kJniThrow, 0);
  EXPECT_EQ(J(kJniExceptionCheck), 0u);
  // A handle with no object behind it is stored as-is; Describe then prints "?" for its class and
  // an empty message.
  J(kJniThrow, 0x12345);
  EXPECT_EQ(J(kJniExceptionOccurred), 0x12345u);
  testing::internal::CaptureStderr();
  J(kJniExceptionDescribe);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[JNI EXCEPTION] ?: \n");
  testing::internal::CaptureStderr();
  // FatalError returns to the guest, and a null message prints as "(null)".
  J(kJniFatalError, "bad state");
  J(kJniFatalError, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[JNI FATAL ERROR] bad state\n[JNI FATAL ERROR] (null)\n");
}

// frame_flow in mode 0 leaves one frame open, and these checks read the handles it reports. out[1]
// and out[3] are the same handle, out[0] and out[2] are already freed, and the remaining frame
// holds out[4] and out[1] in that order.
TEST_F(JniFunctions, LocalFramesKeepOnlyTheResult) {
  uint64_t out[5] = {};
  rig.Call("frame_flow", jvm.Env(), out, 0);
  EXPECT_EQ(out[3], out[1]);
  EXPECT_FALSE(Alive(out[0]));
  EXPECT_TRUE(Alive(out[1]));
  EXPECT_FALSE(Alive(out[2]));
  EXPECT_TRUE(Alive(out[4]));
  ASSERT_EQ(jvm.ThreadState().localFrames.size(), 1u);
  EXPECT_EQ(jvm.ThreadState().localFrames.back(), (std::vector<uint64_t>{out[4], out[1]}));
  // Popping that frame with result 0 frees both handles it held and answers 0.
  EXPECT_EQ(J(kJniPopLocalFrame, 0), 0u);
  EXPECT_FALSE(Alive(out[1]));
  EXPECT_FALSE(Alive(out[4]));
  EXPECT_EQ(J(kJniPopLocalFrame, 0x1234), 0x1234u) << "no frame: answers its argument";

  // In mode 1, out[1] is freed and no frame remains.
  rig.Call("frame_flow", jvm.Env(), out, 1);
  EXPECT_FALSE(Alive(out[1]));
  EXPECT_TRUE(jvm.ThreadState().localFrames.empty());
}

// An object lives while it has local or global references. Type 1 is a local reference, type 2 a
// global one, and 0 means no object.
TEST_F(JniFunctions, ReferenceChainsAndPinnedObjects) {
  uint64_t s = J(kJniNewStringUTF, "x");
  EXPECT_EQ(J(kJniGetObjectRefType, s), 1u);
  EXPECT_EQ(J(kJniNewGlobalRef, s), s);
  EXPECT_EQ(J(kJniGetObjectRefType, s), 2u);
  J(kJniDeleteLocalRef, s);
  EXPECT_TRUE(Alive(s));
  J(kJniDeleteGlobalRef, s);
  EXPECT_FALSE(Alive(s));
  EXPECT_EQ(J(kJniGetObjectRefType, s), 0u);

  // NewLocalRef adds a second local reference, so freeing the object takes two deletes.
  uint64_t twice = J(kJniNewStringUTF, "y");
  EXPECT_EQ(J(kJniNewLocalRef, twice), twice);
  J(kJniDeleteLocalRef, twice);
  EXPECT_TRUE(Alive(twice));
  J(kJniDeleteLocalRef, twice);
  EXPECT_FALSE(Alive(twice));

  // A weak global reference also reports type 2, and the object survives deleting both its local
  // and its weak reference.
  uint64_t weak = J(kJniNewStringUTF, "w");
  EXPECT_EQ(J(kJniNewWeakGlobalRef, weak), weak);
  EXPECT_EQ(J(kJniGetObjectRefType, weak), 2u);
  J(kJniDeleteLocalRef, weak);
  J(kJniDeleteWeakGlobalRef, weak);
  EXPECT_TRUE(Alive(weak));

  // Build.MODEL and class objects survive any number of deletes. Class objects report type 2 and
  // keep a local count of 0.
  uint64_t model = static_cast<uint64_t>(jvm.GetStaticFieldValue("android/os/Build", "MODEL").i);
  for (int k = 0; k < 3; ++k) {
    J(kJniDeleteLocalRef, model);
    J(kJniDeleteGlobalRef, model);
  }
  EXPECT_TRUE(Alive(model));
  uint64_t cls = jvm.FindClassObject("java/lang/String");
  EXPECT_EQ(J(kJniGetObjectRefType, cls), 2u);
  J(kJniDeleteLocalRef, cls);
  J(kJniDeleteGlobalRef, cls);
  EXPECT_TRUE(Alive(cls));
  EXPECT_EQ(jvm.GetObject(cls)->localRefs, 0);

  // NewGlobalRef returns a handle unchanged even when it names no object.
  EXPECT_EQ(J(kJniNewGlobalRef, 0x1FFFFFFF), 0x1FFFFFFFu);
  // IsSameObject compares handle values, so 5 matches 5 with no object behind it, and 0 matches 0.
  EXPECT_EQ(J(kJniIsSameObject, 5, 5), 1u);
  EXPECT_EQ(J(kJniIsSameObject, 0, 0), 1u);
  EXPECT_EQ(J(kJniIsSameObject, cls, model), 0u);
  EXPECT_EQ(J(kJniEnsureLocalCapacity, 100), 0u);
}

// IsAssignableFrom(a, b) answers whether a can be assigned to b. Here t/Thing reaches Throwable
// through Exception, and Throwable does not reach t/Thing.
TEST_F(JniFunctions, ClassQueries) {
  JavaClassInfo info;
  info.name = "t/Thing";
  info.superName = "java/lang/Exception";
  uint64_t thing = jvm.AddClass(std::move(info));
  uint64_t object = jvm.FindClassObject("java/lang/Object");
  uint64_t throwable = jvm.FindClassObject("java/lang/Throwable");
  uint64_t string = jvm.FindClassObject("java/lang/String");
  EXPECT_EQ(J(kJniGetSuperclass, thing), jvm.FindClassObject("java/lang/Exception"));
  EXPECT_EQ(J(kJniGetSuperclass, object), 0u);
  EXPECT_EQ(J(kJniGetSuperclass, 0x1FFFFFFF), 0u);
  EXPECT_EQ(J(kJniIsAssignableFrom, thing, throwable), 1u);
  EXPECT_EQ(J(kJniIsAssignableFrom, throwable, thing), 0u);
  EXPECT_EQ(J(kJniIsAssignableFrom, string, object), 1u);
  EXPECT_EQ(J(kJniIsAssignableFrom, 0, object), 0u);

  // AllocObject creates an instance without running a constructor; its class name comes from the
  // class handle.
  uint64_t instance = J(kJniAllocObject, thing);
  EXPECT_EQ(jvm.GetObject(instance)->className, "t/Thing");
  EXPECT_EQ(J(kJniIsInstanceOf, instance, throwable), 1u);
  EXPECT_EQ(J(kJniIsInstanceOf, instance, string), 0u);
  EXPECT_EQ(J(kJniIsInstanceOf, 0, object), 0u);
  EXPECT_EQ(J(kJniGetObjectClass, instance), thing);
  // GetObjectClass on a class handle answers that same class.
  EXPECT_EQ(J(kJniGetObjectClass, thing), thing);
  EXPECT_EQ(J(kJniAllocObject, 0x1FFFFFFF), 0u);

  // An object of a class that was never registered gets a class object made on demand. FindClass
  // with a dotted name then finds the same handle, and its superclass is Object.
  uint64_t stranger = jvm.NewObjectOfClass("t/Unregistered", std::any{});
  uint64_t made = J(kJniGetObjectClass, stranger);
  EXPECT_NE(made, 0u);
  EXPECT_EQ(J(kJniFindClass, "t.Unregistered"), made);
  EXPECT_EQ(J(kJniGetSuperclass, made), object);
  EXPECT_EQ(J(kJniGetObjectClass, 0x1FFFFFFF), 0u);

  EXPECT_EQ(J(kJniNewObject, 0x1FFFFFFF, 0), 0u);
  // An unknown method id still yields a t/Thing object.
  uint64_t bare = J(kJniNewObject, thing, 0x2FFFFFFF);
  EXPECT_EQ(jvm.GetObject(bare)->className, "t/Thing");
  // DefineClass answers 0 without raising anything.
  EXPECT_EQ(J(kJniDefineClass, "t/New", 0, 0, 0), 0u);
  EXPECT_EQ(Pending(), 0u);
}

TEST_F(JniFunctions, MonitorsNativesAndJavaVm) {
  // Monitor calls answer 0 even when exits do not match enters.
  EXPECT_EQ(J(kJniMonitorEnter, 5), 0u);
  EXPECT_EQ(J(kJniMonitorExit, 5), 0u);
  EXPECT_EQ(J(kJniMonitorExit, 5), 0u);
  uint64_t cls = jvm.FindClassObject("java/lang/Object");
  // RegisterNatives answers 0 for one entry, for zero entries and for a handle that names no
  // class.
  EXPECT_EQ(rig.Call("register_natives", jvm.Env(), cls, 1), 0u);
  EXPECT_EQ(rig.Call("register_natives", jvm.Env(), cls, 0), 0u);
  EXPECT_EQ(rig.Call("register_natives", jvm.Env(), 0x1FFFFFFF, 1), 0u);
  uint64_t vm = 0;
  EXPECT_EQ(J(kJniGetJavaVM, &vm), 0u);
  EXPECT_EQ(vm, jvm.Vm());
  // A null output pointer still answers 0.
  EXPECT_EQ(J(kJniGetJavaVM, 0), 0u);
}

// Four UTF-16 units, the last two forming a surrogate pair, give 1 + 2 + 4 = 7 UTF-8 bytes.
// GetStringLength counts 4 units, and both chars getters report that they return no copy.
TEST_F(JniFunctions, Strings) {
  const uint16_t units[] = {'h', 0xE9, 0xD83D, 0xDE00};
  uint64_t s = J(kJniNewString, units, 4);
  EXPECT_EQ(jvm.GetStringUtf8(s), "h\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(J(kJniGetStringLength, s), 4u);
  EXPECT_EQ(J(kJniGetStringUTFLength, s), 7u);
  uint8_t isCopy = 9;
  auto* chars = reinterpret_cast<const uint16_t*>(J(kJniGetStringChars, s, &isCopy));
  EXPECT_EQ(isCopy, 0);
  EXPECT_EQ(std::memcmp(chars, units, sizeof units), 0);
  isCopy = 9;
  EXPECT_STREQ(reinterpret_cast<const char*>(J(kJniGetStringUTFChars, s, &isCopy)), "h\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(isCopy, 0);

  // An empty string created from no characters still has a valid handle.
  uint64_t empty = J(kJniNewString, 0, 0);
  EXPECT_NE(empty, 0u);
  auto* zero = reinterpret_cast<const uint16_t*>(J(kJniGetStringChars, empty, 0));
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(*zero, 0);
  EXPECT_EQ(J(kJniGetStringLength, empty), 0u);
  // GetStringChars gives an empty string a pointer to a 0 terminator, but GetStringCritical
  // answers 0 for it.
  EXPECT_EQ(J(kJniGetStringCritical, empty, 0), 0u);
  EXPECT_EQ(J(kJniNewStringUTF, 0), 0u);
  isCopy = 9;
  // A handle that names no string answers null and still writes 0 to isCopy.
  EXPECT_EQ(J(kJniGetStringChars, 0x1FFFFFFF, &isCopy), 0u);
  EXPECT_EQ(isCopy, 0);
  EXPECT_EQ(J(kJniGetStringUTFChars, 0x1FFFFFFF, 0), 0u);
  EXPECT_EQ(J(kJniGetStringLength, 0x1FFFFFFF), 0u);
  // An object that is not a string reads as "" through the UTF getter.
  uint64_t integer = jvm.NewObjectOfClass("java/lang/Integer", std::any{});
  EXPECT_STREQ(reinterpret_cast<const char*>(J(kJniGetStringUTFChars, integer, 0)), "");
  EXPECT_EQ(rig.Call("critical_flow", jvm.Env()), 3u);
}

// Each region is copied into a '#'-filled buffer, so any byte written past `written` shows up.
// `written` lists the bytes expected, including any NUL terminator.
TEST_F(JniFunctions, StringRegionBounds) {
  uint64_t s = J(kJniNewStringUTF, "hello");
  struct Case {
    int slot;
    uint32_t start;
    uint32_t count;
    std::string written;  // bytes that land in the buffer
    bool raises;
  };
  // The UTF region clips count at the string's end and appends a NUL; starting exactly at length 5
  // writes only the NUL, and start 6 raises. The UTF-16 region writes no terminator, and 2 + 4 > 5
  // raises. Start 0xFFFFFFFF raises instead of wrapping around to a small offset.
  const Case cases[] = {
      {kJniGetStringUTFRegion, 1, 10, std::string("ello\0", 5), false},
      {kJniGetStringUTFRegion, 5, 3, std::string("\0", 1), false},
      {kJniGetStringUTFRegion, 6, 1, "", true},
      {kJniGetStringRegion, 1, 4, std::string("e\0l\0l\0o\0", 8), false},
      {kJniGetStringRegion, 2, 4, "", true},
      {kJniGetStringRegion, 0xFFFFFFFF, 2, "", true},
  };
  for (const Case& c : cases) {
    jvm.ThreadState().pendingException = 0;
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    J(c.slot, s, c.start, c.count, buf);
    EXPECT_EQ(std::string(buf, c.written.size()), c.written) << c.slot << " " << c.start;
    EXPECT_EQ(buf[c.written.size()], '#') << c.slot << " " << c.start;
    EXPECT_EQ(PendingClass(), c.raises ? "java/lang/StringIndexOutOfBoundsException" : "") << c.slot << " " << c.start;
  }
  // A null buffer over a valid region, or a handle that names no string, raises nothing.
  jvm.ThreadState().pendingException = 0;
  J(kJniGetStringRegion, s, 0, 1, 0);
  J(kJniGetStringUTFRegion, 0x1FFFFFFF, 0, 1, 0);
  EXPECT_EQ(Pending(), 0u);
}

// Empty strings and arrays have no storage: a zero-length region copies
// nothing (the sanitizer build stops on a null memcpy source).
TEST_F(JniFunctions, EmptyRegionsCopyNothing) {
  // Starting at 0 with count 0 is in range for an empty string, but starting at 1 is past its end
  // and raises.
  uint64_t empty = J(kJniNewString, 0, 0);
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  J(kJniGetStringRegion, empty, 0, 0, buf);
  EXPECT_EQ(Pending(), 0u);
  J(kJniGetStringRegion, empty, 1, 0, buf);
  EXPECT_EQ(PendingClass(), "java/lang/StringIndexOutOfBoundsException");
  jvm.ThreadState().pendingException = 0;
  // For each of the eight zero-length primitive arrays, both region copies leave buf untouched.
  for (int j = 0; j < 8; ++j) {
    uint64_t array = J(kJniNewBooleanArray + j, 0);
    ASSERT_NE(array, 0u) << j;
    J(kJniGetBooleanArrayRegion + j, array, 0, 0, buf);
    J(kJniSetBooleanArrayRegion + j, array, 0, 0, buf);
    EXPECT_EQ(J(kJniGetArrayLength, array), 0u) << j;
  }
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '#'));
  EXPECT_EQ(Pending(), 0u);
}

// The same checks run for each of the eight primitive array types, whose slots follow the Boolean
// slot in this order.
TEST_F(JniFunctions, PrimitiveArrays) {
  const char* classes[] = {"[Z", "[B", "[C", "[S", "[I", "[J", "[F", "[D"};
  // Element sizes in bytes; backing storage is length × size, for example 3 × 8 for "[J".
  const uint64_t sizes[] = {1, 1, 2, 2, 4, 8, 4, 8};
  for (int j = 0; j < 8; ++j) {
    SCOPED_TRACE(classes[j]);
    uint64_t a = J(kJniNewBooleanArray + j, 3);
    auto object = jvm.GetObject(a);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->className, classes[j]);
    EXPECT_EQ(object->bytes.size(), 3 * sizes[j]);
    EXPECT_EQ(J(kJniGetArrayLength, a), 3u);
    uint8_t in[24], out[24];
    for (int k = 0; k < 24; ++k) in[k] = static_cast<uint8_t>(k + 1);
    std::memset(out, 0, sizeof out);
    // Elements 1 and 2 receive the first 2 × size bytes of `in`; element 0 stays zero.
    J(kJniSetBooleanArrayRegion + j, a, 1, 2, in);
    J(kJniGetBooleanArrayRegion + j, a, 0, 3, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(std::memcmp(out + sizes[j], in, 2 * sizes[j]), 0);
    std::memset(out, 0xEE, sizeof out);
    J(kJniGetBooleanArrayRegion + j, a, 2, 2, out);  // one past the end: nothing copied
    // A start of 0xFFFFFFFF must not wrap past the bounds check and write into the array.
    J(kJniSetBooleanArrayRegion + j, a, 0xFFFFFFFF, 2, in);
    EXPECT_EQ(out[0], 0xEE);
    uint8_t isCopy = 9;
    // The elements pointer is the array's own backing bytes, so guest writes land directly.
    EXPECT_EQ(J(kJniGetBooleanArrayElements + j, a, &isCopy), GuestWord(object->bytes.data()));
    EXPECT_EQ(isCopy, 0);
  }
  // The critical getter answers 0 for an empty int array until GetIntArrayElements has been called
  // on it, and nonzero afterwards.
  uint64_t empty = J(kJniNewBooleanArray + 4, 0);
  EXPECT_EQ(J(kJniGetPrimitiveArrayCritical, empty, 0), 0u);
  EXPECT_NE(J(kJniGetBooleanArrayElements + 4, empty, 0), 0u);
  EXPECT_EQ(J(kJniGetArrayLength, empty), 0u);
  EXPECT_NE(J(kJniGetPrimitiveArrayCritical, empty, 0), 0u);
  // GetArrayLength answers 0 for a string, because a string is not an array.
  EXPECT_EQ(J(kJniGetArrayLength, J(kJniNewStringUTF, GuestWord("abc"))), 0u);
  EXPECT_EQ(J(kJniGetBooleanArrayElements, 0x1FFFFFFF, 0), 0u);
}

// elements_flow answers 100 and leaves out[0] at 0 for release modes 0, 1 and 2.
TEST_F(JniFunctions, ReleaseModesKeepTheGuestsWrites) {
  for (uint64_t mode : {0, 1, 2}) {
    uint64_t out[2] = {};
    EXPECT_EQ(rig.Call("elements_flow", jvm.Env(), mode, out), 100u) << mode;
    EXPECT_EQ(out[0], 0u);
  }
}

// Element counts of 0xFFFFFFFF answer null and leave an OutOfMemoryError pending, for both
// primitive and object arrays.
TEST_F(JniFunctions, UnservableArraysAnswerNullWithOutOfMemoryError) {
  for (int j : {0, 4, 7}) {
    jvm.ThreadState().pendingException = 0;
    EXPECT_EQ(J(kJniNewBooleanArray + j, 0xFFFFFFFF), 0u) << j;
    EXPECT_EQ(PendingClass(), "java/lang/OutOfMemoryError") << j;
  }
  jvm.ThreadState().pendingException = 0;
  EXPECT_EQ(J(kJniNewObjectArray, 0xFFFFFFFF, 0, 0), 0u);
  EXPECT_EQ(PendingClass(), "java/lang/OutOfMemoryError");
}

TEST_F(JniFunctions, ObjectArrays) {
  uint64_t string = jvm.FindClassObject("java/lang/String");
  uint64_t init = J(kJniNewStringUTF, "i");
  uint64_t a = J(kJniNewObjectArray, 2, string, init);
  EXPECT_EQ(jvm.GetObject(a)->className, "[Ljava/lang/String;");
  // Filling both slots with `init` adds no local reference to it.
  EXPECT_EQ(jvm.GetObject(init)->localRefs, 1);
  EXPECT_EQ(J(kJniGetArrayLength, a), 2u);
  EXPECT_EQ(J(kJniGetObjectArrayElement, a, 1), init);
  J(kJniSetObjectArrayElement, a, 1, 0x77);
  // Index 2 of a two-element array is ignored. Stored values are kept as raw handles, so 0x77
  // reads back unchanged.
  J(kJniSetObjectArrayElement, a, 2, 0x88);
  EXPECT_EQ(J(kJniGetObjectArrayElement, a, 1), 0x77u);
  EXPECT_EQ(J(kJniGetObjectArrayElement, a, 0xFFFFFFFF), 0u);
  // An element class that names no class gives an Object array.
  EXPECT_EQ(jvm.GetObject(J(kJniNewObjectArray, 0, 0x1FFFFFFF, 0))->className, "[Ljava/lang/Object;");
}

// A buffer made from guest memory reports that address and capacity.
TEST_F(JniFunctions, DirectBuffers) {
  uint8_t memory[16];
  uint64_t b = J(kJniNewDirectByteBuffer, memory, 16);
  EXPECT_EQ(J(kJniGetDirectBufferAddress, b), GuestWord(memory));
  EXPECT_EQ(J(kJniGetDirectBufferCapacity, b), 16u);
  // A buffer that owns its bytes reports the address of its own storage.
  uint64_t owned = jvm.NewDirectByteBufferFromBytes(std::vector<uint8_t>(8, 1));
  EXPECT_EQ(J(kJniGetDirectBufferAddress, owned), GuestWord(jvm.GetObject(owned)->bytes.data()));
  EXPECT_EQ(J(kJniGetDirectBufferCapacity, owned), 8u);
  uint64_t s = J(kJniNewStringUTF, "s");
  // A non-buffer object, or a handle that names no object, has capacity -1 and address 0.
  EXPECT_EQ(J(kJniGetDirectBufferCapacity, s), ~uint64_t{0});
  EXPECT_EQ(J(kJniGetDirectBufferAddress, s), 0u);
  EXPECT_EQ(J(kJniGetDirectBufferCapacity, 0x1FFFFFFF), ~uint64_t{0});
}

}  // namespace
