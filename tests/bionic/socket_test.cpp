/*
 * Exercises the guest socket layer, in which guest descriptors from 512 to 1023 stand for host
 * sockets held in a shared GuestSocketTable. GuestSocketTableTest and SocketErrorTest check the
 * table's numbering and the errno translation directly. SocketTest goes online, registers the
 * runtime and links the socket_calls fixture, then drives calls through guest functions. It
 * inspects the host side through HostFd, host peers from HostListener and refused ports from
 * UnlistenedPort. Because the table is shared, tests record each descriptor they open in opened
 * for the destructor to close, and they do not assume which number comes next.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bionic/android_abi.h"
#include "bionic/bionic_runtime.h"
#include "bionic/guest_errno.h"
#include "bionic/socket_table.h"
#include "guest_rig.h"
#include "waiting.h"

namespace {

// Guest errno a non-blocking connect reports while the connection is still being set up.
constexpr int kEinprogress = 115;

// A guest wait that must not last its full length asks for two minutes;
// ending within one tells the two apart however busy the machine is.
constexpr uint64_t kLongGuestWaitMs = 120000;
constexpr std::chrono::seconds kFarBelowTheGuestWait{60};

// Host sockets give up on a peer that never comes only after the hang limit.
const timeval kHostSocketLimit{std::chrono::duration_cast<std::chrono::seconds>(kHangLimit).count(), 0};

// A host listener on 127.0.0.1 for the guest to connect to; waits end at the hang limit.
class HostListener {
 public:
  HostListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 in the zeroed address lets the kernel pick a free loopback port, read back with
    // getsockname; the receive timeout on the listening socket also bounds accept4 in Accept.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &kHostSocketLimit, sizeof kHostSocketLimit);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd_, 4), 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~HostListener() { close(fd_); }
  int Port() const { return port_; }
  // One accepted peer (closed by the caller), -1 after the hang limit.
  int Accept() {
    int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // The accepted peer gets the same limit, so host-side reads in tests end instead of hanging.
    if (peer >= 0) setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &kHostSocketLimit, sizeof kHostSocketLimit);
    return peer;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port held bound but never listened on: connections to it are
// refused, and no test running beside this one can take it meanwhile.
class UnlistenedPort {
 public:
  UnlistenedPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~UnlistenedPort() { close(fd_); }
  UnlistenedPort(const UnlistenedPort&) = delete;
  UnlistenedPort& operator=(const UnlistenedPort&) = delete;

  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// Counts the entries of /proc/self/fd; the iterator's own directory descriptor is counted alike on
// every call, so only the difference between two calls is meaningful.
size_t OpenHostDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}


class SocketTest : public ::testing::Test {
 protected:
  SocketTest() : rt(&rig.cpu, &rig.loader, nullptr) {
    // Every test runs online except where OfflineAnswers turns it off, and the calls listed there
    // get fixed answers.
    rt.SetOnline(true);
    rt.RegisterAll();
    rig.Load(GuestFixture("socket_calls"));
    rig.Link();
  }
  ~SocketTest() override {
    // A descriptor the test already closed just makes CloseGuestSocket return false, so keeping it
    // in opened is harmless.
    for (int fd : opened) CloseGuestSocket(fd);
  }

  template <typename... A>
  int32_t Call(const std::string& name, A... args) {
    // The guest result is cut to its low 32 bits, so a guest -1 reads back as -1.
    return static_cast<int32_t>(rig.Call(name, args...));
  }
  // The defaults make the stream socket that the loopback tests connect with; only successful
  // descriptors are recorded for teardown.
  int Socket(int domain = 2, int type = 1) {
    int fd = Call("g_socket", static_cast<uint64_t>(domain), static_cast<uint64_t>(type), 0);
    if (fd >= 0) opened.push_back(fd);
    return fd;
  }
  // A guest stream socket connected to `listener`, and the host end of it.
  int Connected(HostListener& listener, int* hostPeer) {
    int fd = Socket();
    // A blocking connect must finish with 0 before the host side accepts; Accept gives -1 after
    // the hang limit, which the next check reports.
    EXPECT_EQ(Call("g_connect_loopback", static_cast<uint64_t>(fd), static_cast<uint64_t>(listener.Port())), 0);
    *hostPeer = listener.Accept();
    EXPECT_GE(*hostPeer, 0);
    return fd;
  }
  int HostFd(int fd) {
    // The reference is dropped on return, so the host descriptor is only valid while the guest
    // socket stays open.
    GuestSocketRef socket = GuestSockets().Lookup(fd);
    return socket ? socket->HostFd() : -1;
  }

  GuestRig rig;
  BionicRuntime rt;
  std::vector<int> opened;
};

TEST(GuestSocketTableTest, DescriptorsStartAt512RotateAndRunOut) {
  GuestSocketTable table;
  auto hostSocket = [] { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); };
  EXPECT_EQ(table.Add(hostSocket(), false), kFirstGuestSocket);
  EXPECT_EQ(table.Add(hostSocket(), true), 513);
  EXPECT_TRUE(table.NonBlocking(513));
  EXPECT_TRUE(table.Close(kFirstGuestSocket));
  // A closed descriptor comes back only after the counter has gone round.
  EXPECT_EQ(table.Add(hostSocket(), false), 514);
  int32_t last = 0;
  size_t added = 0;
  // Fill until Add fails: after 514 come 515 to 1023 (509 numbers), then the wrap to 512, 510 in
  // all, at which point all 512 slots are taken.
  for (;;) {
    int host = hostSocket();
    int32_t fd = table.Add(host, false);
    // A failed Add leaves the host socket with the caller, so it is closed here.
    if (fd < 0) {
      close(host);
      break;
    }
    last = fd;
    ++added;
  }
  EXPECT_EQ(added, 510u);  // 515..1023, then 512 again
  EXPECT_EQ(last, kFirstGuestSocket);
  EXPECT_TRUE(table.Close(700));
  // With 700 freed, the next Add finds that hole even though the counter's next number is taken.
  EXPECT_EQ(table.Add(hostSocket(), false), 700);
  // 511 lies below the guest range, so there is nothing to close.
  EXPECT_FALSE(table.Close(511));
  // Every slot from 512 to 1023 is occupied here, so each close must succeed.
  for (int32_t fd = 512; fd < 1024; ++fd) EXPECT_TRUE(table.Close(fd)) << fd;
}

TEST(SocketErrorTest, HostErrorsOutsideTheSocketTableBecomeEio) {
  struct Case {
    int host;
    int guest;
  };
  // Socket-related host errors map to the guest number paired with them, ESHUTDOWN sharing
  // EPIPE's, and 0 stays 0; the last six pairs have no guest value of their own and fall back to
  // 5.
  for (Case c : {Case{0, 0}, Case{EINTR, 4}, Case{EAGAIN, 11}, Case{EINPROGRESS, 115}, Case{EPIPE, 32},
                 Case{ESHUTDOWN, 32}, Case{ECONNRESET, 104}, Case{ECONNREFUSED, 111}, Case{EHOSTUNREACH, 113},
                 Case{EAFNOSUPPORT, 97}, Case{ENOENT, 5}, Case{EPERM, 5}, Case{ENOMEM, 5}, Case{ENFILE, 5},
                 Case{EPROTOTYPE, 5}, Case{ENOPROTOOPT, 5}}) {
    EXPECT_EQ(SocketErrorToGuest(c.host), c.guest) << c.host;
  }
}

TEST_F(SocketTest, GuestDescriptorsRotateAndExhaustionIsEmfile) {
  int a = Socket();
  int b = Socket();
  ASSERT_GE(a, kFirstGuestSocket);
  ASSERT_LT(a, 1024);
  // The shared table's counter may sit anywhere, so a can be any guest number and b is the next
  // one, wrapping from 1023 to 512.
  EXPECT_EQ(b, a == 1023 ? 512 : a + 1);
  ASSERT_TRUE(CloseGuestSocket(a));
  int c = Socket();
  // c follows b instead of reusing a, since freed numbers come back only after the counter has
  // gone round.
  EXPECT_EQ(c, b == 1023 ? 512 : b + 1);

  // open counts b and c; the loop stops on the first failure or once all 512 slots are held, and
  // the check requires the latter.
  size_t open = 2;
  while (open < 512 && Socket() >= 0) ++open;
  EXPECT_EQ(open, size_t{kFirstGuestSocket});
  size_t hostBefore = OpenHostDescriptors();
  EXPECT_EQ(Call("g_socket", 2, 1, 0), -1);
  EXPECT_EQ(GuestErrno(), 24);
  EXPECT_EQ(OpenHostDescriptors(), hostBefore);  // the extra host socket was closed again
}

TEST_F(SocketTest, FamiliesOtherThanInternetAreRefused) {
  // Domains other than the guest internet families are refused with 97, the guest value that
  // EAFNOSUPPORT maps to.
  for (uint64_t domain : {1, 16, 17}) {
    SetGuestErrno(0);
    EXPECT_EQ(Call("g_socket", domain, 1, 0), -1) << domain;
    EXPECT_EQ(GuestErrno(), 97) << domain;
  }
  int v6 = Socket(kGuestAfInet6, 1 | kGuestSockNonBlock);
  ASSERT_GE(v6, kFirstGuestSocket);
  // Guest fcntl command 3 reports 2050 for the socket created non-blocking and 2 for a blocking
  // one, the extra bit being what the ioctl below turns on; the host descriptor is also
  // non-blocking and close-on-exec.
  EXPECT_EQ(GuestSocketFcntl(v6, 3, 0), 2050);
  EXPECT_NE(fcntl(HostFd(v6), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(HostFd(v6), F_GETFD) & FD_CLOEXEC, 0);
  int v4 = Socket(2, 1);
  EXPECT_EQ(GuestSocketFcntl(v4, 3, 0), 2);
  int32_t on = 1;
  // Passing 1 through request 0x5421 makes v4 report the same flags as the socket created
  // non-blocking.
  EXPECT_EQ(GuestSocketIoctl(v4, 0x5421, &on), 0);
  EXPECT_EQ(GuestSocketFcntl(v4, 3, 0), 2050);
}

TEST_F(SocketTest, NonBlockingConnectToClosedPortFailsInProgressThenRefused) {
  int fd = Socket(kGuestAfInet, 1 | kGuestSockNonBlock);
  SetGuestErrno(0);
  UnlistenedPort refused;
  EXPECT_EQ(Call("g_connect_loopback", fd, refused.Port()), -1);
  EXPECT_EQ(GuestErrno(), kEinprogress);
  short revents[2] = {};
  // Polling for event 4 on the socket, with -1 as the second entry, returns once the refused
  // attempt ends, long before the two-minute wait.
  EXPECT_EQ(Call("g_poll_two", static_cast<uint64_t>(fd), 4, static_cast<uint64_t>(-1), 0, kLongGuestWaitMs, revents), 1);
  EXPECT_NE(revents[0] & 4, 0);
  int32_t value = -5;
  uint32_t length = 64;
  // SO_ERROR then yields 111, the guest value for a refused connection, and the length drops from
  // 64 to the 4 bytes of an int.
  EXPECT_EQ(Call("g_so_error", static_cast<uint64_t>(fd), &value, &length), 0);
  EXPECT_EQ(value, 111);
  EXPECT_EQ(length, 4u);
  // Any other option answers 0 and leaves the buffers alone.
  value = -5;
  length = 64;
  EXPECT_EQ(Call("g_getsockopt", static_cast<uint64_t>(fd), 1, 3, &value, &length), 0);
  EXPECT_EQ(value, -5);
  EXPECT_EQ(length, 64u);
}

TEST_F(SocketTest, StreamDataFlowsThroughGuestAndDescriptorCalls) {
  int listener = Socket();
  // g_bind_loopback answers the port it bound, so a positive value means the bind worked.
  int port = Call("g_bind_loopback", static_cast<uint64_t>(listener), 1);
  ASSERT_GT(port, 0);
  int client = Socket();
  ASSERT_EQ(Call("g_connect_loopback", static_cast<uint64_t>(client), static_cast<uint64_t>(port)), 0);
  int peerPort = 0;
  // accept reports the client's port through peerPort, and the new descriptor is added to opened
  // by hand since it did not come from Socket().
  int server = Call("g_accept", static_cast<uint64_t>(listener), &peerPort);
  ASSERT_GE(server, kFirstGuestSocket);
  opened.push_back(server);
  uint8_t own[128] = {};
  // getsockname answers 16, the size of an IPv4 address record, and the client's own port must
  // equal the one accept saw.
  ASSERT_EQ(Call("g_getsockname", static_cast<uint64_t>(client), own, sizeof own), 16);
  EXPECT_EQ(peerPort, ntohs(reinterpret_cast<sockaddr_in*>(own)->sin_port));
  uint8_t peer[128] = {};
  ASSERT_EQ(Call("g_getpeername", static_cast<uint64_t>(client), peer, sizeof peer), 16);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(peer)->sin_port), port);

  char buffer[16] = {};
  SetGuestErrno(0);
  // Nothing has arrived: MSG_DONTWAIT answers at once on a blocking socket.
  EXPECT_EQ(Call("g_recv", static_cast<uint64_t>(server), buffer, sizeof buffer, kGuestMsgDontWait), -1);
  EXPECT_EQ(GuestErrno(), 11);
  EXPECT_EQ(Call("g_send", static_cast<uint64_t>(client), "hello", 5), 5);
  EXPECT_EQ(Call("g_recv", static_cast<uint64_t>(server), buffer, 2, 0x2), 2);  // MSG_PEEK
  // Peeking 2 bytes left all 5 queued, so the full receive still gets 5.
  EXPECT_EQ(Call("g_recv", static_cast<uint64_t>(server), buffer, sizeof buffer, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // GuestSocketWrite and GuestSocketRead move data over the same sockets through the
  // descriptor-level calls.
  EXPECT_EQ(GuestSocketWrite(server, "back", 4), 4);
  EXPECT_EQ(GuestSocketRead(client, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "back");
  EXPECT_EQ(Call("g_shutdown", static_cast<uint64_t>(server), 1), 0);
  // Shutting down the server's sending side makes the client's next receive return 0.
  EXPECT_EQ(Call("g_recv", static_cast<uint64_t>(client), buffer, sizeof buffer, 0), 0);
}

TEST_F(SocketTest, DatagramsCarryTheSenderAddress) {
  int receiver = Socket(2, 2);
  int port = Call("g_bind_loopback", static_cast<uint64_t>(receiver), 0);
  ASSERT_GT(port, 0);
  int sender = Socket(2, 2);
  // Both ends bind to loopback and answer their ports, and recvfrom must report the sender's port.
  int senderPort = Call("g_bind_loopback", static_cast<uint64_t>(sender), 0);
  EXPECT_EQ(Call("g_sendto_loopback", static_cast<uint64_t>(sender), "ping", 4, static_cast<uint64_t>(port)), 4);
  char buffer[8] = {};
  int from = 0;
  EXPECT_EQ(Call("g_recvfrom", static_cast<uint64_t>(receiver), buffer, sizeof buffer, &from), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  EXPECT_EQ(from, senderPort);
}

TEST_F(SocketTest, SendAfterPeerClosedFailsWithoutSignal) {
  HostListener listener;
  int hostPeer = -1;
  int fd = Connected(listener, &hostPeer);
  close(hostPeer);
  // With the default action a SIGPIPE would end the test process here.
  struct sigaction previous {};
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  // The previous disposition is saved so it can be put back once the sends are done.
  sigaction(SIGPIPE, &fallback, &previous);
  int64_t result = 0;
  // The first sends may still go out before the peer's reset comes back.
  EXPECT_TRUE(WaitUntil([&] {
    result = static_cast<int64_t>(rig.Call("g_send", static_cast<uint64_t>(fd), "data", 4));
    return result < 0;
  }));
  EXPECT_EQ(result, -1);
  // Whether the failure reads as broken pipe or reset depends on timing, so both guest values, 32
  // and 104, are accepted.
  EXPECT_TRUE(GuestErrno() == 32 || GuestErrno() == 104) << GuestErrno();
  // The descriptor-level write fails the same way.
  EXPECT_EQ(GuestSocketWrite(fd, "more", 4), -1);
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(SocketTest, GetsocknameCopiesWhatFitsAndStoresTheFullLength) {
  int fd = Socket();
  int port = Call("g_bind_loopback", static_cast<uint64_t>(fd), 0);
  struct Case {
    uint32_t given;
    size_t copied;
  };
  // A given length of 8 copies 8 bytes, 16 or more copies all 16, and 0 copies nothing; the answer
  // is 16 every time and no byte past the copied part changes.
  for (Case c : {Case{8, 8}, Case{16, 16}, Case{128, 16}, Case{0, 0}}) {
    uint8_t buffer[128];
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(Call("g_getsockname", static_cast<uint64_t>(fd), buffer, c.given), 16) << c.given;
    for (size_t i = c.copied; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xAA) << c.given << " at " << i;
    // Family 2 is stored little-endian in bytes 0-1, the port in network order in bytes 2-3, and
    // the loopback address in bytes 4-7.
    if (c.copied >= 4) {
      EXPECT_EQ(buffer[0] | buffer[1] << 8, 2);
      EXPECT_EQ(buffer[2] << 8 | buffer[3], port);
    }
    if (c.copied >= 8) {
      EXPECT_EQ(std::memcmp(buffer + 4, "\x7f\x00\x00\x01", 4), 0);
    }
  }
}

TEST_F(SocketTest, TimeoutsAndOptionsReachTheHostSocket) {
  struct Case {
    int name;
    int64_t seconds;
    int64_t micros;
    uint32_t length;
    timeval expected;
  };
  // Whole milliseconds reach the host; a non-positive time means none.
  for (Case c : {Case{20, 1, 500000, 16, {1, 500000}}, Case{21, 2, 0, 16, {2, 0}}, Case{20, 5, 0, 8, {0, 0}},
                 Case{21, 0, 500000, 16, {0, 500000}}, Case{20, 0, 1500000, 16, {1, 500000}},
                 Case{21, 0, 2500999, 16, {2, 500000}}, Case{20, 0, 999, 16, {0, 0}}, Case{21, -3, 0, 16, {0, 0}},
                 Case{20, 1, -500000, 16, {0, 500000}}}) {
    int fd = Socket();
    EXPECT_EQ(Call("g_set_timeout", static_cast<uint64_t>(fd), static_cast<uint64_t>(c.name), static_cast<uint64_t>(c.seconds), static_cast<uint64_t>(c.micros), c.length),
              0);
    timeval read{};
    socklen_t size = sizeof read;
    // Option 20 is checked against the host receive timeout and 21 against the send timeout.
    ASSERT_EQ(getsockopt(HostFd(fd), SOL_SOCKET, c.name == 20 ? SO_RCVTIMEO : SO_SNDTIMEO, &read, &size), 0);
    EXPECT_EQ(read.tv_sec, c.expected.tv_sec) << c.name << " " << c.seconds << " len " << c.length;
    EXPECT_EQ(read.tv_usec, c.expected.tv_usec) << c.name << " " << c.micros;
  }
  struct Flag {
    int level, name;
    int hostLevel, hostName;
  };
  // Each guest level and name pair must switch on the host option beside it.
  for (Flag f : {Flag{1, 2, SOL_SOCKET, SO_REUSEADDR}, Flag{1, 9, SOL_SOCKET, SO_KEEPALIVE},
                 Flag{6, 1, IPPROTO_TCP, TCP_NODELAY}}) {
    int fd = Socket();
    EXPECT_EQ(Call("g_setsockopt_int", static_cast<uint64_t>(fd), static_cast<uint64_t>(f.level), static_cast<uint64_t>(f.name), 1),
              0);
    int value = 0;
    socklen_t size = sizeof value;
    getsockopt(HostFd(fd), f.hostLevel, f.hostName, &value, &size);
    EXPECT_EQ(value, 1) << f.level << "," << f.name;
  }
}

TEST_F(SocketTest, PollFillsGuestRecords) {
  HostListener listener;
  int hostPeer = -1;
  int fd = Connected(listener, &hostPeer);
  short revents[2] = {};
  // With nothing sent and a zero timeout no entry is ready, so both revents come back cleared;
  // entry 3 is not a guest socket and stays 0 throughout.
  EXPECT_EQ(Call("g_poll_two", static_cast<uint64_t>(fd), 1, 3, 1, 0, revents), 0);
  EXPECT_EQ(revents[0], 0);
  EXPECT_EQ(revents[1], 0);
  ASSERT_EQ(send(hostPeer, "x", 1, 0), 1);
  // After one byte from the host the socket is both readable and writable, so events 1 and 4 are
  // reported together.
  EXPECT_EQ(Call("g_poll_two", static_cast<uint64_t>(fd), 1 | 4, 3, 1, 2000, revents), 1);
  EXPECT_EQ(revents[0], 1 | 4);
  EXPECT_EQ(revents[1], 0);
  close(hostPeer);
  // Closing the host end must still report the socket as readable.
  EXPECT_EQ(Call("g_poll_two", static_cast<uint64_t>(fd), 1, 3, 1, 2000, revents), 1);
  EXPECT_NE(revents[0] & 1, 0);

  // No socket among the entries: a bounded nap instead of the full wait.
  auto start = std::chrono::steady_clock::now();
  // Timeouts of two minutes and of -1 must both return within the nap.
  EXPECT_EQ(Call("g_poll_two", 3, 1, 4, 1, kLongGuestWaitMs, revents), 0);
  EXPECT_EQ(Call("g_poll_two", 3, 1, 4, 1, static_cast<uint64_t>(-1), revents), 0);
  EXPECT_EQ(Call("g_poll_null", static_cast<uint64_t>(-1)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kFarBelowTheGuestWait);
}

TEST_F(SocketTest, PollCountsBeyondTheDescriptorLimitAreRefused) {
  int fd = Socket();
  EXPECT_GE(Call("g_poll_count", static_cast<uint64_t>(fd), 1), 0);
  SetGuestErrno(0);
  // An entry count of 0xFFFFFFFF is refused with guest errno 22, while a count of 1 is accepted.
  EXPECT_EQ(Call("g_poll_count", static_cast<uint64_t>(fd), 0xFFFFFFFF), -1);
  EXPECT_EQ(GuestErrno(), 22);
}

TEST_F(SocketTest, SelectKeepsOnlyReadyGuestSockets) {
  HostListener listener;
  int peerA = -1;
  int peerB = -1;
  int a = Connected(listener, &peerA);
  int b = Connected(listener, &peerB);
  ASSERT_EQ(send(peerA, "x", 1, 0), 1);
  int fds[3] = {3, a, b};
  int ready[3] = {-1, -1, -1};
  // Only a has a byte waiting, so the count is 1 and b's bit is cleared.
  EXPECT_EQ(Call("g_select", fds, 3, 0, 2, 0, ready), 1);
  EXPECT_EQ(ready[0], 0);  // descriptors below 512 are cleared
  EXPECT_EQ(ready[1], 1);
  EXPECT_EQ(ready[2], 0);
  // With the third argument 1, both connected sockets count as ready while descriptor 3 is still
  // cleared.
  EXPECT_EQ(Call("g_select", fds, 3, 1, static_cast<uint64_t>(-1), 0, ready), 2);
  EXPECT_EQ(ready[0], 0);
  EXPECT_EQ(ready[1], 1);
  EXPECT_EQ(ready[2], 1);
  int idle[1] = {b};
  // An idle socket with a 100000 us timeout yields 0 and has its bit cleared.
  EXPECT_EQ(Call("g_select", idle, 1, 0, 0, 100000, ready), 0);
  EXPECT_EQ(ready[0], 0);

  // Only non-sockets: a short nap, and the guest set is left as it was.
  int files[1] = {3};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Call("g_select", files, 1, 0, kLongGuestWaitMs / 1000, 0, ready), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kFarBelowTheGuestWait);
  // Descriptor 3's bit is left set, so ready[0] reads 1 after the short nap.
  EXPECT_EQ(ready[0], 1);
  close(peerA);
  close(peerB);
}

TEST_F(SocketTest, FdSetHelpersStayInsideTheSet) {
  uint64_t words[16];
  EXPECT_EQ(Call("g_fd_set_words", 700, words), 1);
  // Descriptor 700 lands in word 700 / 64 = 10 at bit 700 - 640 = 60, and every other word of the
  // 16-word, 1024-bit set is zero.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(words[i], i == 10 ? uint64_t{1} << 60 : 0u) << i;
  EXPECT_EQ(Call("g_fd_set_words", static_cast<uint64_t>(-1), words), 0);
  EXPECT_EQ(Call("g_fd_set_words", 1024, words), 0);
  // -1 and 1024 lie outside the set: the helper answers 0 and the words end all zero, so nothing
  // was set.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(words[i], 0u) << i;
  uint64_t full[17];
  std::memset(full, 0xFF, sizeof full);
  EXPECT_EQ(Call("g_fd_isset", 5, full), 1);
  // full has a 17th all-ones word, so 1024 reading 0 shows the test never looks past 16 words; -1
  // and a null set also answer 0.
  EXPECT_EQ(Call("g_fd_isset", 1024, full), 0);
  EXPECT_EQ(Call("g_fd_isset", static_cast<uint64_t>(-1), full), 0);
  EXPECT_EQ(Call("g_fd_isset", 5, 0), 0);
}

// One offline call: its name, up to six arguments, the expected result and the guest errno
// expected afterwards.
struct OfflineCase {
  const char* name;
  std::vector<uint64_t> args;
  int32_t result;
  int32_t guestErrno;  // -1: not looked at
};

TEST_F(SocketTest, OfflineAnswers) {
  rt.SetOnline(false);
  int port = 0;
  char buffer[8] = {};
  int32_t value = 0;
  uint32_t length = 4;
  uint8_t address[128] = {};
  // 512 is passed whether or not it names an open socket, and each call must still give the
  // offline answer listed.
  const uint64_t fd = 512;
  const std::vector<OfflineCase> cases = {
      {"g_socket", {2, 1, 0}, -1, 101},
      {"g_connect_loopback", {fd, 80}, -1, 101},
      {"g_bind_loopback", {fd, 1}, -1, 101},
      {"g_accept", {fd, GuestWord(&port)}, -1, 101},
      {"g_send", {fd, GuestWord(buffer), 1}, -1, 101},
      {"g_sendto_loopback", {fd, GuestWord(buffer), 1, 80}, -1, 101},
      {"g_recv", {fd, GuestWord(buffer), 1, 0}, -1, 101},
      {"g_recvfrom", {fd, GuestWord(buffer), 1, GuestWord(&port)}, -1, 101},
      {"g_shutdown", {fd, 2}, -1, 101},
      {"g_getsockopt", {fd, 1, 4, GuestWord(&value), GuestWord(&length)}, -1, 101},
      {"g_set_timeout", {fd, 20, 1, 0, 16}, -1, 101},
      {"g_getsockname", {fd, GuestWord(address), 128}, -1, 101},
      {"g_getpeername", {fd, GuestWord(address), 128}, -1, 101},
      {"g_sendmmsg", {fd}, -1, 101},
      {"g_recvmmsg", {fd}, -1, 101},
      {"g_socketpair", {}, -1, 38},
      {"g_poll_null", {0}, 0, -1},
      {"g_cmsg_nxthdr", {}, 0, -1},
  };
  for (const OfflineCase& c : cases) {
    SetGuestErrno(0);
    uint64_t a[6] = {};
    // Missing arguments are padded with zeros, so every case calls with six words.
    std::copy(c.args.begin(), c.args.end(), a);
    EXPECT_EQ(Call(c.name, a[0], a[1], a[2], a[3], a[4], a[5]), c.result) << c.name;
    if (c.guestErrno >= 0) {
      EXPECT_EQ(GuestErrno(), c.guestErrno) << c.name;
    }
  }
  // poll and select write nothing offline.
  short revents[2] = {0x7F, 0x7F};
  EXPECT_EQ(Call("g_poll_two", fd, 1, fd + 1, 1, 10, revents), 0);
  // The poll record and the select set keep their contents: revents stays 0x7F and the bit for 512
  // stays set.
  EXPECT_EQ(revents[0], 0x7F);
  int fds[1] = {512};
  int ready[1] = {};
  EXPECT_EQ(Call("g_select", fds, 1, 0, 0, 10000, ready), 0);
  EXPECT_EQ(ready[0], 1);
}

TEST_F(SocketTest, DescriptorsThatAreNoSocketsAreEbadf) {
  char buffer[4];
  // 5 is below the guest range, 511 just below it, and 1000 is inside it but not open.
  for (uint64_t fd : {uint64_t{5}, uint64_t{511}, uint64_t{1000}}) {
    SetGuestErrno(0);
    EXPECT_EQ(Call("g_recv", fd, buffer, sizeof buffer, 0), -1) << fd;
    EXPECT_EQ(GuestErrno(), 9) << fd;
  }
}

TEST_F(SocketTest, CloseWhileInUseKeepsTheHostDescriptorUntilReleased) {
  HostListener listener;
  int hostPeer = -1;
  int fd = Connected(listener, &hostPeer);
  // Holding a reference keeps the entry alive past close: the number leaves the table at once and
  // a second close finds nothing.
  GuestSocketRef held = GuestSockets().Lookup(fd);
  int hostFd = held->HostFd();
  EXPECT_TRUE(CloseGuestSocket(fd));
  EXPECT_FALSE(IsGuestSocket(fd));
  EXPECT_FALSE(CloseGuestSocket(fd));
  EXPECT_NE(fcntl(hostFd, F_GETFD), -1);  // still ours while in use
  char byte;
  EXPECT_EQ(recv(hostFd, &byte, 1, 0), 0);  // shut down: no wait
  held.reset();
  // Dropping the last reference is what finally closes the host descriptor.
  EXPECT_EQ(fcntl(hostFd, F_GETFD), -1);
  close(hostPeer);
}

// Whether host thread `tid` of this process waits inside the recvfrom system call.
bool InRecvfrom(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  // The syscall file starts with the number of the call a blocked thread waits in; for a running
  // thread it does not start with a number, so the read fails and the answer is false.
  return static_cast<bool>(in >> number) && number == SYS_recvfrom;
}

TEST_F(SocketTest, CloseWakesAReceiveBlockedOnAnotherThread) {
  HostListener listener;
  int hostPeer = -1;
  int fd = Connected(listener, &hostPeer);
  char buffer[8];
  std::atomic<pid_t> receiver{0};
  auto pending = std::async(std::launch::async, [&] {
    // The receiver publishes its host thread id before calling, so the main thread can wait until
    // it is inside recvfrom and the close lands during the blocked receive.
    receiver = gettid();
    return static_cast<int64_t>(rig.Call("g_recv", static_cast<uint64_t>(fd), buffer, sizeof buffer, 0));
  });
  EXPECT_TRUE(WaitUntil([&] { return receiver != 0 && InRecvfrom(receiver); }));
  EXPECT_TRUE(CloseGuestSocket(fd));
  bool woke = pending.wait_for(kHangLimit) == std::future_status::ready;
  // If close did not wake the thread, shutting down the host peer ends the receive, since the
  // future from std::async would otherwise block in its destructor.
  if (!woke) shutdown(hostPeer, SHUT_RDWR);
  EXPECT_TRUE(woke);
  int64_t result = pending.get();
  // The woken receive may see end of stream or an error, so both 0 and -1 are accepted.
  EXPECT_TRUE(result == 0 || result == -1) << result;
  close(hostPeer);
}

}  // namespace
