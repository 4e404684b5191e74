#pragma once
// The guest's socket descriptors (512..1023) and the operations the
// descriptor family hands them to. Guest descriptors below 512 are never
// sockets, so one comparison tells a file from a socket.
#include <cstdint>
#include <memory>
#include <mutex>
#include <sys/socket.h>

#include <unordered_map>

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
  static constexpr int32_t kFirstFd = 512;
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

// Sockets must never raise SIGPIPE; done once when the program goes online.
void InitWinsockOnce();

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

// The descriptor family's entry points for descriptors >= 512. Each sets the
// guest errno on failure the way the socket functions do.
bool IsGuestSocket(int32_t fd);
bool CloseGuestSocket(int32_t fd);
int64_t GuestSocketRead(int32_t fd, void* buffer, uint32_t count);
int64_t GuestSocketWrite(int32_t fd, const void* buffer, uint32_t count);
// F_GETFL answers O_RDWR plus O_NONBLOCK when recorded; F_SETFL records and
// applies O_NONBLOCK; other commands answer 0.
int32_t GuestSocketFcntl(int32_t fd, int32_t command, uint64_t argument);
// FIONBIO and FIONREAD; other requests answer 0. Never sets errno.
int32_t GuestSocketIoctl(int32_t fd, uint64_t request, void* argument);
