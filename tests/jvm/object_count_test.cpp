/*
 * ObjectCount starts above zero from the builtin class objects, rises by one per new string, and
 * falls when a local reference is deleted, unless the object is pinned.
 */
#include <gtest/gtest.h>

#include "jvm_test_util.h"

namespace {

TEST(ObjectCountTest, FollowsObjectsMadeAndReleased) {
  VmRig r;
  size_t start = r.jvm.ObjectCount();
  EXPECT_GT(start, 0u);  // the builtin class objects
  uint64_t a = r.jvm.NewStringUtf8("a");
  uint64_t b = r.jvm.NewStringUtf8("b");
  EXPECT_EQ(r.jvm.ObjectCount(), start + 2);
  r.jvm.DeleteLocalRef(a);
  EXPECT_EQ(r.jvm.ObjectCount(), start + 1);
  r.jvm.PinObject(b);
  r.jvm.DeleteLocalRef(b);
  EXPECT_EQ(r.jvm.ObjectCount(), start + 1);
}

}  // namespace
