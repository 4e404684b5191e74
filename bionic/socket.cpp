// The guest's BSD socket calls over the host's sockets. Offline, every call
// that could reach the network answers at once and no socket exists.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "bionic/android_abi.h"
#include "bionic/families.h"
#include "bionic/guest_errno.h"
#include "bionic/socket_table.h"

namespace {

// Capacity of a guest fd_set. Select clamps nfds to it, and the _chk helpers ignore descriptors at
// or above it, so no word past the sixteenth is ever touched.
constexpr int32_t kFdSetBits = 1024;
// Upper bound on the sleep taken when there is nothing real to wait on. A guest loop that asks for
// a long or infinite wait gets control back within this many milliseconds, with 0 as if the wait
// had timed out.
constexpr int64_t kIdleSleepMs = 50;

// Matches the guest pollfd layout; Poll reads fd and events and rewrites revents in the guest's
// own array.
struct GuestPollFd {
  int32_t fd;
  int16_t events;
  int16_t revents;
};
static_assert(sizeof(GuestPollFd) == 8);

struct GuestTimeval {
  int64_t tv_sec;
  int64_t tv_usec;
};
static_assert(sizeof(GuestTimeval) == 16);

// fd_set: 1024 bits in sixteen 64-bit words.
using GuestFdSet = uint64_t;
constexpr size_t kFdSetWords = kFdSetBits / 64;

// Descriptor fd lives in word fd / 64 at bit fd % 64; fd 600 is word 9, bit 24. Callers keep fd in
// 0..kFdSetBits - 1.
bool FdIsSet(const GuestFdSet* set, int32_t fd) { return (set[fd / 64] >> (fd % 64)) & 1; }
void FdSet(GuestFdSet* set, int32_t fd) { set[fd / 64] |= uint64_t{1} << (fd % 64); }

// Zero and negative waits return at once, so negative converted timeouts need no separate check.
void SleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// tv_sec * 1000 + tv_usec / 1000, saturating instead of overflowing.
int64_t TimevalMs(const GuestTimeval& tv) {
  // {2, 500000} gives 2000 + 500 = 2500 ms. tv_usec / 1000 truncates toward zero, so under a
  // millisecond is lost. An overflowing product or sum saturates by the sign of tv_sec.
  int64_t ms;
  if (__builtin_mul_overflow(tv.tv_sec, int64_t{1000}, &ms) ||
      __builtin_add_overflow(ms, tv.tv_usec / 1000, &ms)) {
    return tv.tv_sec < 0 ? INT64_MIN : INT64_MAX;
  }
  return ms;
}

// The online gate, then the descriptor check, as every descriptor call makes them.
GuestSocketRef Gate(const BionicRuntime& rt, int32_t fd) {
  // The online check comes first, so an offline call on a bad descriptor reports ENETUNREACH, not
  // EBADF. The returned reference keeps the host descriptor open for the rest of the call even if
  // another thread closes the guest descriptor.
  if (!rt.IsOnline()) {
    SetGuestErrno(ENETUNREACH);
    return nullptr;
  }
  GuestSocketRef socket = GuestSockets().Lookup(fd);
  if (!socket) SetGuestErrno(EBADF);
  return socket;
}

// A guest address the call needs; EINVAL when it is missing or its length is off.
bool AddressForHost(const void* address, uint32_t length, HostSockaddr& host) {
  if (GuestSockaddrToHost(address, length, host)) return true;
  SetGuestErrno(EINVAL);
  return false;
}

// Reads the host errno, so it must follow the failing host call with nothing in between that could
// change errno.
int32_t Fail() {
  SetGuestErrnoFromSocket();
  return -1;
}

int32_t Socket(const BionicRuntime& rt, int32_t domain, int32_t type, int32_t protocol) {
  if (!rt.IsOnline()) {
    SetGuestErrno(ENETUNREACH);
    return -1;
  }
  // An AF_UNIX socket would reach host paths past the path mapping.
  if (domain != kGuestAfInet && domain != kGuestAfInet6) {
    SetGuestErrno(EAFNOSUPPORT);
    return -1;
  }
  // The guest type word carries flags beside the type. The mask keeps the type bits, close-on-exec
  // is always added, and the non-blocking bit is both passed to the host and recorded in the table
  // for F_GETFL.
  bool nonBlocking = (type & kGuestSockNonBlock) != 0;
  int hostType = (type & kGuestSockTypeMask) | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
  int hostFd = socket(domain == kGuestAfInet ? AF_INET : AF_INET6, hostType, protocol);
  if (hostFd < 0) return Fail();
  int32_t fd = GuestSockets().Add(hostFd, nonBlocking);
  // A full table closes the new host socket and reports EMFILE; fd is already -1 here, so it is
  // the return value.
  if (fd < 0) {
    close(hostFd);
    SetGuestErrno(EMFILE);
  }
  return fd;
}

// Shared by connect and bind. The guest address is copied and length-checked before the host call.
// A non-blocking connect's EINPROGRESS is in SocketErrorToGuest's list, so it reaches the guest
// unchanged.
template <typename HostCall>
int32_t AddressCall(const BionicRuntime& rt, int32_t fd, const void* address, uint32_t length, HostCall call) {
  GuestSocketRef socket = Gate(rt, fd);
  if (!socket) return -1;
  HostSockaddr host;
  if (!AddressForHost(address, length, host)) return -1;
  if (call(socket->HostFd(), reinterpret_cast<const sockaddr*>(&host.storage), host.length) != 0) return Fail();
  return 0;
}

int32_t Listen(const BionicRuntime& rt, int32_t fd, int32_t backlog) {
  GuestSocketRef socket = Gate(rt, fd);
  if (!socket) return -1;
  return listen(socket->HostFd(), backlog) == 0 ? 0 : Fail();
}

// The accepted socket is always blocking, both on the host (no SOCK_NONBLOCK) and in the table.
// The peer address is copied out only after the table accepts the descriptor.
int32_t Accept(const BionicRuntime& rt, int32_t fd, void* address, uint32_t* length) {
  GuestSocketRef socket = Gate(rt, fd);
  if (!socket) return -1;
  HostSockaddr host{};
  host.length = sizeof host.storage;
  int hostFd = accept4(socket->HostFd(), reinterpret_cast<sockaddr*>(&host.storage), &host.length, SOCK_CLOEXEC);
  if (hostFd < 0) return Fail();
  int32_t accepted = GuestSockets().Add(hostFd, false);
  if (accepted < 0) {
    close(hostFd);
    SetGuestErrno(EMFILE);
    return -1;
  }
  HostSockaddrToGuest(host, address, length);
  return accepted;
}

// The guest's flags are ignored. MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error
// instead of a SIGPIPE in the host process.
int64_t Send(const BionicRuntime& rt, int32_t fd, const void* buffer, uint64_t length, int32_t) {
  GuestSocketRef socket = Gate(rt, fd);
  if (!socket) return -1;
  ssize_t sent = send(socket->HostFd(), buffer, length, MSG_NOSIGNAL);
  return sent < 0 ? Fail() : sent;
}

int64_t SendTo(const BionicRuntime& rt, int32_t fd, const void* buffer, uint64_t length, int32_t flags,
               const void* destination, uint32_t destinationLength) {
  // A null destination is a plain send, as on a connected socket.
  if (destination == nullptr) return Send(rt, fd, buffer, length, flags);
  GuestSocketRef socket = Gate(rt, fd);
  if (!socket) return -1;
  HostSockaddr host;
  if (!AddressForHost(destination, destinationLength, host)) return -1;
  ssize_t sent = sendto(socket->HostFd(), buffer, length, MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&host.storage), host.length);
  return sent < 0 ? Fail() : sent;
}

// Only peek and don't-wait are translated; any other guest receive flag is dropped.
int HostRecvFlags(int32_t guestFlags) {
  return ((guestFlags & kGuestMsgPeek) ? MSG_PEEK : 0) | ((guestFlags & kGuestMsgDontWait) ? MSG_DONTWAIT : 0);
}

int64_t Recv(const BionicRuntime& rt, int32_t fd, void* buffer, uint64_t length, int32_t flags) {
  GuestSocketRef socket = Gate(rt, fd);
  if (!socket) return -1;
  ssize_t got = recv(socket->HostFd(), buffer, length, HostRecvFlags(flags));
  return got < 0 ? Fail() : got;
}

int64_t RecvFrom(const BionicRuntime& rt, int32_t fd, void* buffer, uint64_t length, int32_t flags, void* source,
                 uint32_t* sourceLength) {
  // A null source is a plain recv, and sourceLength is then left untouched.
  if (source == nullptr) return Recv(rt, fd, buffer, length, flags);
  GuestSocketRef socket = Gate(rt, fd);
  if (!socket) return -1;
  HostSockaddr host{};
  host.length = sizeof host.storage;
  ssize_t got = recvfrom(socket->HostFd(), buffer, length, HostRecvFlags(flags),
                         reinterpret_cast<sockaddr*>(&host.storage), &host.length);
  if (got < 0) return Fail();
  HostSockaddrToGuest(host, source, sourceLength);
  return got;
}

int32_t Shutdown(const BionicRuntime& rt, int32_t fd, int32_t how) {
  GuestSocketRef socket = Gate(rt, fd);
  if (!socket) return -1;
  return shutdown(socket->HostFd(), how) == 0 ? 0 : Fail();
}

// Only SO_ERROR is answered; every other option reads as success with nothing written.
int32_t GetSockOpt(const BionicRuntime& rt, int32_t fd, int32_t level, int32_t name, int32_t* value,
                   uint32_t* length) {
  GuestSocketRef socket = Gate(rt, fd);
  if (!socket) return -1;
  // Any other option, a null pointer or a buffer under four bytes succeeds with nothing written,
  // so the guest's value keeps whatever it held.
  if (level != kGuestSolSocket || name != kGuestSoError || value == nullptr || length == nullptr || *length < 4) {
    return 0;
  }
  int error = 0;
  socklen_t size = sizeof error;
  // Reading SO_ERROR also clears the host's pending error; after a non-blocking connect,
  // ECONNREFUSED reaches the guest as itself, and codes not in the list reach it as EIO.
  if (getsockopt(socket->HostFd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return Fail();
  *value = SocketErrorToGuest(error);
  *length = 4;
  return 0;
}

// The few options the game sets; the host's answer is not the guest's concern.
int32_t SetSockOpt(const BionicRuntime& rt, int32_t fd, int32_t level, int32_t name, const void* value,
                   uint32_t length) {
  // Past the gate, every path returns 0 and the host setsockopt result is discarded.
  GuestSocketRef socket = Gate(rt, fd);
  if (!socket) return -1;
  if (value == nullptr) return 0;
  int hostFd = socket->HostFd();
  if (level == kGuestSolSocket && (name == kGuestSoRcvTimeo || name == kGuestSoSndTimeo)) {
    if (length < sizeof(GuestTimeval)) return 0;
    GuestTimeval guest;
    std::memcpy(&guest, value, sizeof guest);
    // Whole milliseconds, none for a non-positive time; Linux would refuse an
    // out-of-range tv_usec and keep sub-millisecond times.
    int64_t ms = std::max<int64_t>(TimevalMs(guest), 0);
    // 2500 ms becomes {2, 500000}; a negative or zero guest time becomes {0, 0}, which leaves the
    // host timeout off.
    timeval host{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    setsockopt(hostFd, SOL_SOCKET, name == kGuestSoRcvTimeo ? SO_RCVTIMEO : SO_SNDTIMEO, &host, sizeof host);
    return 0;
  }
  // Integer options are read as four bytes; shorter values and unlisted names are accepted without
  // reaching the host.
  if (length < 4) return 0;
  int hostLevel = 0;
  int hostName = 0;
  if (level == kGuestSolSocket) {
    hostLevel = SOL_SOCKET;
    switch (name) {
      case kGuestSoReuseAddr: hostName = SO_REUSEADDR; break;
      case kGuestSoKeepAlive: hostName = SO_KEEPALIVE; break;
      case kGuestSoSndBuf: hostName = SO_SNDBUF; break;
      case kGuestSoRcvBuf: hostName = SO_RCVBUF; break;
      default: return 0;
    }
  } else if (level == kGuestIpProtoTcp && name == kGuestTcpNoDelay) {
    hostLevel = IPPROTO_TCP;
    hostName = TCP_NODELAY;
  } else {
    return 0;
  }
  int32_t option;
  // memcpy reads the guest value without needing it aligned; only its first four bytes are used.
  std::memcpy(&option, value, sizeof option);
  setsockopt(hostFd, hostLevel, hostName, &option, sizeof option);
  return 0;
}

template <typename HostCall>
int32_t NameCall(const BionicRuntime& rt, int32_t fd, void* address, uint32_t* length, HostCall call) {
  GuestSocketRef socket = Gate(rt, fd);
  if (!socket) return -1;
  HostSockaddr host{};
  host.length = sizeof host.storage;
  if (call(socket->HostFd(), reinterpret_cast<sockaddr*>(&host.storage), &host.length) != 0) return Fail();
  HostSockaddrToGuest(host, address, length);
  return 0;
}

// Read-class bits fold into PollIn and write-class into PollOut; POLLPRI and anything unlisted is
// dropped.
int16_t GuestRevents(short host) {
  int16_t guest = 0;
  if (host & (POLLIN | POLLRDNORM | POLLRDBAND)) guest |= kGuestPollIn;
  if (host & (POLLOUT | POLLWRNORM)) guest |= kGuestPollOut;
  if (host & POLLERR) guest |= kGuestPollErr;
  if (host & POLLHUP) guest |= kGuestPollHup;
  if (host & POLLNVAL) guest |= kGuestPollNval;
  return guest;
}

int32_t Poll(const BionicRuntime& rt, GuestPollFd* fds, uint32_t count, int32_t timeout) {
  // Offline, or with nothing to watch, it only sleeps. An infinite (negative) timeout sleeps the
  // full idle bound, and a positive one at most that bound.
  if (!rt.IsOnline() || fds == nullptr || count == 0) {
    SleepMs(timeout < 0 ? kIdleSleepMs : std::min<int64_t>(timeout, kIdleSleepMs));
    return 0;
  }
  // As the Linux poll does; it also keeps a wild count from sizing the host array.
  rlimit open{};
  // A count above the soft descriptor limit is EINVAL before any allocation is sized from it.
  if (getrlimit(RLIMIT_NOFILE, &open) != 0 || count > open.rlim_cur) {
    SetGuestErrno(EINVAL);
    return -1;
  }
  std::vector<pollfd> host(count);
  std::vector<GuestSocketRef> held;
  for (uint32_t i = 0; i < count; ++i) {
    fds[i].revents = 0;
    // Entries that are not open sockets keep fd -1, which the host poll skips, so they always
    // report revents 0.
    host[i] = {-1, 0, 0};
    GuestSocketRef socket = GuestSockets().Lookup(fds[i].fd);
    if (!socket) continue;
    host[i].fd = socket->HostFd();
    if (fds[i].events & kGuestPollIn) host[i].events |= POLLIN;
    if (fds[i].events & kGuestPollOut) host[i].events |= POLLOUT;
    // Holding the references across poll keeps each host descriptor open even if the guest
    // descriptor is closed meanwhile.
    held.push_back(std::move(socket));
  }
  // No open socket named: it sleeps only for a positive timeout, and a negative one returns 0 at
  // once.
  if (held.empty()) {
    if (timeout > 0) SleepMs(std::min<int64_t>(timeout, kIdleSleepMs));
    return 0;
  }
  // The guest timeout goes through unchanged; negative blocks until a socket is ready.
  int ready = poll(host.data(), count, timeout);
  if (ready < 0) return Fail();
  // revents is rewritten for every entry, including skipped ones, which stay 0.
  for (uint32_t i = 0; i < count; ++i) fds[i].revents = GuestRevents(host[i].revents);
  return ready;
}

// One guest socket named in select's sets, with the sets that named it.
struct SelectEntry {
  int32_t fd;
  GuestSocketRef socket;
  bool inSet[3];
};

int32_t Select(const BionicRuntime& rt, int32_t nfds, GuestFdSet* readFds, GuestFdSet* writeFds,
               GuestFdSet* errorFds, const GuestTimeval* timeout) {
  int64_t ms = timeout ? TimevalMs(*timeout) : 0;
  if (!rt.IsOnline()) {
    // A null timeout would block forever, so offline it sleeps the whole idle bound; a negative ms
    // sleeps not at all.
    SleepMs(timeout ? std::min(ms, kIdleSleepMs) : kIdleSleepMs);
    return 0;
  }
  GuestFdSet* sets[3] = {readFds, writeFds, errorFds};
  int32_t n = std::min(nfds, kFdSetBits);
  std::vector<SelectEntry> entries;
  // The scan starts at the socket range, so bits for lower descriptors are never examined, and the
  // memset below clears them.
  for (int32_t fd = GuestSocketTable::kFirstFd; fd < n; ++fd) {
    bool named[3] = {};
    bool any = false;
    for (int s = 0; s < 3; ++s) {
      named[s] = sets[s] != nullptr && FdIsSet(sets[s], fd);
      any = any || named[s];
    }
    if (!any) continue;
    // A bit for a descriptor that is not an open socket is dropped silently and ends cleared in
    // the output.
    GuestSocketRef socket = GuestSockets().Lookup(fd);
    if (socket) entries.push_back({fd, std::move(socket), {named[0], named[1], named[2]}});
  }
  // Nothing to wait on: with no timeout it returns 0 at once rather than blocking.
  if (entries.empty()) {
    if (timeout) SleepMs(std::min(ms, kIdleSleepMs));
    return 0;
  }
  std::vector<pollfd> host(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    host[i].fd = entries[i].socket->HostFd();
    host[i].events = static_cast<short>((entries[i].inSet[0] ? POLLIN : 0) | (entries[i].inSet[1] ? POLLOUT : 0) |
                                        (entries[i].inSet[2] ? POLLPRI : 0));
  }
  timespec wait{};
  if (timeout) {
    int64_t us;
    // {1, 250000} is 1250000 us and becomes {1 s, 250000000 ns}. Overflow saturates by the sign of
    // tv_sec, and negative totals clamp to 0 for an immediate return.
    if (__builtin_mul_overflow(timeout->tv_sec, int64_t{1000000}, &us) ||
        __builtin_add_overflow(us, timeout->tv_usec, &us)) {
      us = timeout->tv_sec < 0 ? 0 : INT64_MAX;
    }
    us = std::max<int64_t>(us, 0);
    wait = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  }
  // A null timespec makes ppoll block until a socket is ready; the signal mask is left as it is.
  if (ppoll(host.data(), host.size(), timeout ? &wait : nullptr, nullptr) < 0) return Fail();
  // The readiness each set reports, as the Linux select has it.
  const short readyFor[3] = {POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR, POLLOUT | POLLWRNORM | POLLERR,
                             POLLPRI};
  // Each set membership counts once, so a descriptor ready for both reading and writing adds 2, as
  // select reports it.
  int32_t count = 0;
  for (int s = 0; s < 3; ++s) {
    if (sets[s] == nullptr) continue;
    // The whole 1024-bit set is cleared, not just the bits below nfds.
    std::memset(sets[s], 0, kFdSetWords * sizeof(GuestFdSet));
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].inSet[s] && (host[i].revents & readyFor[s])) {
        FdSet(sets[s], entries[i].fd);
        ++count;
      }
    }
  }
  return count;
}

// The buffer size argument is ignored; a null set or an out-of-range descriptor is ignored without
// error.
void FdSetChk(int32_t fd, GuestFdSet* set, uint64_t) {
  if (set != nullptr && fd >= 0 && fd < kFdSetBits) FdSet(set, fd);
}

int32_t FdIsSetChk(int32_t fd, const GuestFdSet* set, uint64_t) {
  return set != nullptr && fd >= 0 && fd < kFdSetBits && FdIsSet(set, fd) ? 1 : 0;
}

int32_t Connect(const BionicRuntime& rt, int32_t fd, const void* address, uint32_t length) {
  return AddressCall(rt, fd, address, length, connect);
}

int32_t Bind(const BionicRuntime& rt, int32_t fd, const void* address, uint32_t length) {
  return AddressCall(rt, fd, address, length, bind);
}

int32_t GetSockName(const BionicRuntime& rt, int32_t fd, void* address, uint32_t* length) {
  return NameCall(rt, fd, address, length, getsockname);
}

int32_t GetPeerName(const BionicRuntime& rt, int32_t fd, void* address, uint32_t* length) {
  return NameCall(rt, fd, address, length, getpeername);
}

// Fails with ENETUNREACH whether or not the runtime is online.
int32_t NoMultiMessage() {
  SetGuestErrno(ENETUNREACH);
  return -1;
}

int32_t SocketPair() {
  SetGuestErrno(ENOSYS);
  return -1;
}

}  // namespace

void AddSocketFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("socket", Socket);
  t.Add("connect", Connect);
  t.Add("bind", Bind);
  t.Add("listen", Listen);
  t.Add("accept", Accept);
  t.Add("send", Send);
  t.Add("sendto", SendTo);
  t.Add("sendmmsg", NoMultiMessage);
  t.Add("recv", Recv);
  t.Add("recvfrom", RecvFrom);
  t.Add("recvmmsg", NoMultiMessage);
  t.Add("shutdown", Shutdown);
  t.Add("getsockopt", GetSockOpt);
  t.Add("setsockopt", SetSockOpt);
  t.Add("getsockname", GetSockName);
  t.Add("getpeername", GetPeerName);
  t.Add("socketpair", SocketPair);
  t.Add("poll", Poll);
  t.Add("select", Select);
  t.Add("__FD_SET_chk", FdSetChk);
  t.Add("__FD_ISSET_chk", FdIsSetChk);
  // Always null, so a guest walking control-message headers finds no next header.
  t.Add("__cmsg_nxthdr", []() -> void* { return nullptr; });
}
