/*
 * Runs the guest resolver calls from the resolver_calls fixture through the bionic runtime and
 * checks their results in the guest's Android encoding. The fixture constructor builds the
 * runtime, marks it online, registers its functions, then loads and links the guest. After that,
 * every lookup goes through rig.Call by guest symbol name. getaddrinfo results are checked twice:
 * through the NodeView summary the guest helper fills, and by reading the raw node bytes with At.
 * The online flag is runtime state the lookups depend on, while the text conversions ignore it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bionic/bionic_runtime.h"
#include "guest_rig.h"

namespace {

// The guest's (Android) values.
constexpr uint64_t kAiCanonName = 0x2;
constexpr uint64_t kAiNumericHost = 0x4;
constexpr uint64_t kAiNumericServ = 0x8;
constexpr uint64_t kNiNumericHost = 0x2;
constexpr uint64_t kNiNumericServ = 0x8;
// Guest EAI_* codes, compared against call results narrowed to int32_t.
constexpr int32_t kEaiFail = 4;
constexpr int32_t kEaiNoName = 8;
constexpr int32_t kEaiOverflow = 14;

// Summary of the first node that g_getaddrinfo writes out for the tests. count is the number of
// nodes in the list, and hasCanonName is nonzero when the node carries a name.
struct NodeView {
  int32_t flags, family, socktype, protocol;
  uint32_t addrlen;
  int32_t addrFamily, port, hasCanonName, count;
};


// Copies a T out of memory at address + offset with memcpy, so fields at any offset inside a guest
// structure are read without alignment requirements.
template <typename T>
T At(uint64_t address, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const void*>(address + offset), sizeof value);
  return value;
}

class ResolverTest : public ::testing::Test {
 protected:
  // Functions must be registered before the fixture is loaded so that Link can resolve the guest's
  // imports. Any name left in unresolved fails the test, and the message shows the first one.
  ResolverTest() : rt(&rig.cpu, &rig.loader, nullptr) {
    rt.SetOnline(true);
    rt.RegisterAll();
    rig.Load(GuestFixture("resolver_calls"));
    std::vector<std::string> unresolved;
    rig.Link(&unresolved);
    EXPECT_TRUE(unresolved.empty()) << unresolved.front();
  }

  // Calls the guest's g_getaddrinfo helper with the node, the service and the hint fields. The
  // helper writes both a NodeView summary and the raw list pointer, and the 64-bit return is
  // narrowed to the guest's int result.
  int32_t GetAddrInfo(const char* node, const char* service, uint64_t flags, uint64_t family, uint64_t socktype,
                      NodeView* view, uint64_t* list) {
    return static_cast<int32_t>(
        rig.Call("g_getaddrinfo", node, service, flags, family, socktype, view, list));
  }

  GuestRig rig;
  BionicRuntime rt;
};

TEST_F(ResolverTest, NumericLookupsBuildAndroidAddrinfoNodes) {
  struct Case {
    const char* node;
    const char* service;
    uint64_t flags;
    uint64_t family;
    int32_t addrlen;
    bool canonName;
  };
  // Families 2 and 10 are IPv4 and IPv6, whose sockaddr sizes are 16 and 28. Every case passes
  // socktype 1 and expects protocol 6 back; only the third asks for a canonical name.
  for (Case c : {Case{"127.0.0.1", "8080", kAiNumericHost | kAiNumericServ, 2, 16, false},
                 Case{"::1", "8080", kAiNumericHost, 10, 28, false},
                 Case{"127.0.0.1", "8080", kAiNumericHost | kAiCanonName, 2, 16, true}}) {
    NodeView view{};
    uint64_t list = 0;
    ASSERT_EQ(GetAddrInfo(c.node, c.service, c.flags, c.family, 1, &view, &list), 0) << c.node;
    EXPECT_EQ(view.count, 1) << c.node;
    EXPECT_EQ(static_cast<uint64_t>(view.flags), c.flags) << c.node;
    EXPECT_EQ(static_cast<uint64_t>(view.family), c.family) << c.node;
    EXPECT_EQ(view.socktype, 1);
    EXPECT_EQ(view.protocol, 6);
    EXPECT_EQ(static_cast<int32_t>(view.addrlen), c.addrlen);
    EXPECT_EQ(static_cast<uint64_t>(view.addrFamily), c.family);
    EXPECT_EQ(view.port, 8080);
    EXPECT_EQ(view.hasCanonName != 0, c.canonName) << c.node;
    // The 48-byte node as the guest lays it out: name at 24, address at 32, next at 40.
    EXPECT_EQ(At<int32_t>(list, 4), static_cast<int32_t>(c.family));
    // Offset 16 holds the address length, and the four bytes at 20 before the name pointer must be
    // zero.
    EXPECT_EQ(At<uint32_t>(list, 16), static_cast<uint32_t>(c.addrlen));
    EXPECT_EQ(At<uint32_t>(list, 20), 0u);
    EXPECT_EQ(At<uint64_t>(list, 24) != 0, c.canonName);
    if (c.canonName) {
      EXPECT_STREQ(reinterpret_cast<const char*>(At<uint64_t>(list, 24)), "127.0.0.1");
    }
    // A sockaddr starts with its 16-bit family, so 2 or 10 must be read there.
    EXPECT_EQ(At<uint16_t>(At<uint64_t>(list, 32), 0), c.family);
    EXPECT_EQ(At<uint64_t>(list, 40), 0u);
    // Each list is released through the guest's freeaddrinfo, not by the host.
    rig.Call("g_freeaddrinfo", list);
  }
}

TEST_F(ResolverTest, FailuresAnswerAndroidErrorCodes) {
  NodeView view{};
  // list starts non-zero so the check below can see that a refused lookup stores 0 into it.
  uint64_t list = 0x1234;
  // With the guest's AI_NUMERICSERV a service name is refused.
  EXPECT_EQ(GetAddrInfo("127.0.0.1", "http", kAiNumericHost | kAiNumericServ, 2, 1, &view, &list), kEaiNoName);
  EXPECT_EQ(list, 0u);
  // With AI_NUMERICHOST, text that is not an address is refused with EAI_NONAME.
  EXPECT_EQ(GetAddrInfo("not-an-address", "80", kAiNumericHost, 0, 1, &view, &list), kEaiNoName);
  EXPECT_EQ(static_cast<int32_t>(rig.Call("g_getaddrinfo_null_result")), kEaiFail);
  // Freeing a null list must simply return.
  rig.Call("g_freeaddrinfo", 0);
  // Success, a real error code and a negative code all map to the same text.
  for (uint64_t code : {uint64_t{0}, uint64_t{8}, static_cast<uint64_t>(-2)}) {
    EXPECT_STREQ(reinterpret_cast<const char*>(rig.Call("g_gai_strerror", code)), "name resolution failed");
  }
}

TEST_F(ResolverTest, GetnameinfoTranslatesFlagsAndErrors) {
  char host[64] = {};
  char service[16] = {};
  // With both numeric flags, the host and the service come back as digits.
  EXPECT_EQ(static_cast<int32_t>(rig.Call("g_getnameinfo", 8080, 16, host, sizeof host, service, sizeof service, kNiNumericHost | kNiNumericServ)),
            0);
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_STREQ(service, "8080");
  EXPECT_EQ(static_cast<int32_t>(rig.Call("g_getnameinfo", 8080, 16, host, 4, service, sizeof service, kNiNumericHost | kNiNumericServ)),
            kEaiOverflow);
  // Passing 1 in place of 16 as the second argument turns success into EAI_NONAME.
  EXPECT_EQ(static_cast<int32_t>(rig.Call("g_getnameinfo", 8080, 1, host, sizeof host, service, sizeof service, kNiNumericHost)),
            kEaiNoName);
}

TEST_F(ResolverTest, GethostbynameFillsTheThreadsHostent) {
  int32_t type = 0;
  int32_t length = 0;
  uint32_t address = 0;
  int32_t lists = 0;
  // The guest helper returns the name pointer and writes the type, length, first address and lists
  // value through the four out pointers.
  uint64_t name = rig.Call("g_gethostbyname", "localhost", &type, &length, &address, &lists);
  ASSERT_NE(name, 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(name), "localhost");
  EXPECT_EQ(type, 2);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(address, 0x7F000001u);
  EXPECT_EQ(lists, 3);  // empty alias list, one address then null
  // A null name yields a null result.
  EXPECT_EQ(rig.Call("g_gethostbyname", 0, &type, &length, &address, &lists), 0u);
}

TEST_F(ResolverTest, GethostnameCutsAndPads) {
  struct Case {
    uint64_t size;
    std::string expected;  // the first `size` bytes afterwards
  };
  // Every case prefills the buffer with 'x'. Size 4 cuts the name to three characters and a
  // terminator, size 64 pads the rest with zeros, and size 0 writes nothing.
  for (const Case& c : {Case{4, std::string("qxv\0", 4)}, Case{64, "qxv-pc" + std::string(58, '\0')}, Case{0, ""}}) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(static_cast<int32_t>(rig.Call("g_gethostname", buffer, c.size)), 0);
    EXPECT_EQ(std::string(buffer, c.size), c.expected) << c.size;
    // The byte just past size must still be 'x', proving nothing is written beyond the given
    // length.
    if (c.size < sizeof buffer) {
      EXPECT_EQ(buffer[c.size], 'x') << c.size;
    }
  }
}

TEST_F(ResolverTest, AddressTextConversions) {
  uint32_t bytes = static_cast<uint32_t>(rig.Call("g_inet_addr", "1.2.3.4"));
  // inet_addr returns the address in network order, so the bytes in memory read 1, 2, 3, 4.
  EXPECT_EQ(std::memcmp(&bytes, "\x01\x02\x03\x04", 4), 0);
  // The three-part address and the null pointer below are both expected to give all ones.
  EXPECT_EQ(static_cast<uint32_t>(rig.Call("g_inet_addr", "1.2.3")), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<uint32_t>(rig.Call("g_inet_addr", 0)), 0xFFFFFFFFu);
  uint8_t v6[16];
  // The 0xAA fill lets the loop see that all sixteen bytes were written.
  std::memset(v6, 0xAA, sizeof v6);
  EXPECT_EQ(static_cast<int32_t>(rig.Call("g_inet_pton", 10, "::1", v6)), 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(v6[i], i == 15 ? 1 : 0) << i;
  EXPECT_EQ(static_cast<int32_t>(rig.Call("g_inet_pton", 2, "nonsense", v6)), 0);
  EXPECT_EQ(static_cast<int32_t>(rig.Call("g_inet_pton", 2, 0, v6)), 0);
  char text[64] = {};
  // On success inet_ntop returns the destination pointer as a guest word.
  EXPECT_EQ(rig.Call("g_inet_ntop", 10, v6, text, sizeof text), GuestWord(text));
  EXPECT_STREQ(text, "::1");
  EXPECT_EQ(rig.Call("g_inet_ntop", 2, "\x0a\x00\x00\x01", text, 4), 0u);  // too small
  // Called with no arguments here, getservbyname and if_nametoindex both answer zero.
  EXPECT_EQ(rig.Call("g_getservbyname"), 0u);
  EXPECT_EQ(static_cast<uint32_t>(rig.Call("g_if_nametoindex")), 0u);
}

TEST_F(ResolverTest, OfflineLookupsFailAndLeaveTheListAlone) {
  // Switching the runtime offline after setup makes the network lookups below fail.
  rt.SetOnline(false);
  NodeView view{};
  uint64_t list = 0x1234;
  EXPECT_EQ(GetAddrInfo("127.0.0.1", "80", kAiNumericHost, 2, 1, &view, &list), kEaiNoName);
  // Unlike the refused numeric service earlier, the offline failure leaves list unchanged.
  EXPECT_EQ(list, 0x1234u);
  int32_t type = 0;
  // type serves as all four out pointers because only the null result is checked.
  EXPECT_EQ(rig.Call("g_gethostbyname", "localhost", &type, &type, &type, &type), 0u);
  char host[64] = {};
  EXPECT_EQ(static_cast<int32_t>(rig.Call("g_getnameinfo", 80, 16, host, sizeof host, 0, 0, kNiNumericHost)),
            kEaiNoName);
  // The text conversions do not look at the flag.
  uint32_t bytes = static_cast<uint32_t>(rig.Call("g_inet_addr", "1.2.3.4"));
  EXPECT_EQ(std::memcmp(&bytes, "\x01\x02\x03\x04", 4), 0);
}

}  // namespace
