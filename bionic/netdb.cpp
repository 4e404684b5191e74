// The guest's resolver and address-text calls over glibc's resolver, with
// results rebuilt in the Android records and flag and error values.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bionic/android_abi.h"
#include "bionic/families.h"
#include "bionic/socket_table.h"
#include "bionic/thread_locals.h"

namespace {

// The Android addrinfo: ai_canonname comes before ai_addr, unlike glibc's.
struct GuestAddrinfo {
  int32_t ai_flags;
  int32_t ai_family;
  int32_t ai_socktype;
  int32_t ai_protocol;
  // A 32-bit length plus explicit padding places ai_canonname at byte 24, which the static_asserts
  // below verify.
  uint32_t ai_addrlen;
  uint32_t padding;
  char* ai_canonname;
  void* ai_addr;
  GuestAddrinfo* ai_next;
};
static_assert(sizeof(GuestAddrinfo) == 48);
static_assert(offsetof(GuestAddrinfo, ai_canonname) == 24 && offsetof(GuestAddrinfo, ai_addr) == 32);

struct GuestHostent {
  char* h_name;
  char** h_aliases;
  int32_t h_addrtype;
  int32_t h_length;
  char** h_addr_list;
};
static_assert(sizeof(GuestHostent) == 32);

// gethostbyname's per-thread answer: the record and everything it points at.
struct GuestHostEntry {
  // Built in the thread's hostEntry buffer, so every pointer in the record points into the same
  // entry.
  GuestHostent hostent;
  // A single zeroed slot, so the alias list is empty and already terminated.
  char* aliases[1];
  // Slot 0 points at address and slot 1 stays null to end the list.
  char* addresses[2];
  alignas(8) uint8_t address[4];
  // One byte longer than the longest name that is copied, so the zeroed entry always leaves a
  // terminator.
  char name[256];
};
// The entry must fit in the per-thread buffer that GetHostByName builds it in.
static_assert(sizeof(GuestHostEntry) <= sizeof(GuestThreadLocals::hostEntry));

// One value on both sides: the guest's (Android) and glibc's.
struct ValuePair {
  int guest;
  int host;
};

// The first column holds the guest's bit values and the second the glibc flag each one stands for.
constexpr ValuePair kAddrinfoFlags[] = {
    {0x1, AI_PASSIVE},   {0x2, AI_CANONNAME}, {0x4, AI_NUMERICHOST}, {0x8, AI_NUMERICSERV},
    {0x100, AI_ALL},     {0x400, AI_ADDRCONFIG}, {0x800, AI_V4MAPPED},
};

constexpr ValuePair kNameinfoFlags[] = {
    {0x1, NI_NOFQDN}, {0x2, NI_NUMERICHOST}, {0x4, NI_NAMEREQD}, {0x8, NI_NUMERICSERV}, {0x10, NI_DGRAM},
};

// Android's positive EAI_* codes for glibc's negative ones.
constexpr ValuePair kErrorCodes[] = {
    {1, EAI_ADDRFAMILY}, {2, EAI_AGAIN},   {3, EAI_BADFLAGS}, {4, EAI_FAIL},     {5, EAI_FAMILY},
    {6, EAI_MEMORY},     {7, EAI_NODATA},  {8, EAI_NONAME},   {9, EAI_SERVICE},  {10, EAI_SOCKTYPE},
    {11, EAI_SYSTEM},    {14, EAI_OVERFLOW},
};

// The flags of `value` as the other side spells them; flags the table lacks are dropped.
template <size_t N>
int TranslateFlags(int value, const ValuePair (&table)[N], bool toHost) {
  // For guest 0x3 toward the host the result is AI_PASSIVE | AI_CANONNAME; guest bit 0x10 has no
  // row and is dropped.
  int translated = 0;
  for (const ValuePair& f : table) {
    if (value & (toHost ? f.guest : f.host)) translated |= toHost ? f.host : f.guest;
  }
  return translated;
}

int32_t GuestResolverError(int host) {
  for (const ValuePair& e : kErrorCodes) {
    if (e.host == host) return e.guest;
  }
  // Any glibc code not in the table becomes the guest's EAI_FAIL.
  return kGuestEaiFail;
}

// Also registered as the guest's freeaddrinfo, so it releases only lists built by GuestNode, where
// each node and its address and name are separate heap blocks.
void FreeGuestList(GuestAddrinfo* node) {
  while (node != nullptr) {
    GuestAddrinfo* next = node->ai_next;
    std::free(node->ai_addr);
    std::free(node->ai_canonname);
    std::free(node);
    node = next;
  }
}

// One guest node for a glibc node; null when the heap is exhausted.
GuestAddrinfo* GuestNode(const addrinfo& host) {
  // calloc leaves ai_next, ai_addr and ai_canonname null, so FreeGuestList can release a
  // half-built node alone.
  auto* node = static_cast<GuestAddrinfo*>(std::calloc(1, sizeof(GuestAddrinfo)));
  if (node == nullptr) return nullptr;
  node->ai_flags = TranslateFlags(host.ai_flags, kAddrinfoFlags, false);
  node->ai_family = host.ai_family;
  node->ai_socktype = host.ai_socktype;
  node->ai_protocol = host.ai_protocol;
  node->ai_addrlen = host.ai_addrlen;
  if (host.ai_addr != nullptr && host.ai_addrlen != 0) {
    node->ai_addr = std::malloc(host.ai_addrlen);
    if (node->ai_addr == nullptr) {
      FreeGuestList(node);
      return nullptr;
    }
    std::memcpy(node->ai_addr, host.ai_addr, host.ai_addrlen);
  }
  if (host.ai_canonname != nullptr) {
    node->ai_canonname = strdup(host.ai_canonname);
    if (node->ai_canonname == nullptr) {
      FreeGuestList(node);
      return nullptr;
    }
  }
  return node;
}

int32_t GetAddrInfo(const BionicRuntime& rt, const char* node, const char* service, const GuestAddrinfo* hints,
                    GuestAddrinfo** result) {
  // While offline, the call fails before *result is touched.
  if (!rt.IsOnline()) return kGuestEaiNoName;
  if (result == nullptr) return kGuestEaiFail;
  *result = nullptr;
  // Only flags, family, socket type and protocol carry over; null guest hints stay null for glibc.
  addrinfo hostHints{};
  if (hints != nullptr) {
    hostHints.ai_flags = TranslateFlags(hints->ai_flags, kAddrinfoFlags, true);
    hostHints.ai_family = hints->ai_family;
    hostHints.ai_socktype = hints->ai_socktype;
    hostHints.ai_protocol = hints->ai_protocol;
  }
  addrinfo* list = nullptr;
  int status = getaddrinfo(node, service, hints ? &hostHints : nullptr, &list);
  if (status != 0) return GuestResolverError(status);
  if (list == nullptr) return kGuestEaiNoName;
  GuestAddrinfo* first = nullptr;
  // link always points at the slot for the next node, which keeps glibc's order without walking
  // the list.
  GuestAddrinfo** link = &first;
  for (const addrinfo* host = list; host != nullptr; host = host->ai_next) {
    GuestAddrinfo* made = GuestNode(*host);
    if (made == nullptr) {
      // On a failed node, the partial guest list and the whole glibc list are both released.
      FreeGuestList(first);
      freeaddrinfo(list);
      return kGuestEaiMemory;
    }
    *link = made;
    link = &made->ai_next;
  }
  // The glibc list is released once copied; the guest owns only its own copies.
  freeaddrinfo(list);
  *result = first;
  return 0;
}

int32_t GetNameInfo(const BionicRuntime& rt, const void* address, uint32_t length, char* hostBuffer,
                    uint32_t hostSize, char* serviceBuffer, uint32_t serviceSize, int32_t flags) {
  if (!rt.IsOnline()) return kGuestEaiNoName;
  HostSockaddr host;
  // An address that cannot be turned into a host sockaddr is answered with EAI_NONAME.
  if (!GuestSockaddrToHost(address, length, host)) return kGuestEaiNoName;
  // The guest's buffers and sizes go straight to glibc; only the flags are translated.
  int status = getnameinfo(reinterpret_cast<const sockaddr*>(&host.storage), host.length, hostBuffer, hostSize,
                           serviceBuffer, serviceSize, TranslateFlags(flags, kNameinfoFlags, true));
  return status == 0 ? 0 : GuestResolverError(status);
}

GuestHostent* GetHostByName(const BionicRuntime& rt, const char* name) {
  // Failures return null without setting any error value.
  if (!rt.IsOnline() || name == nullptr) return nullptr;
  addrinfo hints{};
  // Asking for IPv4 only makes the first result a sockaddr_in with a 4-byte address.
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0) return nullptr;
  if (list == nullptr) return nullptr;
  // Value-initialised in place, so each call on a thread overwrites that thread's previous answer.
  auto* entry = new (ThreadLocals().hostEntry) GuestHostEntry{};
  std::strncpy(entry->name, name, sizeof entry->name - 1);
  // Only the first address of the result is kept.
  std::memcpy(entry->address, &reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr, 4);
  freeaddrinfo(list);
  entry->addresses[0] = reinterpret_cast<char*>(entry->address);
  entry->hostent = {entry->name, entry->aliases, AF_INET, 4, entry->addresses};
  return &entry->hostent;
}

int32_t GetHostName(char* buffer, uint64_t size) {
  if (buffer != nullptr && size != 0) {
    // A fixed name, truncated to size - 1 bytes and always terminated; size 1 yields an empty
    // string. The call reports success even with a null buffer.
    std::strncpy(buffer, "qxv-pc", size - 1);
    buffer[size - 1] = '\0';
  }
  return 0;
}

uint32_t InetAddr(const char* text) {
  in_addr address;
  if (text == nullptr || inet_pton(AF_INET, text, &address) != 1) return 0xFFFFFFFF;
  return address.s_addr;
}

}  // namespace

void AddResolverFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("getaddrinfo", GetAddrInfo);
  t.Add("freeaddrinfo", FreeGuestList);
  // Every code gets the same text.
  t.Add("gai_strerror", [](int32_t) { return "name resolution failed"; });
  t.Add("gethostbyname", GetHostByName);
  t.Add("getnameinfo", GetNameInfo);
  t.Add("gethostname", GetHostName);
  // No interface name resolves; 0 is the no-such-interface answer.
  t.Add("if_nametoindex", [](const char*) { return uint32_t{0}; });
  t.Add("inet_addr", InetAddr);
  t.Add("inet_pton", [](int32_t family, const char* text, void* destination) {
    // A null argument gets 0, the same answer as unparsable text.
    if (text == nullptr || destination == nullptr) return 0;
    return inet_pton(family, text, destination);
  });
  t.Add("inet_ntop", [](int32_t family, const void* source, char* buffer, uint32_t size) -> const char* {
    if (source == nullptr || buffer == nullptr) return nullptr;
    return inet_ntop(family, source, buffer, size);
  });
  // Every service lookup reports not found.
  t.Add("getservbyname", []() -> void* { return nullptr; });
}
