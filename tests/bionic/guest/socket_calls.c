/* Guest side of the socket tests: the calls as the game makes them, with the
   Android records built and read by guest code. */
#include "guest_abi.h"

struct sockaddr_in {
  uint16_t sin_family;
  uint16_t sin_port; /* network order */
  uint32_t sin_addr; /* network order */
  uint8_t sin_zero[8];
};
_Static_assert(sizeof(struct sockaddr_in) == 16, "sockaddr_in");

struct pollfd {
  int fd;
  short events;
  short revents;
};
_Static_assert(sizeof(struct pollfd) == 8, "pollfd");

typedef struct {
  unsigned long fds_bits[16];
} fd_set;
_Static_assert(sizeof(fd_set) == 128, "fd_set");

int socket(int domain, int type, int protocol);
int connect(int fd, const void* address, uint32_t length);
int bind(int fd, const void* address, uint32_t length);
int listen(int fd, int backlog);
int accept(int fd, void* address, uint32_t* length);
long send(int fd, const void* buffer, size_t length, int flags);
long sendto(int fd, const void* buffer, size_t length, int flags, const void* to, uint32_t toLength);
long recv(int fd, void* buffer, size_t length, int flags);
long recvfrom(int fd, void* buffer, size_t length, int flags, void* from, uint32_t* fromLength);
int sendmmsg(int fd, void* messages, unsigned count, int flags);
int recvmmsg(int fd, void* messages, unsigned count, int flags, void* timeout);
int shutdown(int fd, int how);
int getsockopt(int fd, int level, int name, void* value, uint32_t* length);
int setsockopt(int fd, int level, int name, const void* value, uint32_t length);
int getsockname(int fd, void* address, uint32_t* length);
int getpeername(int fd, void* address, uint32_t* length);
int socketpair(int domain, int type, int protocol, int pair[2]);
int poll(struct pollfd* fds, unsigned count, int timeout);
int select(int nfds, fd_set* readFds, fd_set* writeFds, fd_set* errorFds, struct timeval* timeout);
void __FD_SET_chk(int fd, fd_set* set, size_t size);
int __FD_ISSET_chk(int fd, const fd_set* set, size_t size);
void* __cmsg_nxthdr(void* message, void* header);

static uint16_t Swap16(uint16_t v) { return (uint16_t)((v << 8) | (v >> 8)); }

static void Loopback(struct sockaddr_in* a, int port) {
  volatile uint8_t* bytes = (volatile uint8_t*)a;
  for (unsigned i = 0; i < sizeof *a; ++i) bytes[i] = 0;
  a->sin_family = 2;
  a->sin_port = Swap16((uint16_t)port);
  a->sin_addr = 0x0100007F; /* 127.0.0.1 */
}

static void ClearSet(fd_set* set) {
  volatile unsigned long* words = set->fds_bits;
  for (int i = 0; i < 16; ++i) words[i] = 0;
}

GUEST_EXPORT int g_socket(int domain, int type, int protocol) { return socket(domain, type, protocol); }

GUEST_EXPORT int g_connect_loopback(int fd, int port) {
  struct sockaddr_in a;
  Loopback(&a, port);
  return connect(fd, &a, sizeof a);
}

/* Binds to 127.0.0.1 on a free port, listening when asked; the port, or -1. */
GUEST_EXPORT int g_bind_loopback(int fd, int doListen) {
  struct sockaddr_in a;
  Loopback(&a, 0);
  if (bind(fd, &a, sizeof a) != 0 || (doListen && listen(fd, 4) != 0)) return -1;
  uint32_t length = sizeof a;
  if (getsockname(fd, &a, &length) != 0 || length != sizeof a || a.sin_family != 2) return -1;
  return Swap16(a.sin_port);
}

/* Accepts one peer; its port as the guest's sockaddr_in tells it, in *port. */
GUEST_EXPORT int g_accept(int fd, int* port) {
  struct sockaddr_in a;
  uint32_t length = sizeof a;
  int peer = accept(fd, &a, &length);
  if (peer >= 0) *port = length == sizeof a && a.sin_family == 2 && a.sin_addr == 0x0100007F ? Swap16(a.sin_port) : -1;
  return peer;
}

GUEST_EXPORT long g_send(int fd, const void* buffer, size_t length) { return send(fd, buffer, length, 0); }

GUEST_EXPORT long g_recv(int fd, void* buffer, size_t length, int flags) { return recv(fd, buffer, length, flags); }

GUEST_EXPORT long g_sendto_loopback(int fd, const void* buffer, size_t length, int port) {
  struct sockaddr_in a;
  Loopback(&a, port);
  return sendto(fd, buffer, length, 0, &a, sizeof a);
}

/* Receives a datagram; the sender's port in *port. */
GUEST_EXPORT long g_recvfrom(int fd, void* buffer, size_t length, int* port) {
  struct sockaddr_in a;
  uint32_t fromLength = sizeof a;
  long got = recvfrom(fd, buffer, length, 0, &a, &fromLength);
  if (got >= 0) *port = fromLength == sizeof a && a.sin_family == 2 ? Swap16(a.sin_port) : -1;
  return got;
}

/* SO_ERROR into *value with its length in *length (both preset by the caller). */
GUEST_EXPORT int g_so_error(int fd, int* value, uint32_t* length) { return getsockopt(fd, 1, 4, value, length); }

GUEST_EXPORT int g_getsockopt(int fd, int level, int name, void* value, uint32_t* length) {
  return getsockopt(fd, level, name, value, length);
}

GUEST_EXPORT int g_set_timeout(int fd, int name, long seconds, long micros, uint32_t length) {
  struct timeval tv = {seconds, micros};
  return setsockopt(fd, 1, name, &tv, length);
}

GUEST_EXPORT int g_setsockopt_int(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value);
}

/* getsockname into a 128-byte buffer with the given starting length; the stored length. */
GUEST_EXPORT long g_getsockname(int fd, uint8_t* buffer, uint32_t length) {
  if (getsockname(fd, buffer, &length) != 0) return -1;
  return length;
}

GUEST_EXPORT long g_getpeername(int fd, uint8_t* buffer, uint32_t length) {
  if (getpeername(fd, buffer, &length) != 0) return -1;
  return length;
}

GUEST_EXPORT int g_shutdown(int fd, int how) { return shutdown(fd, how); }

/* poll over a guest pollfd array of two entries; their revents in revents[0..1]. */
GUEST_EXPORT int g_poll_two(int fdA, int eventsA, int fdB, int eventsB, int timeout, short* revents) {
  struct pollfd fds[2] = {{fdA, (short)eventsA, 0x7F}, {fdB, (short)eventsB, 0x7F}};
  int r = poll(fds, 2, timeout);
  revents[0] = fds[0].revents;
  revents[1] = fds[1].revents;
  return r;
}

GUEST_EXPORT int g_poll_null(int timeout) { return poll(0, 0, timeout); }

/* poll over one entry while claiming `count` of them. */
GUEST_EXPORT int g_poll_count(int fd, unsigned count) {
  struct pollfd entry = {fd, 1, 0};
  return poll(&entry, count, 0);
}

/* select with fds[0..count) in the read set (mode 0) or the write set (mode 1);
   ready[i] := whether fds[i] is still set afterwards. A negative seconds value
   means no time-out. */
GUEST_EXPORT int g_select(const int* fds, int count, int mode, long seconds, long micros, int* ready) {
  fd_set set;
  ClearSet(&set);
  int nfds = 0;
  for (int i = 0; i < count; ++i) {
    __FD_SET_chk(fds[i], &set, sizeof set);
    if (fds[i] + 1 > nfds) nfds = fds[i] + 1;
  }
  struct timeval tv = {seconds, micros};
  int r = select(nfds, mode == 0 ? &set : 0, mode == 1 ? &set : 0, 0, seconds < 0 ? 0 : &tv);
  for (int i = 0; i < count; ++i) ready[i] = __FD_ISSET_chk(fds[i], &set, sizeof set);
  return r;
}

/* The raw fd_set after __FD_SET_chk(fd) on an empty set; words[0..15]. */
GUEST_EXPORT int g_fd_set_words(int fd, unsigned long* words) {
  fd_set set;
  ClearSet(&set);
  __FD_SET_chk(fd, &set, sizeof set);
  for (int i = 0; i < 16; ++i) words[i] = set.fds_bits[i];
  return __FD_ISSET_chk(fd, &set, sizeof set);
}

GUEST_EXPORT int g_fd_isset(int fd, const fd_set* set) { return __FD_ISSET_chk(fd, set, sizeof *set); }

GUEST_EXPORT int g_sendmmsg(int fd) { return sendmmsg(fd, 0, 0, 0); }
GUEST_EXPORT int g_recvmmsg(int fd) { return recvmmsg(fd, 0, 0, 0, 0); }
GUEST_EXPORT int g_socketpair(void) {
  int pair[2];
  return socketpair(1, 1, 0, pair);
}
GUEST_EXPORT uint64_t g_cmsg_nxthdr(void) { return (uint64_t)__cmsg_nxthdr((void*)16, (void*)32); }
