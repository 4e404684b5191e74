/*
 * Keeps the process-wide map from guest socket descriptors to shared host sockets and serves the
 * descriptor-level calls (read, write, close, fcntl, ioctl), along with the errno and address
 * conversions the socket family uses. Each table operation holds the one mutex only around the map
 * itself. Host calls run outside it on a copied shared_ptr, so a descriptor closed on another
 * thread keeps its host socket until the last caller lets go. The GuestSocket destructor then
 * closes the host descriptor. Close shuts the socket down first, so blocked users return instead
 * of waiting on a socket no one can reach.
 */
#include "bionic/socket_table.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "bionic/guest_errno.h"

namespace {


// FIONBIO toggles the host socket's non-blocking mode in place; false only when the host ioctl
// fails.
bool SetHostNonBlocking(int hostFd, bool on) {
  int value = on ? 1 : 0;
  return ioctl(hostFd, FIONBIO, &value) == 0;
}

}  // namespace

// Runs when the last GuestSocketRef drops, which may be on a thread other than the one that called
// Close.
GuestSocket::~GuestSocket() { close(hostFd_); }

// Hands out descriptors round-robin from nextFd_. With nextFd_ at kEndFd - 1, that number is tried
// and the counter wraps to kFirstFd. The loop makes at most one pass over the range, so a full
// table returns -1 instead of spinning, and hostFd is left for the caller to close.
int32_t GuestSocketTable::Add(int hostFd, bool nonBlocking) {
  std::lock_guard<std::mutex> hold(lock_);
  for (int32_t tries = 0; tries < kEndFd - kFirstFd; ++tries) {
    int32_t candidate = nextFd_;
    nextFd_ = candidate + 1 == kEndFd ? kFirstFd : candidate + 1;
    if (entries_.count(candidate) == 0) {
      entries_.emplace(candidate, Entry{std::make_shared<GuestSocket>(hostFd), nonBlocking});
      return candidate;
    }
  }
  return -1;
}

GuestSocketRef GuestSocketTable::Lookup(int32_t fd) {
  // Numbers below the socket range are never in the map, so they are answered without taking the
  // lock.
  if (fd < kFirstFd) return nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(fd);
  return it == entries_.end() ? nullptr : it->second.socket;
}

bool GuestSocketTable::Close(int32_t fd) {
  if (fd < kFirstFd) return false;
  GuestSocketRef socket;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = entries_.find(fd);
    if (it == entries_.end()) return false;
    // The reference is moved out under the lock and the shutdown runs after it is released,
    // keeping host calls outside the mutex.
    socket = std::move(it->second.socket);
    entries_.erase(it);
  }
  // Wakes any thread blocked on it; the host close follows with the last reference.
  shutdown(socket->HostFd(), SHUT_RDWR);
  return true;
}

bool GuestSocketTable::NonBlocking(int32_t fd) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(fd);
  return it != entries_.end() && it->second.nonBlocking;
}

void GuestSocketTable::SetNonBlocking(int32_t fd, bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(fd);
  if (it != entries_.end()) it->second.nonBlocking = on;
}

GuestSocketTable& GuestSockets() {
  static GuestSocketTable table;
  return table;
}

// Listed values pass through unchanged, so host and guest must number them alike. Zero stays zero,
// so an SO_ERROR with nothing pending reads as no error.
int SocketErrorToGuest(int hostErrno) {
  // The socket errors the game is written to tell apart; anything else is EIO.
  static constexpr int kKnown[] = {
      EINTR, EBADF, EACCES, EFAULT, EINVAL, EMFILE, EAGAIN, EINPROGRESS, EALREADY,
      ENOTSOCK, EMSGSIZE, EPROTONOSUPPORT, EOPNOTSUPP, EAFNOSUPPORT, EADDRINUSE, EADDRNOTAVAIL,
      ENETDOWN, ENETUNREACH, ECONNABORTED, ECONNRESET, ENOBUFS, EISCONN, ENOTCONN, EPIPE,
      ETIMEDOUT, ECONNREFUSED, EHOSTUNREACH,
  };
  if (hostErrno == 0) return 0;
  // A send on a shut-down socket is a broken pipe to the guest.
  if (hostErrno == ESHUTDOWN) return EPIPE;
  // Linear search over the short list; for example, ECONNREFUSED comes back as itself, while a
  // host-only code becomes EIO.
  return std::find(std::begin(kKnown), std::end(kKnown), hostErrno) != std::end(kKnown) ? hostErrno : EIO;
}

void SetGuestErrnoFromSocket() { SetGuestErrno(SocketErrorToGuest(errno)); }

bool GuestSockaddrToHost(const void* guest, uint32_t guestLength, HostSockaddr& host) {
  // At least two bytes, enough for the family field, and no more than sockaddr_storage holds. The
  // zero fill leaves no stale bytes past a short guest address.
  if (guest == nullptr || guestLength < 2 || guestLength > sizeof host.storage) return false;
  std::memset(&host.storage, 0, sizeof host.storage);
  std::memcpy(&host.storage, guest, guestLength);
  host.length = guestLength;
  return true;
}

void HostSockaddrToGuest(const HostSockaddr& host, void* guest, uint32_t* guestLength) {
  if (guest == nullptr || guestLength == nullptr) return;
  // Truncates as POSIX allows: with a 16-byte guest buffer and a 28-byte host address, 16 bytes
  // are copied and 28 is stored back.
  size_t n = std::min<size_t>({*guestLength, host.length, sizeof host.storage});
  if (n > 0) std::memcpy(guest, &host.storage, n);
  *guestLength = host.length;
}

bool IsGuestSocket(int fd) { return GuestSockets().Lookup(fd) != nullptr; }

bool CloseGuestSocket(int fd) { return GuestSockets().Close(fd); }

// Flags are 0, so whether this blocks follows the host socket's current non-blocking mode.
int64_t GuestSocketRead(int fd, void* buffer, uint32_t count) {
  GuestSocketRef socket = GuestSockets().Lookup(fd);
  if (!socket) {
    SetGuestErrno(EBADF);
    return -1;
  }
  ssize_t got = recv(socket->HostFd(), buffer, count, 0);
  if (got < 0) SetGuestErrnoFromSocket();
  return got;
}

int64_t GuestSocketWrite(int fd, const void* buffer, uint32_t count) {
  GuestSocketRef socket = GuestSockets().Lookup(fd);
  if (!socket) {
    SetGuestErrno(EBADF);
    return -1;
  }
  ssize_t sent = send(socket->HostFd(), buffer, count, MSG_NOSIGNAL);
  if (sent < 0) SetGuestErrnoFromSocket();
  return sent;
}

// A descriptor that is not an open socket gives 0. F_GETFL builds the flags from the table's copy
// of the non-blocking bit. F_SETFL looks only at that bit, and the table is updated whether or not
// the host ioctl succeeded.
int GuestSocketFcntl(int fd, int command, uint64_t argument) {
  GuestSocketRef socket = GuestSockets().Lookup(fd);
  if (!socket) return 0;
  if (command == kGuestGetFl) {
    return GuestSockets().NonBlocking(fd) ? kGuestReadWrite | kGuestNonBlock : kGuestReadWrite;
  }
  if (command == kGuestSetFl) {
    bool on = (argument & kGuestNonBlock) != 0;
    SetHostNonBlocking(socket->HostFd(), on);
    GuestSockets().SetNonBlocking(fd, on);
  }
  return 0;
}

int GuestSocketIoctl(int fd, uint32_t request, void* argument) {
  GuestSocketRef socket = GuestSockets().Lookup(fd);
  if (!socket) return 0;
  // A null argument counts as 0 and turns non-blocking off. If the host ioctl fails, -1 is
  // returned and the table keeps its old flag.
  if (request == kGuestFionbio) {
    int32_t value = argument ? *static_cast<const int32_t*>(argument) : 0;
    if (!SetHostNonBlocking(socket->HostFd(), value != 0)) return -1;
    GuestSockets().SetNonBlocking(fd, value != 0);
    return 0;
  }
  // FIONREAD reports the bytes queued for reading. A null argument still succeeds, with nothing
  // written.
  if (request == kGuestFionread) {
    int ready = 0;
    if (ioctl(socket->HostFd(), FIONREAD, &ready) != 0) return -1;
    if (argument) *static_cast<int32_t*>(argument) = ready;
    return 0;
  }
  return 0;
}
