/*
 * Checks the built-in Java classes of the fake JVM by calling their methods the way guest code
 * would, through method ids and bodies from the rig, and checks the objects, handles and pending
 * exceptions they leave behind. The fixture resolves each call from class name, method name and
 * signature, so every test exercises lookup as well as the body. Each test builds its own rig, so
 * handle numbers start afresh and tests can compare exact handles.
 */
#include <gtest/gtest.h>

#include "jvm_test_util.h"

namespace {

struct Builtins : ::testing::Test {
  // Resolves the method id from class, name and signature, then runs its body with the receiver
  // handle and the argument slots; a missing argument is simply absent from the vector, which
  // several tests use to probe the empty case.
  JniVal Call(uint64_t receiver, const char* cls, const char* name, const char* sig, std::vector<JniVal> args = {},
              bool isStatic = false) {
    return rig.Body(rig.MethodId(cls, name, sig, isStatic), receiver, std::move(args));
  }
  // Static methods take the class object of the same class as receiver, found by name, with the
  // static flag set for the id lookup.
  JniVal Static(const char* cls, const char* name, const char* sig, std::vector<JniVal> args = {}) {
    return Call(rig.jvm.FindClassObject(cls), cls, name, sig, std::move(args), true);
  }
  // The slot's integer field holds a string handle; the text is read back as UTF-8.
  std::string Text(const JniVal& v) { return rig.jvm.GetStringUtf8(static_cast<uint64_t>(v.i)); }
  VmRig rig;
};

// The twenty built-in classes must get consecutive handles from 0x10000001 in this order, so the
// twentieth is 0x10000014.
TEST_F(Builtins, ClassObjectsTakeTheFirstHandlesInOrder) {
  const char* order[] = {"java/lang/Object",
                         "java/lang/Class",
                         "java/lang/String",
                         "java/lang/Throwable",
                         "java/lang/Exception",
                         "java/lang/RuntimeException",
                         "java/lang/NoClassDefFoundError",
                         "java/lang/Integer",
                         "java/lang/Boolean",
                         "java/lang/Long",
                         "java/lang/Float",
                         "java/lang/Double",
                         "java/nio/ByteBuffer",
                         "java/nio/DirectByteBuffer",
                         "java/util/ArrayList",
                         "java/util/List",
                         "java/util/HashMap",
                         "java/util/Map",
                         "java/util/Locale",
                         "java/util/TimeZone"};
  for (uint64_t k = 0; k < 20; ++k) EXPECT_EQ(rig.jvm.FindClassObject(order[k]), 0x10000001 + k) << order[k];
  // The two Build classes are expected at 0x1000001D and 0x1000001F rather than right after the
  // twentieth.
  EXPECT_EQ(rig.jvm.FindClassObject("android/os/Build"), 0x10000001u + 28);
  EXPECT_EQ(rig.jvm.FindClassObject("android/os/Build$VERSION"), 0x10000001u + 30);
  // Super names are recorded so the exception and buffer subclasses can reach their parents'
  // methods.
  EXPECT_EQ(rig.jvm.FindClassInfo("java/lang/RuntimeException")->superName, "java/lang/Exception");
  EXPECT_EQ(rig.jvm.FindClassInfo("java/nio/DirectByteBuffer")->superName, "java/nio/ByteBuffer");
}

TEST_F(Builtins, BuildFields) {
  const std::pair<const char*, const char*> strings[] = {
      {"MODEL", "SM-S918B"},
      {"DEVICE", "dm3q"},
      {"MANUFACTURER", "samsung"},
      {"BRAND", "samsung"},
      {"PRODUCT", "dm3qxxx"},
      {"HARDWARE", "qcom"},
      {"BOARD", "kalama"},
      {"FINGERPRINT", "samsung/dm3qxxx/dm3q:13/TP1A.220624.014/S918BXXU1AWC8:user/release-keys"},
  };
  // Each Build string field must hold a pinned object, so reading it again keeps working whatever
  // the caller does with references.
  for (auto [field, value] : strings) {
    JniVal v = rig.jvm.GetStaticFieldValue("android/os/Build", field);
    EXPECT_EQ(Text(v), value);
    EXPECT_TRUE(rig.jvm.GetObject(static_cast<uint64_t>(v.i))->pinned);
  }
  EXPECT_EQ(rig.jvm.GetStaticFieldValue("android/os/Build$VERSION", "SDK_INT").i, 31);
  // The dotted name is looked up like the slashed one, and the text must still read after the
  // local reference is deleted.
  JniVal release = rig.jvm.GetStaticFieldValue("android.os.Build$VERSION", "RELEASE");
  rig.jvm.DeleteLocalRef(static_cast<uint64_t>(release.i));
  EXPECT_EQ(Text(release), "12");
}

TEST_F(Builtins, ObjectAndClass) {
  uint64_t objectClass = rig.jvm.FindClassObject("java/lang/Object");
  // The class object's hash equals its handle while 0x80000005 hashes to 5, so the hash is derived
  // from the handle rather than stored.
  EXPECT_EQ(Call(objectClass, "java/lang/Object", "hashCode", "()I").i, 0x10000001);
  EXPECT_EQ(Call(0x80000005, "java/lang/Object", "hashCode", "()I").i, 5);
  EXPECT_EQ(Text(Call(objectClass, "java/lang/Object", "toString", "()Ljava/lang/String;")), "java/lang/Object");
  // 0x1FFFFFFF names no object; toString answers the text null instead of failing.
  EXPECT_EQ(Text(Call(0x1FFFFFFF, "java/lang/Object", "toString", "()Ljava/lang/String;")), "null");
  EXPECT_EQ(Call(7, "java/lang/Object", "equals", "(Ljava/lang/Object;)Z", {HandleVal(7)}).i, 1);
  // With no argument, equals compares against nothing and answers false.
  EXPECT_EQ(Call(7, "java/lang/Object", "equals", "(Ljava/lang/Object;)Z").i, 0);
  uint64_t integer = rig.jvm.NewObjectOfClass("java/lang/Integer", std::any{});
  EXPECT_EQ(Call(integer, "java/lang/Object", "getClass", "()Ljava/lang/Class;").i,
            static_cast<int64_t>(rig.jvm.FindClassObject("java/lang/Integer")));
  uint64_t array = rig.jvm.NewByteArray(nullptr, 1);
  // Arrays have no class object: getClass answers 0, and so does a lookup of the array descriptor.
  EXPECT_EQ(Call(array, "java/lang/Object", "getClass", "()Ljava/lang/Class;").i, 0);
  EXPECT_EQ(rig.jvm.FindClassObject("[B"), 0u);

  JavaClassInfo b;
  b.name = "com/a/B";
  uint64_t cls = rig.jvm.AddClass(std::move(b));
  // getName turns slashes into dots, and getSimpleName keeps only what follows the last separator.
  EXPECT_EQ(Text(Call(cls, "java/lang/Class", "getName", "()Ljava/lang/String;")), "com.a.B");
  EXPECT_EQ(Text(Call(cls, "java/lang/Class", "getSimpleName", "()Ljava/lang/String;")), "B");
  // An unknown handle gets an empty name rather than null.
  EXPECT_EQ(Text(Call(0x1FFFFFFF, "java/lang/Class", "getName", "()Ljava/lang/String;")), "");
}

TEST_F(Builtins, Strings) {
  uint64_t s = rig.jvm.NewStringUtf8("h\xC3\xA9");
  // Three UTF-8 bytes make two characters, so length counts characters, while getBytes returns the
  // stored bytes unchanged.
  EXPECT_EQ(Call(s, "java/lang/String", "length", "()I").i, 2);
  auto bytes = rig.jvm.GetObject(static_cast<uint64_t>(Call(s, "java/lang/String", "getBytes", "()[B").i));
  EXPECT_EQ(bytes->bytes, (std::vector<uint8_t>{'h', 0xC3, 0xA9}));
  // toString on a string returns the same handle, not a copy.
  EXPECT_EQ(Call(s, "java/lang/String", "toString", "()Ljava/lang/String;").i, static_cast<int64_t>(s));
  uint64_t same = rig.jvm.NewStringUtf8("h\xC3\xA9");
  // Two handles with equal text are equal, so equals compares content, not identity.
  EXPECT_EQ(Call(s, "java/lang/String", "equals", "(Ljava/lang/Object;)Z", {HandleVal(same)}).i, 1);
  EXPECT_EQ(Call(s, "java/lang/String", "equals", "(Ljava/lang/Object;)Z").i, 0);
  uint64_t empty = rig.jvm.NewStringUtf8("");
  uint64_t integer = rig.jvm.NewObjectOfClass("java/lang/Integer", std::any{});
  // An Integer with no state compares equal to the empty string, so equals reads the other
  // object's text and finds it empty.
  EXPECT_EQ(Call(empty, "java/lang/String", "equals", "(Ljava/lang/Object;)Z", {HandleVal(integer)}).i, 1);
}

TEST_F(Builtins, Throwables) {
  rig.jvm.ThrowNewException("java/lang/RuntimeException", "boom");
  uint64_t e = rig.jvm.ThreadState().pendingException;
  JniVal message = Call(e, "java/lang/RuntimeException", "getMessage", "()Ljava/lang/String;");
  // getMessage returns the handle stored in the message field, not a fresh string.
  EXPECT_EQ(message.i, rig.jvm.GetFieldValue(e, "message").i);
  EXPECT_EQ(Text(Call(e, "java/lang/RuntimeException", "toString", "()Ljava/lang/String;")), "boom");
  uint64_t bare = rig.jvm.NewObjectOfClass("java/lang/Exception", std::any{});
  // A bare Exception made without a constructor answers the fixed text exception from getMessage
  // and an empty toString.
  EXPECT_EQ(Text(Call(bare, "java/lang/Exception", "getMessage", "()Ljava/lang/String;")), "exception");
  EXPECT_EQ(Text(Call(bare, "java/lang/Exception", "toString", "()Ljava/lang/String;")), "");
}

TEST_F(Builtins, BoxedNumbers) {
  JniVal seven = Static("java/lang/Integer", "valueOf", "(I)Ljava/lang/Integer;", {JniVal::FromInt(7)});
  EXPECT_EQ(Call(static_cast<uint64_t>(seven.i), "java/lang/Integer", "intValue", "()I").i, 7);
  JniVal again = Static("java/lang/Integer", "valueOf", "(I)Ljava/lang/Integer;", {JniVal::FromInt(7)});
  // Each valueOf call makes a new box, so equal values do not share a handle.
  EXPECT_NE(again.i, seven.i);
  // The float argument travels in a double slot and is narrowed by the body.
  JniVal half = Static("java/lang/Float", "valueOf", "(F)Ljava/lang/Float;", {DoubleVal(1.5)});
  EXPECT_EQ(Call(static_cast<uint64_t>(half.i), "java/lang/Float", "floatValue", "()F").f, 1.5f);

  uint64_t boxed = rig.jvm.NewObjectOfClass("java/lang/Long", std::any{});
  JniVal big;
  big.i = int64_t{1} << 40;
  // Running the long constructor on an existing object stores the value that longValue reads back,
  // here 2^40, which needs all 64 bits.
  Call(boxed, "java/lang/Long", "<init>", "(J)V", {big});
  EXPECT_EQ(Call(boxed, "java/lang/Long", "longValue", "()J").i, int64_t{1} << 40);
  uint64_t other = rig.jvm.NewObjectOfClass("java/lang/Boolean", std::any{});
  // The String constructor of Boolean leaves no value field, so booleanValue falls back to false.
  Call(other, "java/lang/Boolean", "<init>", "(Ljava/lang/String;)V", {JniVal::FromInt(1)});
  EXPECT_EQ(rig.jvm.GetObject(other)->fields.count("value"), 0u);
  EXPECT_EQ(Call(other, "java/lang/Boolean", "booleanValue", "()Z").i, 0);
  JniVal d = Static("java/lang/Double", "valueOf", "(D)Ljava/lang/Double;", {DoubleVal(-0.25)});
  EXPECT_EQ(Call(static_cast<uint64_t>(d.i), "java/lang/Double", "doubleValue", "()D").d, -0.25);
}

TEST_F(Builtins, ByteBuffers) {
  JniVal buffer = Static("java/nio/ByteBuffer", "allocateDirect", "(I)Ljava/nio/ByteBuffer;", {JniVal::FromInt(32)});
  auto object = rig.jvm.GetObject(static_cast<uint64_t>(buffer.i));
  EXPECT_EQ(object->bytes.size(), 32u);
  // The buffer's bytes live in the object, and its direct address stays 0.
  EXPECT_EQ(object->directAddress, 0u);
  EXPECT_EQ(Call(object->handle, "java/nio/ByteBuffer", "capacity", "()I").i, 32);
  EXPECT_EQ(Call(object->handle, "java/nio/DirectByteBuffer", "limit", "()I").i, 32);
  // order with no argument returns the buffer itself, allowing chained calls.
  EXPECT_EQ(Call(object->handle, "java/nio/ByteBuffer", "order", "(Ljava/nio/ByteOrder;)Ljava/nio/ByteBuffer;").i,
            buffer.i);
  // A negative size and a missing size both yield an empty buffer rather than an error.
  JniVal negative = Static("java/nio/ByteBuffer", "allocateDirect", "(I)Ljava/nio/ByteBuffer;", {JniVal::FromInt(-5)});
  EXPECT_EQ(rig.jvm.GetObject(static_cast<uint64_t>(negative.i))->capacity, 0);
  JniVal none = Static("java/nio/ByteBuffer", "allocateDirect", "(I)Ljava/nio/ByteBuffer;");
  EXPECT_EQ(rig.jvm.GetObject(static_cast<uint64_t>(none.i))->capacity, 0);

  JniVal huge =
      Static("java/nio/ByteBuffer", "allocateDirect", "(I)Ljava/nio/ByteBuffer;", {JniVal::FromInt(0x7FFFFFFF)});
  // A size too large to allocate returns a null handle and leaves an OutOfMemoryError pending on
  // the thread.
  EXPECT_EQ(huge.i, 0);
  auto error = rig.jvm.GetObject(rig.jvm.ThreadState().pendingException);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->className, "java/lang/OutOfMemoryError");
}

TEST_F(Builtins, ArrayList) {
  uint64_t list = rig.jvm.NewObjectOfClass("java/util/ArrayList", std::any{});
  for (uint64_t h : {0x10000100u, 0x10000200u, 0x10000300u}) {
    // Each add answers true and appends in call order, so get(0) and get(1) return the first two
    // handles.
    EXPECT_EQ(Call(list, "java/util/ArrayList", "add", "(Ljava/lang/Object;)Z", {HandleVal(h)}).i, 1);
  }
  EXPECT_EQ(Call(list, "java/util/ArrayList", "size", "()I").i, 3);
  struct Case {
    int index;
    int64_t answer;
  };
  // Index 3 is one past the end and -1 is below the start; both answer a null handle.
  for (Case c : {Case{0, 0x10000100}, Case{1, 0x10000200}, Case{3, 0}, Case{-1, 0}}) {
    EXPECT_EQ(Call(list, "java/util/ArrayList", "get", "(I)Ljava/lang/Object;", {JniVal::FromInt(c.index)}).i, c.answer)
        << c.index;
  }
  // A state of the wrong type reads as no list.
  uint64_t odd = rig.jvm.NewObjectOfClass("java/util/ArrayList", std::any(std::string("not a list")));
  // add still answers true on the odd state, but nothing is stored, so size stays 0.
  EXPECT_EQ(Call(odd, "java/util/ArrayList", "add", "(Ljava/lang/Object;)Z", {HandleVal(1)}).i, 1);
  EXPECT_EQ(Call(odd, "java/util/ArrayList", "size", "()I").i, 0);
}

TEST_F(Builtins, HashMap) {
  uint64_t map = rig.jvm.NewObjectOfClass("java/util/HashMap", std::any{});
  const char* put = "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;";
  JniVal key = HandleVal(rig.jvm.NewStringUtf8("k"));
  EXPECT_EQ(Call(map, "java/util/HashMap", "put", put, {key, HandleVal(0x10000100)}).i, 0);
  // put returns the value it replaced: 0 the first time, then 0x10000100.
  EXPECT_EQ(Call(map, "java/util/HashMap", "put", put, {key, HandleVal(0x10000200)}).i, 0x10000100);
  // A put with no value argument returns 0 and leaves the stored value alone, as the later get
  // shows.
  EXPECT_EQ(Call(map, "java/util/HashMap", "put", put, {key}).i, 0);
  JniVal sameText = HandleVal(rig.jvm.NewStringUtf8("k"));
  // A second string with the same text finds the entry, so keys match by content.
  EXPECT_EQ(Call(map, "java/util/HashMap", "get", "(Ljava/lang/Object;)Ljava/lang/Object;", {sameText}).i, 0x10000200);
  EXPECT_EQ(Call(map, "java/util/HashMap", "size", "()I").i, 1);
}

TEST_F(Builtins, LocaleAndTimeZone) {
  JniVal locale = Static("java/util/Locale", "getDefault", "()Ljava/util/Locale;");
  uint64_t l = static_cast<uint64_t>(locale.i);
  JniVal a = Call(l, "java/util/Locale", "getLanguage", "()Ljava/lang/String;");
  JniVal b = Call(l, "java/util/Locale", "getLanguage", "()Ljava/lang/String;");
  // Each getLanguage call makes a new string handle, so the two answers differ as handles but
  // match as text.
  EXPECT_NE(a.i, b.i);
  EXPECT_EQ(Text(a), "en");
  EXPECT_EQ(Text(Call(l, "java/util/Locale", "getCountry", "()Ljava/lang/String;")), "US");
  EXPECT_EQ(Text(Call(l, "java/util/Locale", "toString", "()Ljava/lang/String;")), "en_US");
  JniVal zone = Static("java/util/TimeZone", "getDefault", "()Ljava/util/TimeZone;");
  EXPECT_EQ(rig.jvm.GetObject(static_cast<uint64_t>(zone.i))->className, "java/util/TimeZone");
  // The default zone is UTC with a zero raw offset.
  EXPECT_EQ(Text(Call(static_cast<uint64_t>(zone.i), "java/util/TimeZone", "getID", "()Ljava/lang/String;")), "UTC");
  EXPECT_EQ(Call(static_cast<uint64_t>(zone.i), "java/util/TimeZone", "getRawOffset", "()I").i, 0);
}

}  // namespace
