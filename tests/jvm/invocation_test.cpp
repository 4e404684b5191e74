/*
 * Tests for the helpers that turn a JNI method signature and raw argument words into typed values.
 * The signature yields one letter per parameter, with every object or array reduced to L. Each
 * letter then decides how a raw 64-bit word is narrowed, and the jvalue reader applies the same
 * narrowing to an array of eight-byte words. The last test checks that a thrown exception is
 * pending only on the thread that threw it.
 */
#include "jvm/invocation.h"

#include <gtest/gtest.h>

#include <thread>

#include "jvm_test_util.h"

namespace {

TEST(Invocation, ParamTypes) {
  struct Case {
    const char* sig;
    std::string letters;
  };
  // An unterminated signature still yields the letters read so far, a string without parentheses
  // yields none, and V is kept as a letter like any other.
  const Case cases[] = {
      {"(ILjava/lang/String;[I[[Ljava/lang/Object;FD)V", "ILLLFD"},
      {"()[I", ""},
      {"(Ljava/lang/String", "L"},
      {"no parens", ""},
      {"(ZBCSJ", "ZBCSJ"},
      {"(VI)V", "VI"},
      {"([", "L"},
  };
  for (const Case& c : cases) {
    std::vector<char> t = JniParamTypes(c.sig);
    EXPECT_EQ(std::string(t.begin(), t.end()), c.letters) << c.sig;
  }
}

TEST(Invocation, NarrowByLetter) {
  struct Case {
    char letter;
    uint64_t word;
    int64_t value;
  };
  const Case cases[] = {
      {'Z', 0x100, 0},
      {'Z', 0xFFFFFF02, 1},
      {'B', 0xFF, -1},
      {'B', 0x17F, 127},
      {'C', 0xFFFFFFFF, 65535},
      {'S', 0x8000, -32768},
      {'I', 0x1FFFFFFFF, -1},
      {'J', 0xFFFFFFFF00000000, static_cast<int64_t>(0xFFFFFFFF00000000)},
      {'L', 0x10000005, 0x10000005},
  };
  for (const Case& c : cases) EXPECT_EQ(NarrowByLetter(c.letter, c.word), c.value) << c.letter << " " << c.word;
}

TEST(Invocation, JvaluesNarrowByLetterLikeTheOtherForms) {
  VmRig rig;
  float f = 2.5f;
  uint32_t fbits;
  std::memcpy(&fbits, &f, 4);
  double d = -3.25;
  uint64_t dbits;
  std::memcpy(&dbits, &d, 8);
  // A boolean written only in its low byte over a stale nonzero word.
  const uint64_t words[] = {0xDEADBE00, 0xAAAAAAAA000000FF, 0xFFFFFFFF00000000ull | fbits, dbits, 0x123456789A};
  // The reader walks the host array eight bytes per argument; F and D fill both the float and
  // double views, and the integer view of F stays zero.
  std::vector<JniVal> args = ArgsFromJvalues(rig.jvm, {'Z', 'B', 'F', 'D', 'J'}, reinterpret_cast<uint64_t>(words));
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0].i, 0);
  EXPECT_EQ(args[1].i, -1);
  EXPECT_EQ(args[2].f, 2.5f);
  EXPECT_EQ(args[2].d, 2.5);
  EXPECT_EQ(args[2].i, 0);
  EXPECT_EQ(args[3].d, -3.25);
  EXPECT_EQ(args[3].f, -3.25f);
  EXPECT_EQ(args[4].i, 0x123456789A);

  // A null array pointer still gives one value per letter, each zero.
  std::vector<JniVal> none = ArgsFromJvalues(rig.jvm, {'I', 'D'}, 0);
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0].i, 0);
  EXPECT_EQ(none[1].d, 0);
}

TEST(Invocation, ThrowNewExceptionIsPendingOnTheCallingThreadOnly) {
  VmRig rig;
  rig.jvm.ThrowNewException("java/lang/NoClassDefFoundError", "a/b/C");
  uint64_t pending = rig.jvm.ThreadState().pendingException;
  auto exception = rig.jvm.GetObject(pending);
  ASSERT_NE(exception, nullptr);
  EXPECT_EQ(exception->className, "java/lang/NoClassDefFoundError");
  EXPECT_EQ(rig.jvm.GetStringUtf8(static_cast<uint64_t>(rig.jvm.GetFieldValue(pending, "message").i)), "a/b/C");
  uint64_t seenElsewhere = 1;
  // A fresh thread reads its own thread state, which has nothing pending.
  std::thread([&] { seenElsewhere = rig.jvm.ThreadState().pendingException; }).join();
  EXPECT_EQ(seenElsewhere, 0u);
  rig.jvm.ThrowNewException("java/lang/Exception", "second");
  EXPECT_NE(rig.jvm.ThreadState().pendingException, pending);
}

}  // namespace
