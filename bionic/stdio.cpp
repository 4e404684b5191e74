/*
 * Presents host FILE streams to the guest. A guest FILE pointer is either one of three static
 * blocks standing for stdin, stdout and stderr, or a host FILE pointer passed through unchanged,
 * and GuestFileToHost tells them apart by address. Fopen resolves the path through the virtual
 * file system, by read or write side according to the mode. It refuses any stream whose descriptor
 * lands in the socket range, so descriptor calls never take a file for a socket. The remaining
 * calls forward to host stdio, returning EINVAL and a neutral result for a null stream.
 */
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "bionic/families.h"
#include "bionic/guest_errno.h"
#include "bionic/guest_file.h"
#include "bionic/socket_table.h"
#include "bionic/virtual_fs.h"

namespace {

// "__sF" and the guest's stdout/stderr pointer variables; their addresses are
// guest-visible, so they live as long as the process.
struct StdStreamData {
  // The three blocks are contiguous so "__sF" can export them as one array, and IsStdStream can
  // test membership with a single range.
  alignas(16) uint8_t blocks[3][kGuestFileSize] = {};
  // The guest reads stdout and stderr as pointer variables, so these hold the block addresses
  // rather than being the blocks.
  const void* stdoutVar = blocks[1];
  const void* stderrVar = blocks[2];
};

StdStreamData& StdStreams() {
  // Allocated and never freed, so the exported addresses stay valid even during static
  // destruction.
  static auto* data = new StdStreamData;
  return *data;
}

// The host stream, or null with the guest errno EINVAL.
FILE* Stream(const void* guestFile) {
  FILE* f = GuestFileToHost(guestFile);
  if (!f) SetGuestErrno(EINVAL);
  return f;
}

// Any address inside the three blocks counts, not just a block's start.
bool IsStdStream(const void* guestFile) {
  const auto* p = static_cast<const uint8_t*>(guestFile);
  const auto* blocks = &StdStreams().blocks[0][0];
  return p >= blocks && p < blocks + sizeof StdStreams().blocks;
}

// A host stream whose descriptor would land in the socket range is closed.
FILE* KeepBelowSocketRange(FILE* f) {
  // A descriptor at or above the socket range would be taken for a socket by the descriptor calls,
  // so such a stream is closed and reported as EMFILE.
  if (f && fileno(f) >= kFirstGuestSocket) {
    std::fclose(f);
    SetGuestErrno(EMFILE);
    return nullptr;
  }
  if (!f) SetGuestErrnoFromCrt();
  return f;
}

FILE* Fopen(BionicRuntime& rt, const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  const VirtualFs& vfs = *rt.Fs();
  std::filesystem::path host;
  // Any of w, a or + uses write-side resolution. Only a and + copy the existing file first, since
  // plain w truncates anyway; for example, "r+" resolves for writing and copies.
  if (std::strpbrk(mode, "wa+")) {
    host = vfs.ResolveWrite(path);
    if (host.empty()) {
      SetGuestErrno(EACCES);
      return nullptr;
    }
    if (std::strpbrk(mode, "a+")) vfs.CopyOnWrite(path, host);
  } else {
    host = vfs.ResolveRead(path);
    if (host.empty()) {
      SetGuestErrno(ENOENT);
      return nullptr;
    }
  }
  return KeepBelowSocketRange(std::fopen(host.c_str(), FilterStreamMode(mode).c_str()));
}

FILE* Fdopen(int fd, const char* mode) {
  if (fd >= kFirstGuestSocket) {
    SetGuestErrno(EBADF);
    return nullptr;
  }
  FILE* f = ::fdopen(fd, FilterStreamMode(mode).c_str());
  if (!f) SetGuestErrnoFromCrt();
  return f;
}

int Fclose(const void* guestFile) {
  // A null pointer and the three standard streams are never closed; both give 0.
  if (!guestFile || IsStdStream(guestFile)) return 0;
  return std::fclose(GuestFileToHost(guestFile));
}

uint64_t Fread(void* buffer, uint64_t size, uint64_t count, const void* guestFile) {
  FILE* f = Stream(guestFile);
  return f ? std::fread(buffer, size, count, f) : 0;
}

uint64_t Fwrite(const void* buffer, uint64_t size, uint64_t count, const void* guestFile) {
  FILE* f = Stream(guestFile);
  return f ? std::fwrite(buffer, size, count, f) : 0;
}

int Fseek(const void* guestFile, int64_t offset, int origin) {
  FILE* f = Stream(guestFile);
  return f ? fseeko(f, offset, origin) : -1;
}

int64_t Ftell(const void* guestFile) {
  FILE* f = Stream(guestFile);
  return f ? ftello(f) : -1;
}

void Rewind(const void* guestFile) {
  if (FILE* f = Stream(guestFile)) std::rewind(f);
}

// A null pointer reaches fflush as null, which flushes every host output stream.
int Fflush(const void* guestFile) { return std::fflush(GuestFileToHost(guestFile)); }

char* Fgets(char* buffer, int size, const void* guestFile) {
  FILE* f = Stream(guestFile);
  return f ? std::fgets(buffer, size, f) : nullptr;
}

int Fputs(const char* text, const void* guestFile) {
  FILE* f = Stream(guestFile);
  return f ? std::fputs(text, f) : EOF;
}

int Fputc(int c, const void* guestFile) {
  FILE* f = Stream(guestFile);
  return f ? std::fputc(c, f) : EOF;
}

int Getc(const void* guestFile) {
  FILE* f = Stream(guestFile);
  return f ? std::fgetc(f) : EOF;
}

int Ungetc(int c, const void* guestFile) {
  FILE* f = Stream(guestFile);
  return f ? std::ungetc(c, f) : EOF;
}

int Feof(const void* guestFile) {
  FILE* f = Stream(guestFile);
  return f ? std::feof(f) : 0;
}

int Ferror(const void* guestFile) {
  FILE* f = Stream(guestFile);
  return f ? std::ferror(f) : 0;
}

void Clearerr(const void* guestFile) {
  if (FILE* f = Stream(guestFile)) std::clearerr(f);
}

int Fileno(const void* guestFile) {
  FILE* f = Stream(guestFile);
  return f ? fileno(f) : -1;
}

int Setvbuf(const void* guestFile, char* buffer, int mode, uint64_t size) {
  FILE* f = Stream(guestFile);
  return f ? std::setvbuf(f, buffer, mode, size) : -1;
}

}  // namespace

FILE* GuestFileToHost(const void* guestFile) {
  if (!guestFile) return nullptr;
  const StdStreamData& s = StdStreams();
  if (guestFile == s.blocks[0]) return stdin;
  if (guestFile == s.blocks[1]) return stdout;
  if (guestFile == s.blocks[2]) return stderr;
  // Anything else is taken to be a host FILE pointer handed out by Fopen or Fdopen.
  return static_cast<FILE*>(const_cast<void*>(guestFile));
}

const void* GuestStdStream(int index) { return StdStreams().blocks[index]; }

// Keeps only a, b, r, w and +. An empty result becomes "rb", and b is always added: "re" becomes
// "rb", and "w+x" becomes "w+b".
std::string FilterStreamMode(const char* mode) {
  std::string kept;
  for (const char* c = mode; c && *c; ++c) {
    if (std::strchr("abrw+", *c)) kept.push_back(*c);
  }
  if (kept.empty()) kept = "rb";
  if (kept.find('b') == std::string::npos) kept.push_back('b');
  return kept;
}

void AddStdioFunctions(BionicRuntime&, FamilyTable& t) {
  StdStreamData& s = StdStreams();
  // Exports the blocks themselves and the addresses of the two pointer variables, not copies of
  // them.
  t.AddData("__sF", s.blocks);
  t.AddData("stdout", &s.stdoutVar);
  t.AddData("stderr", &s.stderrVar);

  t.Add("fopen", Fopen);
  t.Add("fdopen", Fdopen);
  t.Add("fclose", Fclose);
  t.Add("fread", Fread);
  t.Add("fwrite", Fwrite);
  t.Add("__fwrite_chk", Fwrite);
  t.Add("fseek", Fseek);
  t.Add("fseeko", Fseek);
  t.Add("ftell", Ftell);
  t.Add("ftello", Ftell);
  t.Add("rewind", Rewind);
  t.Add("fflush", Fflush);
  t.Add("feof", Feof);
  t.Add("ferror", Ferror);
  t.Add("clearerr", Clearerr);
  t.Add("fileno", Fileno);
  t.Add("fgets", Fgets);
  t.Add("fputs", Fputs);
  t.Add("fputc", Fputc);
  t.Add("getc", Getc);
  t.Add("ungetc", Ungetc);
  t.Add("setvbuf", Setvbuf);
}
