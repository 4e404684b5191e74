/* Guest side of the resolver tests: Android's addrinfo and hostent records
   read by guest code. */
#include "guest_abi.h"

struct addrinfo {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  uint32_t ai_addrlen;
  char* ai_canonname;
  uint8_t* ai_addr;
  struct addrinfo* ai_next;
};
_Static_assert(sizeof(struct addrinfo) == 48, "addrinfo");

struct hostent {
  char* h_name;
  char** h_aliases;
  int h_addrtype;
  int h_length;
  char** h_addr_list;
};
_Static_assert(sizeof(struct hostent) == 32, "hostent");

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result);
void freeaddrinfo(struct addrinfo* list);
const char* gai_strerror(int code);
int getnameinfo(const void* address, uint32_t length, char* host, uint32_t hostSize, char* service,
                uint32_t serviceSize, int flags);
struct hostent* gethostbyname(const char* name);
void* getservbyname(const char* name, const char* protocol);
int gethostname(char* buffer, size_t size);
unsigned if_nametoindex(const char* name);
uint32_t inet_addr(const char* text);
int inet_pton(int family, const char* text, void* destination);
const char* inet_ntop(int family, const void* source, char* buffer, uint32_t size);

/* What the guest read from the first node of a list. */
struct NodeView {
  int flags;
  int family;
  int socktype;
  int protocol;
  uint32_t addrlen;
  int addrFamily; /* the 16-bit family at the start of ai_addr */
  int port;
  int hasCanonName;
  int count; /* nodes in the list */
};

/* getaddrinfo with hints of (flags, family, socktype); the first node's view in
   *view, the list itself in *list (freed by the caller through g_freeaddrinfo). */
GUEST_EXPORT int g_getaddrinfo(const char* node, const char* service, int flags, int family, int socktype,
                               struct NodeView* view, struct addrinfo** list) {
  struct addrinfo hints;
  volatile uint8_t* bytes = (volatile uint8_t*)&hints;
  for (unsigned i = 0; i < sizeof hints; ++i) bytes[i] = 0;
  hints.ai_flags = flags;
  hints.ai_family = family;
  hints.ai_socktype = socktype;
  int r = getaddrinfo(node, service, &hints, list);
  if (r != 0) return r;
  struct addrinfo* first = *list;
  view->flags = first->ai_flags;
  view->family = first->ai_family;
  view->socktype = first->ai_socktype;
  view->protocol = first->ai_protocol;
  view->addrlen = first->ai_addrlen;
  view->addrFamily = first->ai_addr[0] | first->ai_addr[1] << 8;
  view->port = first->ai_addr[2] << 8 | first->ai_addr[3];
  view->hasCanonName = first->ai_canonname != 0;
  view->count = 0;
  for (struct addrinfo* n = first; n; n = n->ai_next) view->count++;
  return 0;
}

GUEST_EXPORT int g_getaddrinfo_null_result(void) { return getaddrinfo("127.0.0.1", 0, 0, 0); }

GUEST_EXPORT void g_freeaddrinfo(struct addrinfo* list) { freeaddrinfo(list); }

GUEST_EXPORT const char* g_gai_strerror(int code) { return gai_strerror(code); }

/* getnameinfo of 127.0.0.1:port (IPv4) into the two buffers. */
GUEST_EXPORT int g_getnameinfo(int port, uint32_t length, char* host, uint32_t hostSize, char* service,
                               uint32_t serviceSize, int flags) {
  uint8_t address[16] = {2, 0, (uint8_t)(port >> 8), (uint8_t)port, 127, 0, 0, 1};
  return getnameinfo(address, length, host, hostSize, service, serviceSize, flags);
}

/* gethostbyname; the record's fields copied out, the address in *address. */
GUEST_EXPORT uint64_t g_gethostbyname(const char* name, int* type, int* length, uint32_t* address, int* lists) {
  struct hostent* h = gethostbyname(name);
  if (h == 0) return 0;
  *type = h->h_addrtype;
  *length = h->h_length;
  const uint8_t* a = (const uint8_t*)h->h_addr_list[0];
  *address = (uint32_t)a[0] << 24 | (uint32_t)a[1] << 16 | (uint32_t)a[2] << 8 | a[3];
  *lists = (h->h_aliases[0] == 0) + 2 * (h->h_addr_list[1] == 0);
  return (uint64_t)h->h_name;
}

GUEST_EXPORT int g_gethostname(char* buffer, size_t size) { return gethostname(buffer, size); }
GUEST_EXPORT uint64_t g_getservbyname(void) { return (uint64_t)getservbyname("http", "tcp"); }
GUEST_EXPORT unsigned g_if_nametoindex(void) { return if_nametoindex("lo"); }
GUEST_EXPORT uint32_t g_inet_addr(const char* text) { return inet_addr(text); }
GUEST_EXPORT int g_inet_pton(int family, const char* text, void* destination) {
  return inet_pton(family, text, destination);
}
GUEST_EXPORT uint64_t g_inet_ntop(int family, const void* source, char* buffer, uint32_t size) {
  return (uint64_t)inet_ntop(family, source, buffer, size);
}
