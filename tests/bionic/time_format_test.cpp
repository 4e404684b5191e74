/*
 * Checks the guest's time routines through helpers in the linked "time" module: broken-down
 * records in the guest struct tm layout, the per-thread record shared by gmtime and localtime,
 * mktime normalisation, difftime, strftime and the timezone variable. Results arrive as raw words.
 * tm_field reads a record field by index, 0 to 9 for the numeric fields and 10 for the zone name
 * pointer. Tests that need a zone set TZ through SetZone, and TearDown puts the TZ captured at
 * fixture construction back.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "bionic/thread_locals.h"
#include "linked_fixture.h"

namespace {

// The guest's struct tm, as raw bytes with named offsets.
struct GuestTmBytes {
  // Nine 32-bit fields at offsets 0 to 32 (second, minute, hour, day, month, year, weekday, day of
  // year, DST flag), 4 bytes of padding at 36, the UTC offset at 40 and the zone name pointer at
  // 48.
  alignas(8) uint8_t bytes[56];
  int32_t Int(size_t offset) const {
    int32_t v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
  }
  int64_t Long(size_t offset) const {
    int64_t v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
  }
  void SetInt(size_t offset, int32_t v) { std::memcpy(bytes + offset, &v, sizeof v); }
};

class TimeFormatTest : public ::testing::Test {
 protected:
  // tzset runs after setenv so the library rereads TZ before the next conversion.
  void SetZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  void TearDown() override {
    // savedTz_ was filled when the fixture was constructed, before any SetZone call.
    if (savedTz_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", savedTz_.c_str(), 1);
    }
    tzset();
  }

  int64_t Field(uint64_t record, int which) {
    return static_cast<int64_t>(g.Call("tm_field", record, static_cast<uint64_t>(which)));
  }
  std::string Zone(uint64_t record) { return reinterpret_cast<const char*>(Field(record, 10)); }

  LinkedFixture g{"time"};

 private:
  std::string savedTz_ = getenv("TZ") ? getenv("TZ") : "";
};

constexpr int64_t kNovember2023 = 1700000000;  // 2023-11-14 22:13:20 UTC, a Tuesday
constexpr int64_t kJuly2023 = 1690000000;      // 2023-07-22 04:26:40 UTC

TEST_F(TimeFormatTest, GmtimeFillsTheGuestLayout) {
  uint64_t record = g.Call("call_gmtime", kNovember2023);
  EXPECT_EQ(record, GuestWord(ThreadLocals().timeRecord));
  // Fields in index order: 20 s, 13 min, 22 h, day 14, month 10 (zero-based November), year 123
  // (since 1900), weekday 2, day of year 317, no DST and offset 0.
  const int64_t expected[] = {20, 13, 22, 14, 10, 123, 2, 317, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Field(record, i), expected[i]) << "field " << i;
  EXPECT_EQ(Zone(record), "UTC");

  GuestTmBytes out;
  // The 0xAA fill shows that the padding word at 36 is written as zero rather than left as it was.
  std::memset(out.bytes, 0xAA, sizeof out.bytes);
  EXPECT_EQ(g.Call("call_gmtime_r", kNovember2023, out.bytes), GuestWord(out.bytes));
  EXPECT_EQ(out.Int(0), 20);
  EXPECT_EQ(out.Int(20), 123);
  EXPECT_EQ(out.Int(28), 317);
  EXPECT_EQ(out.Int(36), 0) << "padding";
  EXPECT_EQ(out.Long(40), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(out.Long(48)), "UTC");
}

TEST_F(TimeFormatTest, LocalRecordsCarryTheLocalZone) {
  SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  uint64_t record = g.Call("call_localtime", kNovember2023);
  // In CET, November is standard time, so 22:13 UTC becomes hour 23 with offset 3600; the July
  // time falls in CEST, so 04:26 UTC becomes 06:26 with offset 7200 and the DST flag set.
  EXPECT_EQ(Field(record, 2), 23);
  EXPECT_EQ(Field(record, 8), 0);
  EXPECT_EQ(Field(record, 9), 3600);
  EXPECT_EQ(Zone(record), "CET");

  GuestTmBytes out;
  std::memset(out.bytes, 0xAA, sizeof out.bytes);
  EXPECT_EQ(g.Call("call_localtime_r", kJuly2023, out.bytes), GuestWord(out.bytes));
  EXPECT_EQ(Field(GuestWord(out.bytes), 2), 6);
  EXPECT_EQ(Field(GuestWord(out.bytes), 8), 1);
  EXPECT_EQ(Field(GuestWord(out.bytes), 9), 7200);
  EXPECT_EQ(Zone(GuestWord(out.bytes)), "CEST");
  EXPECT_EQ(out.Int(36), 0) << "padding";
}

TEST_F(TimeFormatTest, LocaltimeAndGmtimeShareTheThreadRecord) {
  SetZone("EST5");
  // In EST5 the local hour is 22−5 = 17; gmtime then overwrites the same record, so the earlier
  // pointer now shows hour 22 and UTC.
  uint64_t local = g.Call("call_localtime", kNovember2023);
  EXPECT_EQ(Field(local, 2), 17);
  uint64_t utc = g.Call("call_gmtime", kNovember2023);
  EXPECT_EQ(utc, local);
  EXPECT_EQ(Field(local, 2), 22);
  EXPECT_EQ(Zone(local), "UTC");

  uint64_t otherRecord = 0;
  // A second thread's gmtime returns a different record address.
  std::thread other([&] { otherRecord = g.Call("call_gmtime", 0); });
  other.join();
  EXPECT_NE(otherRecord, local);
  EXPECT_EQ(Field(local, 2), 22) << "another thread's call leaves this thread's record alone";
}

TEST_F(TimeFormatTest, UnrepresentableTimesGiveNull) {
  GuestTmBytes out;
  std::memset(out.bytes, 0xAA, sizeof out.bytes);
  // INT64_MAX seconds cannot be broken down, so both forms return null, and localtime_r writes
  // nothing, leaving the 0xAA fill.
  EXPECT_EQ(g.Call("call_gmtime", static_cast<uint64_t>(INT64_MAX)), 0u);
  EXPECT_EQ(g.Call("call_localtime_r", static_cast<uint64_t>(INT64_MAX), out.bytes), 0u);
  EXPECT_EQ(out.bytes[0], 0xAA);
}

TEST_F(TimeFormatTest, MktimeNormalisesTheRecord) {
  SetZone("UTC0");
  GuestTmBytes tm;
  std::memset(tm.bytes, 0, sizeof tm.bytes);
  // Noon on 32 January 2024 normalises to 1 February, a Thursday and day 31 of the year, which is
  // 1706788800 seconds; the zone pointer is filled in as well.
  tm.SetInt(8, 12);    // hour
  tm.SetInt(12, 32);   // 32 January
  tm.SetInt(16, 0);
  tm.SetInt(20, 124);  // 2024
  tm.SetInt(24, 6);    // weekday and day of year are ignored on input
  tm.SetInt(28, 300);
  EXPECT_EQ(g.Call("call_mktime", tm.bytes), 1706788800u);
  EXPECT_EQ(tm.Int(12), 1);
  EXPECT_EQ(tm.Int(16), 1);
  EXPECT_EQ(tm.Int(24), 4) << "a Thursday";
  EXPECT_EQ(tm.Int(28), 31);
  EXPECT_STREQ(reinterpret_cast<const char*>(tm.Long(48)), "UTC");

  // One second before the epoch is a time, not a failure.
  std::memset(tm.bytes, 0, sizeof tm.bytes);
  // 1969-12-31 23:59:59 is −1 seconds, the same word as a failure, so only the updated weekday and
  // day of year tell the two apart.
  tm.SetInt(0, 59);
  tm.SetInt(4, 59);
  tm.SetInt(8, 23);
  tm.SetInt(12, 31);
  tm.SetInt(16, 11);
  tm.SetInt(20, 69);
  EXPECT_EQ(g.Call("call_mktime", tm.bytes), UINT64_MAX);
  EXPECT_EQ(tm.Int(24), 3) << "a Wednesday";
  EXPECT_EQ(tm.Int(28), 364);

  std::memset(tm.bytes, 0, sizeof tm.bytes);
  tm.SetInt(12, 1);
  // Month and year at INT_MAX cannot be represented, which gives −1 with every byte of the record
  // unchanged.
  tm.SetInt(16, INT_MAX);
  tm.SetInt(20, INT_MAX);
  GuestTmBytes before = tm;
  EXPECT_EQ(g.Call("call_mktime", tm.bytes), UINT64_MAX);
  EXPECT_EQ(std::memcmp(tm.bytes, before.bytes, sizeof tm.bytes), 0) << "a failed call leaves the record alone";
}

TEST_F(TimeFormatTest, LocalMktimeUsesTheZone) {
  SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  GuestTmBytes tm;
  std::memset(tm.bytes, 0, sizeof tm.bytes);
  tm.SetInt(8, 6);
  tm.SetInt(4, 26);
  tm.SetInt(0, 40);
  tm.SetInt(12, 22);
  tm.SetInt(16, 6);
  tm.SetInt(20, 123);
  // A DST flag of −1 lets mktime decide; 06:26:40 on 22 July 2023 falls in CEST, giving kJuly2023
  // with the flag set to 1 and offset 7200.
  tm.SetInt(32, -1);
  EXPECT_EQ(g.Call("call_mktime", tm.bytes), static_cast<uint64_t>(kJuly2023));
  EXPECT_EQ(tm.Int(32), 1);
  EXPECT_EQ(tm.Long(40), 7200);
  EXPECT_STREQ(reinterpret_cast<const char*>(tm.Long(48)), "CEST");
}

TEST_F(TimeFormatTest, Difftime) {
  EXPECT_EQ(g.Call("call_difftime", 10, 3), std::bit_cast<uint64_t>(7.0));
  EXPECT_EQ(g.Call("call_difftime", 3, 10), std::bit_cast<uint64_t>(-7.0));
  // INT64_MIN − INT64_MAX is −(2^64 − 1), outside int64_t; the expected double is that difference
  // rounded, so it has to be computed without integer overflow.
  EXPECT_EQ(g.Call("call_difftime", static_cast<uint64_t>(INT64_MIN), static_cast<uint64_t>(INT64_MAX)),
            std::bit_cast<uint64_t>(-18446744073709551615.0));
}

TEST_F(TimeFormatTest, StrftimeReadsTheGuestFields) {
  uint64_t record = g.Call("call_gmtime", kNovember2023);
  for (const char* function : {"call_strftime", "call_strftime_l"}) {
    char out[64];
    std::memset(out, 'x', sizeof out);
    const char* format = "%Y-%m-%d %H:%M:%S %a %j";
    // The 27 characters exclude the terminator, and %j prints day of year 318 from the zero-based
    // 317. A 10-byte buffer cannot hold the text, so the result is 0.
    EXPECT_EQ(g.Call(function, out, sizeof out, format, record), 27u) << function;
    EXPECT_STREQ(out, "2023-11-14 22:13:20 Tue 318");
    EXPECT_EQ(g.Call(function, out, 10, format, record), 0u) << "too small";
  }
}

// The guest's timezone variable reads as 0 seconds.
TEST_F(TimeFormatTest, TimezoneReadsZero) { EXPECT_EQ(g.Call("read_timezone"), 0u); }

}  // namespace
