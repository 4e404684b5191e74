/*
 * Serves the guest's stat family from host calls and writes each answer into a guest-layout record
 * at fixed byte offsets. stat and lstat resolve the guest path through the virtual file system
 * first; fstat goes straight to the host descriptor. statfs and statvfs return the same fixed
 * numbers for any path. mkdir creates through write-side resolution, and the chmod and
 * time-setting calls do nothing and report success.
 */
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "bionic/android_abi.h"
#include "bionic/families.h"
#include "bionic/file_calls.h"
#include "bionic/guest_errno.h"
#include "bionic/socket_table.h"
#include "bionic/virtual_fs.h"
#include "platform/device_profile.h"

namespace fs = std::filesystem;

namespace {


void Put32(void* record, size_t offset, uint32_t value) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof value);
}

void Put64(void* record, size_t offset, uint64_t value) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof value);
}

// lstat shares this, so a symbolic link reports its target. A path the file system will not
// resolve is ENOENT before any host call.
int Stat(BionicRuntime& rt, const char* path, void* record) {
  if (!path || !record) {
    SetGuestErrno(EFAULT);
    return -1;
  }
  fs::path host = rt.Fs()->ResolveRead(path);
  if (host.empty()) {
    SetGuestErrno(ENOENT);
    return -1;
  }
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    SetGuestErrnoFromCrt();
    return -1;
  }
  HostStatToGuest(st, record);
  return 0;
}

int Fstat(int fd, void* record) {
  // Socket-range descriptors have no host file behind them; any lower number is passed to the host
  // fstat as it stands.
  if (fd >= kFirstGuestSocket) {
    SetGuestErrno(EBADF);
    return -1;
  }
  if (!record) {
    SetGuestErrno(EFAULT);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    SetGuestErrnoFromCrt();
    return -1;
  }
  HostStatToGuest(st, record);
  return 0;
}

// The fixed file-system answers: eight-byte fields in the guest's order.
int Statfs(const char*, void* record) {
  if (!record) return 0;
  // Eleven eight-byte values at offsets 0 to 80, after the record is zeroed to the guest size; a
  // null record still succeeds.
  const uint64_t fields[] = {0xEF53, 4096, 10'000'000, 5'000'000, 5'000'000, 1'000'000, 500'000, 0, 255, 4096, 0};
  std::memset(record, 0, kGuestStatfsSize);
  for (size_t i = 0; i < std::size(fields); ++i) Put64(record, 8 * i, fields[i]);
  return 0;
}

int Statvfs(const char*, void* record) {
  if (!record) return 0;
  const uint64_t fields[] = {4096, 4096, 10'000'000, 5'000'000, 5'000'000, 1'000'000, 500'000, 500'000, 0, 0, 255};
  std::memset(record, 0, kGuestStatvfsSize);
  for (size_t i = 0; i < std::size(fields); ++i) Put64(record, 8 * i, fields[i]);
  return 0;
}

int Mkdir(BionicRuntime& rt, const char* path) {
  if (path) {
    std::string_view p = path;
    // The storage roots report success without touching the host, so the guest can create them
    // repeatedly.
    if (p == "/storage" || p == "/storage/" || p == platform::kDevice.storageRoot || p == platform::StoragePath("/")) {
      return 0;
    }
  }
  fs::path host = path ? rt.Fs()->ResolveWrite(path) : fs::path();
  if (host.empty()) {
    SetGuestErrno(EACCES);
    return -1;
  }
  std::error_code ec;
  fs::create_directories(host, ec);
  // An existing directory counts as success. Any other failure returns -1 without setting the
  // guest errno.
  return !ec || fs::is_directory(host, ec) ? 0 : -1;
}

}  // namespace

// The record is zeroed first, so unset fields read 0. A zero inode or link count becomes 1. The
// mode is one of two fixed values, chosen by whether the host entry is a directory. Blocks round
// the size up in 512-byte units: 1000 bytes gives 2.
void HostStatToGuest(const struct stat& host, void* guest) {
  std::memset(guest, 0, kGuestStatSize);
  Put64(guest, 0, host.st_dev);
  Put64(guest, 8, host.st_ino ? host.st_ino : 1);
  Put32(guest, 16, S_ISDIR(host.st_mode) ? 0x41ED : 0x81A4);
  Put32(guest, 20, host.st_nlink ? static_cast<uint32_t>(host.st_nlink) : 1);
  Put64(guest, 48, host.st_size);
  Put32(guest, 56, 4096);
  Put64(guest, 64, (host.st_size + 511) / 512);
  Put64(guest, 72, host.st_atime);
  Put64(guest, 88, host.st_mtime);
  Put64(guest, 104, host.st_ctime);
}

void AddStatFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("stat", Stat);
  t.Add("lstat", Stat);
  t.Add("fstat", Fstat);
  t.Add("statfs", Statfs);
  t.Add("statvfs", Statvfs);
  t.Add("mkdir", Mkdir);
  t.Add("chmod", [] { return 0; });
  t.Add("fchmod", [] { return 0; });
  t.Add("fchmodat", [] { return 0; });
  t.Add("utimensat", [] { return 0; });
}
