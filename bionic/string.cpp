// The guest's byte-string functions that are not native routines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "bionic/families.h"
#include "bionic/fortify.h"

namespace {

char* Strchr(const char* s, int32_t c) { return const_cast<char*>(std::strchr(s, c)); }
// The size argument is ignored, so this search behaves exactly like the unchecked one.
char* StrchrChk(const char* s, int32_t c, uint64_t) { return Strchr(s, c); }
char* Strrchr(const char* s, int32_t c) { return const_cast<char*>(std::strrchr(s, c)); }
char* StrrchrChk(const char* s, int32_t c, uint64_t) { return Strrchr(s, c); }

char* Strcpy(char* dst, const char* src) { return std::strcpy(dst, src); }
char* StrcpyChk(char* dst, const char* src, uint64_t dstSize) {
  // The +1 counts the terminator. For example, src "abc" needs 4 bytes, so a dstSize of 3 stops
  // the process before anything is copied.
  CheckFortifiedWrite("strcpy", std::strlen(src) + 1, dstSize);
  return std::strcpy(dst, src);
}

// The count is the low 32 bits of the guest's size argument.
char* Strncpy(char* dst, const char* src, uint32_t count) { return std::strncpy(dst, src, count); }
char* StrncpyChk(char* dst, const char* src, uint32_t count, uint64_t dstSize) {
  // The whole count is checked, not the source length, because strncpy zero-pads up to count even
  // when the source is shorter.
  CheckFortifiedWrite("strncpy", count, dstSize);
  return std::strncpy(dst, src, count);
}
char* StrncpyChk2(char* dst, const char* src, uint32_t count, uint64_t dstSize, uint64_t) {
  // The fifth argument is not used; only the destination size is checked.
  return StrncpyChk(dst, src, count, dstSize);
}

char* Strcat(char* dst, const char* src) { return std::strcat(dst, src); }
char* StrcatChk(char* dst, const char* src, uint64_t dstSize) {
  // The destination must hold its existing text, the appended text and one terminator. For
  // example, "ab" followed by "cd" needs 5 bytes.
  CheckFortifiedWrite("strcat", std::strlen(dst) + std::strlen(src) + 1, dstSize);
  return std::strcat(dst, src);
}

uint64_t Strnlen(const char* s, uint64_t limit) { return ::strnlen(s, limit); }
int32_t Strcasecmp(const char* a, const char* b) { return ::strcasecmp(a, b); }
int32_t Strncasecmp(const char* a, const char* b, uint64_t count) {
  // A null string compares as the empty string instead of being dereferenced.
  return ::strncasecmp(a ? a : "", b ? b : "", count);
}

char* Strstr(const char* haystack, const char* needle) { return const_cast<char*>(std::strstr(haystack, needle)); }
char* Strpbrk(const char* s, const char* accept) { return const_cast<char*>(std::strpbrk(s, accept)); }
uint64_t Strspn(const char* s, const char* accept) { return std::strspn(s, accept); }
uint64_t Strcspn(const char* s, const char* reject) { return std::strcspn(s, reject); }

// Continuing with no saved position finds no token; the host tokenizer would read through null.
char* StrtokR(char* s, const char* delimiters, char** save) {
  if (s == nullptr && *save == nullptr) return nullptr;
  return ::strtok_r(s, delimiters, save);
}
char* Strtok(char* s, const char* delimiters) {
  // The host's strtok position is shared by all threads; the guest's is not.
  thread_local char* position = nullptr;
  // The thread_local position starts null, so a thread's first call with a null s returns null.
  return StrtokR(s, delimiters, &position);
}

char* Strdup(const char* s) {
  // The length includes the terminator, so the copy is terminated. The result is null when malloc
  // fails.
  size_t length = std::strlen(s) + 1;
  char* copy = static_cast<char*>(std::malloc(length));
  if (copy) std::memcpy(copy, s, length);
  return copy;
}

char* Strerror(int32_t errnum) { return std::strerror(errnum); }

// At most length-1 characters are copied and the buffer is always terminated. With length 4, "No
// such file" becomes "No ". The result is 0 even when the text was cut.
int32_t StrerrorR(int32_t errnum, char* buffer, uint64_t length) {
  const char* text = std::strerror(errnum);
  if (!text) text = "err";
  if (buffer && length != 0) {
    std::strncpy(buffer, text, length - 1);
    buffer[length - 1] = '\0';
  }
  return 0;
}

// The locale argument is ignored and the strings are compared byte by byte.
int32_t StrcollL(const char* a, const char* b, uint64_t) { return std::strcmp(a, b); }

// The C locale's collation is byte order, so the transformation is a copy.
uint64_t StrxfrmL(char* dst, const char* src, uint64_t size, uint64_t) {
  uint64_t length = std::strlen(src);
  if (dst && size != 0) {
    std::strncpy(dst, src, size - 1);
    // The terminator goes at the smaller of size-1 and the source length. With "abc", size 10 ends
    // at dst[3] and size 2 at dst[1]. Returning the full length lets the caller detect truncation
    // when the result is at least size.
    dst[size - 1 < length ? size - 1 : length] = '\0';
  }
  return length;
}

void* Memchr(const void* s, int32_t c, uint64_t count) { return const_cast<void*>(std::memchr(s, c, count)); }
void* Memrchr(const void* s, int32_t c, uint64_t count) { return const_cast<void*>(::memrchr(s, c, count)); }

}  // namespace

void AddStringFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("memchr", Memchr);
  t.Add("memrchr", Memrchr);
  t.Add("strnlen", Strnlen);
  t.Add("strcasecmp", Strcasecmp);
  t.Add("strcpy", Strcpy);
  t.Add("__strcpy_chk", StrcpyChk);
  t.Add("strncpy", Strncpy);
  t.Add("__strncpy_chk", StrncpyChk);
  t.Add("__strncpy_chk2", StrncpyChk2);
  t.Add("strcat", Strcat);
  t.Add("__strcat_chk", StrcatChk);
  t.Add("strchr", Strchr);
  t.Add("__strchr_chk", StrchrChk);
  t.Add("strrchr", Strrchr);
  t.Add("__strrchr_chk", StrrchrChk);
  t.Add("strstr", Strstr);
  t.Add("strpbrk", Strpbrk);
  t.Add("strspn", Strspn);
  t.Add("strcspn", Strcspn);
  t.Add("strdup", Strdup);
  t.Add("strtok", Strtok);
  t.Add("strtok_r", StrtokR);
  t.Add("strerror", Strerror);
  t.Add("strerror_r", StrerrorR);
  t.Add("strcoll_l", StrcollL);
  t.Add("strxfrm_l", StrxfrmL);
  t.Add("strncasecmp", Strncasecmp);
}
