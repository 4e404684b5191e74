#include <gtest/gtest.h>

#include <cstring>

#include "guest_rig.h"
#include "jvm/fake_jvm.h"

namespace {

enum Slot {
  kDefineClass = 5,
  kFindClass = 6,
  kGetSuperclass = 10,
  kIsAssignableFrom = 11,
  kThrow = 13,
  kThrowNew = 14,
  kExceptionOccurred = 15,
  kExceptionDescribe = 16,
  kFatalError = 18,
  kPopLocalFrame = 20,
  kNewGlobalRef = 21,
  kDeleteGlobalRef = 22,
  kDeleteLocalRef = 23,
  kIsSameObject = 24,
  kNewLocalRef = 25,
  kEnsureLocalCapacity = 26,
  kAllocObject = 27,
  kNewObject = 28,
  kGetObjectClass = 31,
  kIsInstanceOf = 32,
  kNewString = 163,
  kGetStringLength = 164,
  kGetStringChars = 165,
  kNewStringUTF = 167,
  kGetStringUTFLength = 168,
  kGetStringUTFChars = 169,
  kGetArrayLength = 171,
  kNewObjectArray = 172,
  kGetObjectArrayElement = 173,
  kSetObjectArrayElement = 174,
  kNewBooleanArray = 175,
  kGetBooleanArrayElements = 183,
  kGetBooleanArrayRegion = 199,
  kSetBooleanArrayRegion = 207,
  kMonitorEnter = 217,
  kMonitorExit = 218,
  kGetJavaVM = 219,
  kGetStringRegion = 220,
  kGetStringUTFRegion = 221,
  kGetPrimitiveArrayCritical = 222,
  kGetStringCritical = 224,
  kNewWeakGlobalRef = 226,
  kDeleteWeakGlobalRef = 227,
  kExceptionCheck = 228,
  kNewDirectByteBuffer = 229,
  kGetDirectBufferAddress = 230,
  kGetDirectBufferCapacity = 231,
  kGetObjectRefType = 232,
};

struct JniFunctions : ::testing::Test {
  void SetUp() override {
    rig.Load(GuestFixture("jni_functions"));
    rig.Link();
  }
  // Calls JNI function `slot` with up to five arguments; the rest are zero.
  template <typename... A>
  uint64_t J(int slot, A... args) {
    uint64_t words[5] = {GuestWord(args)...};
    return rig.Call("jni5", jvm.Env(), slot, words[0], words[1], words[2], words[3], words[4]);
  }
  uint64_t Pending() { return jvm.ThreadState().pendingException; }
  std::string PendingClass() {
    auto e = jvm.GetObject(Pending());
    return e ? e->className : "";
  }
  bool Alive(uint64_t h) { return jvm.GetObject(h) != nullptr; }

  GuestRig rig;
  FakeJvm jvm{rig.cpu};
};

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
  EXPECT_FALSE(jvm.FindClassObject("a/b/Missing"));
}

TEST_F(JniFunctions, ThrowThrowNewAndFatalError) {
  J(kThrowNew, 0x1FFFFFFF, 0);
  EXPECT_EQ(PendingClass(), "java/lang/Exception");
  EXPECT_EQ(jvm.GetStringUtf8(static_cast<uint64_t>(jvm.GetFieldValue(Pending(), "message").i)), "");
  uint64_t e = Pending();
  J(kDeleteLocalRef, e);
  EXPECT_EQ(J(kExceptionOccurred), e) << "a pending exception holds no reference of its own";
  J(kThrow, 0);
  EXPECT_EQ(J(kExceptionCheck), 0u);
  J(kThrow, 0x12345);
  EXPECT_EQ(J(kExceptionOccurred), 0x12345u);
  testing::internal::CaptureStderr();
  J(kExceptionDescribe);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[JNI EXCEPTION] ?: \n");
  testing::internal::CaptureStderr();
  J(kFatalError, "bad state");
  J(kFatalError, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[JNI FATAL ERROR] bad state\n[JNI FATAL ERROR] (null)\n");
}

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
  EXPECT_EQ(J(kPopLocalFrame, 0), 0u);
  EXPECT_FALSE(Alive(out[1]));
  EXPECT_FALSE(Alive(out[4]));
  EXPECT_EQ(J(kPopLocalFrame, 0x1234), 0x1234u) << "no frame: answers its argument";

  rig.Call("frame_flow", jvm.Env(), out, 1);
  EXPECT_FALSE(Alive(out[1]));
  EXPECT_TRUE(jvm.ThreadState().localFrames.empty());
}

TEST_F(JniFunctions, ReferenceChainsAndPinnedObjects) {
  uint64_t s = J(kNewStringUTF, "x");
  EXPECT_EQ(J(kGetObjectRefType, s), 1u);
  EXPECT_EQ(J(kNewGlobalRef, s), s);
  EXPECT_EQ(J(kGetObjectRefType, s), 2u);
  J(kDeleteLocalRef, s);
  EXPECT_TRUE(Alive(s));
  J(kDeleteGlobalRef, s);
  EXPECT_FALSE(Alive(s));
  EXPECT_EQ(J(kGetObjectRefType, s), 0u);

  uint64_t twice = J(kNewStringUTF, "y");
  EXPECT_EQ(J(kNewLocalRef, twice), twice);
  J(kDeleteLocalRef, twice);
  EXPECT_TRUE(Alive(twice));
  J(kDeleteLocalRef, twice);
  EXPECT_FALSE(Alive(twice));

  uint64_t weak = J(kNewStringUTF, "w");
  EXPECT_EQ(J(kNewWeakGlobalRef, weak), weak);
  EXPECT_EQ(J(kGetObjectRefType, weak), 2u);
  J(kDeleteLocalRef, weak);
  J(kDeleteWeakGlobalRef, weak);
  EXPECT_TRUE(Alive(weak));

  uint64_t model = static_cast<uint64_t>(jvm.GetStaticFieldValue("android/os/Build", "MODEL").i);
  for (int k = 0; k < 3; ++k) {
    J(kDeleteLocalRef, model);
    J(kDeleteGlobalRef, model);
  }
  EXPECT_TRUE(Alive(model));
  uint64_t cls = jvm.FindClassObject("java/lang/String");
  EXPECT_EQ(J(kGetObjectRefType, cls), 2u);
  J(kDeleteLocalRef, cls);
  J(kDeleteGlobalRef, cls);
  EXPECT_TRUE(Alive(cls));
  EXPECT_EQ(jvm.GetObject(cls)->localRefs, 0);

  EXPECT_EQ(J(kNewGlobalRef, 0x1FFFFFFF), 0x1FFFFFFFu);
  EXPECT_EQ(J(kIsSameObject, 5, 5), 1u);
  EXPECT_EQ(J(kIsSameObject, 0, 0), 1u);
  EXPECT_EQ(J(kIsSameObject, cls, model), 0u);
  EXPECT_EQ(J(kEnsureLocalCapacity, 100), 0u);
}

TEST_F(JniFunctions, ClassQueries) {
  JavaClassInfo info;
  info.name = "t/Thing";
  info.superName = "java/lang/Exception";
  uint64_t thing = jvm.AddClass(std::move(info));
  uint64_t object = jvm.FindClassObject("java/lang/Object");
  uint64_t throwable = jvm.FindClassObject("java/lang/Throwable");
  uint64_t string = jvm.FindClassObject("java/lang/String");
  EXPECT_EQ(J(kGetSuperclass, thing), jvm.FindClassObject("java/lang/Exception"));
  EXPECT_EQ(J(kGetSuperclass, object), 0u);
  EXPECT_EQ(J(kGetSuperclass, 0x1FFFFFFF), 0u);
  EXPECT_EQ(J(kIsAssignableFrom, thing, throwable), 1u);
  EXPECT_EQ(J(kIsAssignableFrom, throwable, thing), 0u);
  EXPECT_EQ(J(kIsAssignableFrom, string, object), 1u);
  EXPECT_EQ(J(kIsAssignableFrom, 0, object), 0u);

  uint64_t instance = J(kAllocObject, thing);
  EXPECT_EQ(jvm.GetObject(instance)->className, "t/Thing");
  EXPECT_EQ(J(kIsInstanceOf, instance, throwable), 1u);
  EXPECT_EQ(J(kIsInstanceOf, instance, string), 0u);
  EXPECT_EQ(J(kIsInstanceOf, 0, object), 0u);
  EXPECT_EQ(J(kGetObjectClass, instance), thing);
  EXPECT_EQ(J(kGetObjectClass, thing), thing);
  EXPECT_EQ(J(kAllocObject, 0x1FFFFFFF), 0u);

  uint64_t stranger = jvm.NewObjectOfClass("t/Unregistered", std::any{});
  uint64_t made = J(kGetObjectClass, stranger);
  EXPECT_NE(made, 0u);
  EXPECT_EQ(J(kFindClass, "t.Unregistered"), made);
  EXPECT_EQ(J(kGetSuperclass, made), object);
  EXPECT_EQ(J(kGetObjectClass, 0x1FFFFFFF), 0u);

  EXPECT_EQ(J(kNewObject, 0x1FFFFFFF, 0), 0u);
  uint64_t bare = J(kNewObject, thing, 0x2FFFFFFF);
  EXPECT_EQ(jvm.GetObject(bare)->className, "t/Thing");
  EXPECT_EQ(J(kDefineClass, "t/New", 0, 0, 0), 0u);
  EXPECT_EQ(Pending(), 0u);
}

TEST_F(JniFunctions, MonitorsNativesAndJavaVm) {
  EXPECT_EQ(J(kMonitorEnter, 5), 0u);
  EXPECT_EQ(J(kMonitorExit, 5), 0u);
  EXPECT_EQ(J(kMonitorExit, 5), 0u);
  uint64_t cls = jvm.FindClassObject("java/lang/Object");
  EXPECT_EQ(rig.Call("register_natives", jvm.Env(), cls, 1), 0u);
  EXPECT_EQ(rig.Call("register_natives", jvm.Env(), cls, 0), 0u);
  EXPECT_EQ(rig.Call("register_natives", jvm.Env(), 0x1FFFFFFF, 1), 0u);
  uint64_t vm = 0;
  EXPECT_EQ(J(kGetJavaVM, &vm), 0u);
  EXPECT_EQ(vm, jvm.Vm());
  EXPECT_EQ(J(kGetJavaVM, 0), 0u);
}

TEST_F(JniFunctions, Strings) {
  const uint16_t units[] = {'h', 0xE9, 0xD83D, 0xDE00};
  uint64_t s = J(kNewString, units, 4);
  EXPECT_EQ(jvm.GetStringUtf8(s), "h\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(J(kGetStringLength, s), 4u);
  EXPECT_EQ(J(kGetStringUTFLength, s), 7u);
  uint8_t isCopy = 9;
  auto* chars = reinterpret_cast<const uint16_t*>(J(kGetStringChars, s, &isCopy));
  EXPECT_EQ(isCopy, 0);
  EXPECT_EQ(std::memcmp(chars, units, sizeof units), 0);
  isCopy = 9;
  EXPECT_STREQ(reinterpret_cast<const char*>(J(kGetStringUTFChars, s, &isCopy)), "h\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(isCopy, 0);

  uint64_t empty = J(kNewString, 0, 0);
  EXPECT_NE(empty, 0u);
  auto* zero = reinterpret_cast<const uint16_t*>(J(kGetStringChars, empty, 0));
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(*zero, 0);
  EXPECT_EQ(J(kGetStringLength, empty), 0u);
  EXPECT_EQ(J(kGetStringCritical, empty, 0), 0u);
  EXPECT_EQ(J(kNewStringUTF, 0), 0u);
  isCopy = 9;
  EXPECT_EQ(J(kGetStringChars, 0x1FFFFFFF, &isCopy), 0u);
  EXPECT_EQ(isCopy, 0);
  EXPECT_EQ(J(kGetStringUTFChars, 0x1FFFFFFF, 0), 0u);
  EXPECT_EQ(J(kGetStringLength, 0x1FFFFFFF), 0u);
  uint64_t integer = jvm.NewObjectOfClass("java/lang/Integer", std::any{});
  EXPECT_STREQ(reinterpret_cast<const char*>(J(kGetStringUTFChars, integer, 0)), "");
  EXPECT_EQ(rig.Call("critical_flow", jvm.Env()), 3u);
}

TEST_F(JniFunctions, StringRegionBounds) {
  uint64_t s = J(kNewStringUTF, "hello");
  struct Case {
    int slot;
    uint32_t start;
    uint32_t count;
    std::string written;  // bytes that land in the buffer
    bool raises;
  };
  const Case cases[] = {
      {kGetStringUTFRegion, 1, 10, std::string("ello\0", 5), false},
      {kGetStringUTFRegion, 5, 3, std::string("\0", 1), false},
      {kGetStringUTFRegion, 6, 1, "", true},
      {kGetStringRegion, 1, 4, std::string("e\0l\0l\0o\0", 8), false},
      {kGetStringRegion, 2, 4, "", true},
      {kGetStringRegion, 0xFFFFFFFF, 2, "", true},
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
  jvm.ThreadState().pendingException = 0;
  J(kGetStringRegion, s, 0, 1, 0);
  J(kGetStringUTFRegion, 0x1FFFFFFF, 0, 1, 0);
  EXPECT_EQ(Pending(), 0u);
}

// Empty strings and arrays have no storage: a zero-length region copies
// nothing (the sanitizer build stops on a null memcpy source).
TEST_F(JniFunctions, EmptyRegionsCopyNothing) {
  uint64_t empty = J(kNewString, 0, 0);
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  J(kGetStringRegion, empty, 0, 0, buf);
  EXPECT_EQ(Pending(), 0u);
  J(kGetStringRegion, empty, 1, 0, buf);
  EXPECT_EQ(PendingClass(), "java/lang/StringIndexOutOfBoundsException");
  jvm.ThreadState().pendingException = 0;
  for (int j = 0; j < 8; ++j) {
    uint64_t array = J(kNewBooleanArray + j, 0);
    ASSERT_NE(array, 0u) << j;
    J(kGetBooleanArrayRegion + j, array, 0, 0, buf);
    J(kSetBooleanArrayRegion + j, array, 0, 0, buf);
    EXPECT_EQ(J(kGetArrayLength, array), 0u) << j;
  }
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '#'));
  EXPECT_EQ(Pending(), 0u);
}

TEST_F(JniFunctions, PrimitiveArrays) {
  const char* classes[] = {"[Z", "[B", "[C", "[S", "[I", "[J", "[F", "[D"};
  const uint64_t sizes[] = {1, 1, 2, 2, 4, 8, 4, 8};
  for (int j = 0; j < 8; ++j) {
    SCOPED_TRACE(classes[j]);
    uint64_t a = J(kNewBooleanArray + j, 3);
    auto object = jvm.GetObject(a);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->className, classes[j]);
    EXPECT_EQ(object->bytes.size(), 3 * sizes[j]);
    EXPECT_EQ(J(kGetArrayLength, a), 3u);
    uint8_t in[24], out[24];
    for (int k = 0; k < 24; ++k) in[k] = static_cast<uint8_t>(k + 1);
    std::memset(out, 0, sizeof out);
    J(kSetBooleanArrayRegion + j, a, 1, 2, in);
    J(kGetBooleanArrayRegion + j, a, 0, 3, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(std::memcmp(out + sizes[j], in, 2 * sizes[j]), 0);
    std::memset(out, 0xEE, sizeof out);
    J(kGetBooleanArrayRegion + j, a, 2, 2, out);  // one past the end: nothing copied
    J(kSetBooleanArrayRegion + j, a, 0xFFFFFFFF, 2, in);
    EXPECT_EQ(out[0], 0xEE);
    uint8_t isCopy = 9;
    EXPECT_EQ(J(kGetBooleanArrayElements + j, a, &isCopy), GuestWord(object->bytes.data()));
    EXPECT_EQ(isCopy, 0);
  }
  uint64_t empty = J(kNewBooleanArray + 4, 0);
  EXPECT_EQ(J(kGetPrimitiveArrayCritical, empty, 0), 0u);
  EXPECT_NE(J(kGetBooleanArrayElements + 4, empty, 0), 0u);
  EXPECT_EQ(J(kGetArrayLength, empty), 0u);
  EXPECT_NE(J(kGetPrimitiveArrayCritical, empty, 0), 0u);
  EXPECT_EQ(J(kGetArrayLength, J(kNewStringUTF, GuestWord("abc"))), 0u);
  EXPECT_EQ(J(kGetBooleanArrayElements, 0x1FFFFFFF, 0), 0u);
}

TEST_F(JniFunctions, ReleaseModesKeepTheGuestsWrites) {
  for (uint64_t mode : {0, 1, 2}) {
    uint64_t out[2] = {};
    EXPECT_EQ(rig.Call("elements_flow", jvm.Env(), mode, out), 100u) << mode;
    EXPECT_EQ(out[0], 0u);
  }
}

TEST_F(JniFunctions, UnservableArraysAnswerNullWithOutOfMemoryError) {
  for (int j : {0, 4, 7}) {
    jvm.ThreadState().pendingException = 0;
    EXPECT_EQ(J(kNewBooleanArray + j, 0xFFFFFFFF), 0u) << j;
    EXPECT_EQ(PendingClass(), "java/lang/OutOfMemoryError") << j;
  }
  jvm.ThreadState().pendingException = 0;
  EXPECT_EQ(J(kNewObjectArray, 0xFFFFFFFF, 0, 0), 0u);
  EXPECT_EQ(PendingClass(), "java/lang/OutOfMemoryError");
}

TEST_F(JniFunctions, ObjectArrays) {
  uint64_t string = jvm.FindClassObject("java/lang/String");
  uint64_t init = J(kNewStringUTF, "i");
  uint64_t a = J(kNewObjectArray, 2, string, init);
  EXPECT_EQ(jvm.GetObject(a)->className, "[Ljava/lang/String;");
  EXPECT_EQ(jvm.GetObject(init)->localRefs, 1);
  EXPECT_EQ(J(kGetArrayLength, a), 2u);
  EXPECT_EQ(J(kGetObjectArrayElement, a, 1), init);
  J(kSetObjectArrayElement, a, 1, 0x77);
  J(kSetObjectArrayElement, a, 2, 0x88);
  EXPECT_EQ(J(kGetObjectArrayElement, a, 1), 0x77u);
  EXPECT_EQ(J(kGetObjectArrayElement, a, 0xFFFFFFFF), 0u);
  EXPECT_EQ(jvm.GetObject(J(kNewObjectArray, 0, 0x1FFFFFFF, 0))->className, "[Ljava/lang/Object;");
}

TEST_F(JniFunctions, DirectBuffers) {
  uint8_t memory[16];
  uint64_t b = J(kNewDirectByteBuffer, memory, 16);
  EXPECT_EQ(J(kGetDirectBufferAddress, b), GuestWord(memory));
  EXPECT_EQ(J(kGetDirectBufferCapacity, b), 16u);
  uint64_t owned = jvm.NewDirectByteBufferFromBytes(std::vector<uint8_t>(8, 1));
  EXPECT_EQ(J(kGetDirectBufferAddress, owned), GuestWord(jvm.GetObject(owned)->bytes.data()));
  EXPECT_EQ(J(kGetDirectBufferCapacity, owned), 8u);
  uint64_t s = J(kNewStringUTF, "s");
  EXPECT_EQ(J(kGetDirectBufferCapacity, s), ~uint64_t{0});
  EXPECT_EQ(J(kGetDirectBufferAddress, s), 0u);
  EXPECT_EQ(J(kGetDirectBufferCapacity, 0x1FFFFFFF), ~uint64_t{0});
}

}  // namespace
