/*
 * Checks FamilyTable, where families offer names as functions, native addresses or data. InOrder
 * returns the entries in the order given, and the kind of each listed name must match the kind it
 * was offered as. Each registration mistake ends the process with one "[CPU FATAL]" line naming
 * the offending name.
 */
#include "bionic/family_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bionic/bionic_runtime.h"
#include "guest_rig.h"

namespace {

constexpr NameKind kFunction = NameKind::kFunction;
constexpr NameKind kNative = NameKind::kNative;
constexpr NameKind kData = NameKind::kData;

// A function with a known result, offered as "one".
int32_t AnswerSeven() { return 7; }

// Its address is what the "three" entry must carry.
const int kDatum = 5;

// A table offering "one" (function), "two" (native) and "three" (data).
struct FamilyTableTest : ::testing::Test {
  void Offer(FamilyTable& t) {
    t.Add("one", AnswerSeven);
    t.AddNative("two", 0x2000);
    t.AddData("three", &kDatum);
  }

  GuestRig rig;
  BionicRuntime runtime{&rig.cpu, &rig.loader, nullptr};
};

// The order differs from the order of the offers, yet entries follow the order. Data and native
// entries carry addresses, and function entries carry a callable.
TEST_F(FamilyTableTest, EntriesFollowTheOrderWithTheirKinds) {
  FamilyTable t(runtime);
  Offer(t);
  const OrderedName order[] = {{"three", kData}, {"one", kFunction}, {"two", kNative}};
  std::vector<FamilyTable::Entry> entries = t.InOrder(order);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_STREQ(entries[0].name, "three");
  EXPECT_EQ(entries[0].address, reinterpret_cast<uint64_t>(&kDatum));
  EXPECT_STREQ(entries[1].name, "one");
  EXPECT_TRUE(static_cast<bool>(entries[1].function));
  EXPECT_STREQ(entries[2].name, "two");
  EXPECT_EQ(entries[2].address, 0x2000u);
}

using FamilyTableDeathTest = FamilyTableTest;

// Every registration mistake stops start-up with one line naming the name.
TEST_F(FamilyTableDeathTest, RegistrationMistakesAreFatalAndNamed) {
  struct Case {
    const char* what;
    std::vector<OrderedName> order;
    std::function<void(FamilyTable&)> extra;
    std::string line;
  };
  // withMissing slips "missing" in at the second position, and listedTwice repeats "one" at the
  // end.
  const std::vector<OrderedName> all = {{"one", kFunction}, {"two", kNative}, {"three", kData}};
  std::vector<OrderedName> withMissing = all;
  withMissing.insert(withMissing.begin() + 1, {"missing", kFunction});
  std::vector<OrderedName> listedTwice = all;
  listedTwice.push_back({"one", kFunction});
  const Case cases[] = {
      {"listed, not offered", withMissing, nullptr,
       "C library name in the registration order that no family offers: missing"},
      {"offered as another kind", {{"one", kNative}, {"two", kNative}, {"three", kData}}, nullptr,
       "C library name in the registration order that no family offers: one"},
      {"offered, not listed", all, [](FamilyTable& t) { t.Add("extra", AnswerSeven); },
       "C library name offered outside the registration order: extra"},
      {"offered twice", all, [](FamilyTable& t) { t.AddNative("two", 0x3000); },
       "C library name offered twice: two"},
      {"listed twice", listedTwice, nullptr, "C library name listed twice: one"},
  };
  for (const Case& c : cases) {
    // Each case builds a fresh table in a child process. The pattern is anchored, so the whole
    // output must be exactly that one line. Listing a name under the wrong kind is reported as "no
    // family offers".
    EXPECT_DEATH(
        {
          FamilyTable t(runtime);
          Offer(t);
          if (c.extra) c.extra(t);
          t.InOrder(c.order);
        },
        "^\\[CPU FATAL\\] " + c.line + "\n$")
        << c.what;
  }
}

}  // namespace
