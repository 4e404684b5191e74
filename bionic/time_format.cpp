// Calendar-time conversion and formatting over the guest's struct tm, and
// the guest's `timezone`.
#include <cstdint>
#include <cstring>
#include <ctime>

#include "bionic/families.h"
#include "bionic/thread_locals.h"

namespace {

// The guest's struct tm: nine ints, padding, UTC offset, zone-name pointer.
struct GuestTm {
  int32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
  int32_t padding;
  int64_t utcOffset;
  uint64_t zoneName;
};
static_assert(sizeof(GuestTm) == 56);
static_assert(sizeof(GuestThreadLocals::timeRecord) == sizeof(GuestTm));

constexpr char kUtcName[] = "UTC";

GuestTm LoadGuestTm(const void* guest) {
  GuestTm tm;
  std::memcpy(&tm, guest, sizeof tm);
  return tm;
}

// The nine fields both records share, which are all that crosses between them.
template <typename From, typename To>
void CopyTmFields(const From& from, To& to) {
  to.tm_sec = from.tm_sec;
  to.tm_min = from.tm_min;
  to.tm_hour = from.tm_hour;
  to.tm_mday = from.tm_mday;
  to.tm_mon = from.tm_mon;
  to.tm_year = from.tm_year;
  to.tm_wday = from.tm_wday;
  to.tm_yday = from.tm_yday;
  to.tm_isdst = from.tm_isdst;
}

std::tm GuestFieldsToHost(const GuestTm& g) {
  std::tm host{};
  CopyTmFields(g, host);
  return host;
}

// A UTC record names "UTC"; a local one carries the host zone's name and offset.
void HostTmToGuest(const std::tm& host, void* guest, bool local) {
  GuestTm g{};
  CopyTmFields(host, g);
  const char* zone = local && host.tm_zone ? host.tm_zone : kUtcName;
  g.utcOffset = local ? host.tm_gmtoff : 0;
  g.zoneName = reinterpret_cast<uint64_t>(zone);
  std::memcpy(guest, &g, sizeof g);
}

// Null, as C's conversions answer, when the host cannot represent the time.
void* Convert(const int64_t* time, void* guest, bool local) {
  std::time_t value = static_cast<std::time_t>(*time);
  std::tm host{};
  bool ok = local ? ::localtime_r(&value, &host) != nullptr : ::gmtime_r(&value, &host) != nullptr;
  if (!ok) return nullptr;
  HostTmToGuest(host, guest, local);
  return guest;
}

void* Localtime(const int64_t* time) { return Convert(time, ThreadLocals().timeRecord, true); }
void* LocaltimeR(const int64_t* time, void* result) { return Convert(time, result, true); }
void* Gmtime(const int64_t* time) { return Convert(time, ThreadLocals().timeRecord, false); }
void* GmtimeR(const int64_t* time, void* result) { return Convert(time, result, false); }

// Normalises the guest's record as C requires, filling in weekday and day of year.
int64_t Mktime(void* guest) {
  GuestTm g = LoadGuestTm(guest);
  g.tm_wday = 0;
  g.tm_yday = 0;
  std::tm host = GuestFieldsToHost(g);
  // mktime leaves the record alone on failure, so a weekday of -1 tells it from the time -1.
  host.tm_wday = -1;
  std::time_t result = std::mktime(&host);
  if (result == -1 && host.tm_wday == -1) return -1;
  HostTmToGuest(host, guest, true);
  return result;
}

double Difftime(int64_t time1, int64_t time0) {
  return static_cast<double>(static_cast<__int128>(time1) - static_cast<__int128>(time0));
}

uint64_t Strftime(char* buffer, uint64_t size, const char* format, const void* guest) {
  std::tm host = GuestFieldsToHost(LoadGuestTm(guest));
  return std::strftime(buffer, size, format, &host);
}
uint64_t StrftimeL(char* buffer, uint64_t size, const char* format, const void* guest, uint64_t) {
  return Strftime(buffer, size, format, guest);
}

}  // namespace

void AddTimeFormatFunctions(BionicRuntime&, FamilyTable& t) {
  // The guest's `timezone`: local-time conversions use the host's zone, so it stays 0.
  static int64_t guestTimezone = 0;
  t.AddData("timezone", &guestTimezone);

  t.Add("difftime", Difftime);
  t.Add("localtime", Localtime);
  t.Add("localtime_r", LocaltimeR);
  t.Add("gmtime", Gmtime);
  t.Add("gmtime_r", GmtimeR);
  t.Add("mktime", Mktime);
  t.Add("strftime", Strftime);
  t.Add("strftime_l", StrftimeL);
}
