#pragma once
// What the descriptor calls ask of the emulated sockets: guest descriptors
// from kFirstGuestSocket up are sockets, never host file descriptors.
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "bionic/android_abi.h"

// Whether `fd` is an open emulated socket.
bool IsGuestSocket(int fd);

// Receive / send with flags 0; the count moved, or -1 with the guest errno set.
int64_t GuestSocketRead(int fd, void* buffer, uint32_t count);
int64_t GuestSocketWrite(int fd, const void* buffer, uint32_t count);

// Closes an emulated socket; false when `fd` is none.
bool CloseGuestSocket(int fd);

// fcntl and ioctl on an emulated socket; the guest-visible result.
int GuestSocketFcntl(int fd, int command, uint64_t argument);
int GuestSocketIoctl(int fd, uint32_t request, void* argument);

// The socket table behind those calls, shared with the socket and resolver
// families. Descriptors run from 512 to 1023.

// One host socket behind a guest descriptor. Whoever holds a reference may
// use the host descriptor: it is closed only when the last reference goes,
// so a close on another thread can never let the number be reused under a
// call still in progress.
class GuestSocket {
 public:
  explicit GuestSocket(int hostFd) : hostFd_(hostFd) {}
  ~GuestSocket();
  GuestSocket(const GuestSocket&) = delete;
  GuestSocket& operator=(const GuestSocket&) = delete;

  int HostFd() const { return hostFd_; }

 private:
  int hostFd_;
};

using GuestSocketRef = std::shared_ptr<GuestSocket>;

class GuestSocketTable {
 public:
  static constexpr int32_t kFirstFd = kFirstGuestSocket;
  static constexpr int32_t kEndFd = 1024;

  // A new guest descriptor owning hostFd, or -1 (hostFd untouched) when all
  // 512 are taken. Descriptors rotate: a closed one comes back only after
  // the counter has gone round.
  int32_t Add(int hostFd, bool nonBlocking);
  // The socket behind an open guest descriptor, or null.
  GuestSocketRef Lookup(int32_t fd);
  // Removes the descriptor; users on other threads are woken by a shutdown
  // and the host socket closes when the last of them lets go.
  bool Close(int32_t fd);
  // The non-blocking flag the guest last set; an unknown descriptor reads 0.
  bool NonBlocking(int32_t fd);
  void SetNonBlocking(int32_t fd, bool on);

 private:
  struct Entry {
    GuestSocketRef socket;
    bool nonBlocking = false;
  };
  std::mutex lock_;  // SocketLock: held for one table operation, never across a host call
  std::unordered_map<int32_t, Entry> entries_;
  int32_t nextFd_ = kFirstFd;
};

// The process-wide table every guest thread shares.
GuestSocketTable& GuestSockets();

// Linux errno after a failed host socket call, as the guest's errno.
int SocketErrorToGuest(int hostErrno);
void SetGuestErrnoFromSocket();

// A socket address on its way to or from the host. Guest and host share the
// Linux layouts and family values; only the length needs checking.
struct HostSockaddr {
  sockaddr_storage storage;
  socklen_t length;
};
// False for a null address or a length outside 2..128.
bool GuestSockaddrToHost(const void* guest, uint32_t guestLength, HostSockaddr& host);
// Copies what fits in *guestLength and stores the full length there, as
// POSIX does; nothing when either pointer is null.
void HostSockaddrToGuest(const HostSockaddr& host, void* guest, uint32_t* guestLength);
