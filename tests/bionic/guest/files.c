/* Guest side of the file tests: stdio streams, descriptors, stat, directories
   and memory mappings, called the way the game calls them. */
#include "guest_abi.h"

/* FILE and DIR stay opaque, and the guest only passes their pointers back to the library. */
typedef struct FILE FILE;
/* __sF, stdout and stderr are data symbols supplied by the host at link time. */
extern char __sF[];
extern FILE* stdout;
extern FILE* stderr;

/* Declared without headers, so linking binds each of them to the host's registration. */
FILE* fopen(const char* path, const char* mode);
FILE* fdopen(int fd, const char* mode);
int fclose(FILE* f);
size_t fread(void* buffer, size_t size, size_t count, FILE* f);
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* f);
int fseeko(FILE* f, int64_t offset, int origin);
int64_t ftello(FILE* f);
int fflush(FILE* f);
int fputs(const char* text, FILE* f);
int fputc(int c, FILE* f);
int getc(FILE* f);
int ungetc(int c, FILE* f);
char* fgets(char* buffer, int size, FILE* f);
int feof(FILE* f);
int ferror(FILE* f);
void clearerr(FILE* f);
int fileno(FILE* f);
int setvbuf(FILE* f, char* buffer, int mode, size_t size);
void rewind(FILE* f);

int open(const char* path, int flags, ...);
int close(int fd);
int64_t read(int fd, void* buffer, size_t count);
int64_t __read_chk(int fd, void* buffer, size_t count, size_t bufferSize);
int64_t write(int fd, const void* buffer, size_t count);
int64_t lseek64(int fd, int64_t offset, int origin);
int pipe(int fds[2]);
int fcntl(int fd, int command, ...);
int ioctl(int fd, int request, ...);
int dup2(int from, int to);
int tcgetattr(int fd, void* termios);

int stat(const char* path, void* record);
int fstat(int fd, void* record);
int statfs(const char* path, void* record);
int statvfs(const char* path, void* record);
int access(const char* path, int mode);
int mkdir(const char* path, int mode);
int rmdir(const char* path);
int unlink(const char* path);
int remove(const char* path);
int rename(const char* from, const char* to);
int truncate(const char* path, int64_t size);
char* getcwd(char* buffer, size_t size);
char* realpath(const char* path, char* buffer);
int64_t readlink(const char* path, char* buffer, size_t size);
char* basename(const char* path);

typedef struct DIR DIR;
DIR* opendir(const char* path);
void* readdir(DIR* dir);
int closedir(DIR* dir);

void* mmap(void* hint, size_t length, int protection, int flags, int fd, int64_t offset);
int munmap(void* address, size_t length);
int mprotect(void* address, size_t length, int protection);
void* mremap(void* old, size_t oldSize, size_t newSize, int flags, ...);

/* --- streams --- */

GUEST_EXPORT FILE* g_fopen(const char* path, const char* mode) { return fopen(path, mode); }
GUEST_EXPORT FILE* g_fdopen(int fd, const char* mode) { return fdopen(fd, mode); }
GUEST_EXPORT int g_fclose(FILE* f) { return fclose(f); }
GUEST_EXPORT int g_fileno(FILE* f) { return fileno(f); }
GUEST_EXPORT int g_fflush(FILE* f) { return fflush(f); }
/* These return the symbols' values so the host can compare the standard streams with __sF. */
GUEST_EXPORT FILE* g_stdout(void) { return stdout; }
GUEST_EXPORT FILE* g_stderr(void) { return stderr; }
GUEST_EXPORT char* g_sF(void) { return __sF; }

/* Writes `length` bytes at the stream's position; the count written or -1. */
GUEST_EXPORT int64_t write_stream(const char* path, const char* mode, const char* text, size_t length) {
  /* Returns -1 if the open fails. Otherwise it returns the item count, which is a byte count since
     the item size is 1. */
  FILE* f = fopen(path, mode);
  if (!f) return -1;
  size_t n = fwrite(text, 1, length, f);
  fclose(f);
  return (int64_t)n;
}

/* Reads the whole stream into `buffer`; the count read or -1. */
GUEST_EXPORT int64_t read_stream(const char* path, const char* mode, char* buffer, size_t size) {
  FILE* f = fopen(path, mode);
  if (!f) return -1;
  size_t n = fread(buffer, 1, size, f);
  fclose(f);
  return (int64_t)n;
}

/* r+: overwrite from `offset` and report the position after the write. */
GUEST_EXPORT int64_t patch_stream(const char* path, int64_t offset, const char* text, size_t length) {
  /* r+ needs an existing file. A failed seek answers -2. For example, offset 4 with 3 bytes
     reports 7. */
  FILE* f = fopen(path, "r+");
  if (!f) return -1;
  if (fseeko(f, offset, 0) != 0) return -2;
  fwrite(text, 1, length, f);
  int64_t at = ftello(f);
  fclose(f);
  return at;
}

/* Seeks to `offset` (past 4 GiB in the tests) and answers ftello. */
GUEST_EXPORT int64_t seek_and_tell(FILE* f, int64_t offset) {
  /* Returns -1 if the seek fails, otherwise the position ftello reports. */
  if (fseeko(f, offset, 0) != 0) return -1;
  return ftello(f);
}

/* Line reading, pushing back and end-of-file on one stream. */
GUEST_EXPORT int64_t read_lines(const char* path, char* first, char* second) {
  /* The bits mean: 0 the first line was read, 1 ungetc accepted the character, 2 the second line
     was read, 3 end of file was reached, 4 clearerr reset both flags, 5 rewind went back to the
     first character. A full pass gives 0x3F. */
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  /* One bit per check. */
  int64_t passed = 0;
  passed |= (int64_t)(fgets(first, 64, f) == first) << 0;
  int c = getc(f);
  passed |= (int64_t)(ungetc(c, f) == c) << 1;
  passed |= (int64_t)(fgets(second, 64, f) == second) << 2;
  passed |= (int64_t)(getc(f) == -1 && feof(f)) << 3;
  clearerr(f);
  passed |= (int64_t)(!feof(f) && !ferror(f)) << 4;
  rewind(f);
  passed |= (int64_t)(getc(f) == first[0]) << 5;
  fclose(f);
  return passed;
}

/* Every stream call on a null FILE*: each answers its error value. */
GUEST_EXPORT int64_t null_stream_calls(void) {
  /* A full pass gives 0x3FFF, with bits 0 to 13 set. rewind and clearerr return nothing and only
     need to return without faulting. */
  char buffer[8];
  /* One bit per call that answered its error value. */
  int64_t passed = 0;
  passed |= (int64_t)(fread(buffer, 1, 1, 0) == 0) << 0;
  passed |= (int64_t)(fwrite("x", 1, 1, 0) == 0) << 1;
  passed |= (int64_t)(fseeko(0, 0, 0) == -1) << 2;
  passed |= (int64_t)(ftello(0) == -1) << 3;
  passed |= (int64_t)(fgets(buffer, 8, 0) == 0) << 4;
  passed |= (int64_t)(fputs("x", 0) == -1) << 5;
  passed |= (int64_t)(fputc('x', 0) == -1) << 6;
  passed |= (int64_t)(getc(0) == -1) << 7;
  passed |= (int64_t)(ungetc('x', 0) == -1) << 8;
  passed |= (int64_t)(feof(0) == 0) << 9;
  passed |= (int64_t)(ferror(0) == 0) << 10;
  passed |= (int64_t)(fileno(0) == -1) << 11;
  passed |= (int64_t)(setvbuf(0, 0, 2, 0) == -1) << 12;
  rewind(0);
  clearerr(0);
  passed |= (int64_t)(fclose(0) == 0) << 13;
  return passed;
}

/* fclose(stderr) is ignored: later output still reaches the host stream. */
GUEST_EXPORT int close_stderr_then_write(const char* text) {
  /* Returns fclose's answer so the host can check it, while fputs and fflush still write to stderr
     afterward. */
  int closed = fclose(stderr);
  fputs(text, stderr);
  fflush(stderr);
  return closed;
}

/* --- descriptors --- */

GUEST_EXPORT int g_open(const char* path, int flags) { return open(path, flags, 0644); }
GUEST_EXPORT int g_close(int fd) { return close(fd); }
GUEST_EXPORT int64_t g_read(int fd, void* buffer, size_t count) { return read(fd, buffer, count); }
GUEST_EXPORT int64_t g_read_chk(int fd, void* buffer, size_t count, size_t bufferSize) {
  return __read_chk(fd, buffer, count, bufferSize);
}
GUEST_EXPORT int64_t g_write(int fd, const void* buffer, size_t count) { return write(fd, buffer, count); }
GUEST_EXPORT int64_t g_lseek64(int fd, int64_t offset, int origin) { return lseek64(fd, offset, origin); }
/* The argument is passed as 64 bits, so both integer and pointer commands reach fcntl unchanged. */
GUEST_EXPORT int g_fcntl(int fd, int command, int64_t argument) { return fcntl(fd, command, argument); }
GUEST_EXPORT int g_ioctl(int fd, int request, void* argument) { return ioctl(fd, request, argument); }
GUEST_EXPORT int g_dup2(int from, int to) { return dup2(from, to); }
/* Passes a null termios, so only the return value and errno are checked. */
GUEST_EXPORT int g_tcgetattr(int fd) { return tcgetattr(fd, 0); }

/* A pipe carries bytes from its write end to its read end. */
GUEST_EXPORT int64_t pipe_round_trip(int* fds) {
  /* Each failing step has its own code from -1 to -3, and -4 means the bytes differ. The
     descriptors stay in fds for the host to check. */
  if (pipe(fds) != 0) return -1;
  if (write(fds[1], "ping", 4) != 4) return -2;
  char got[4];
  if (read(fds[0], got, 4) != 4) return -3;
  close(fds[0]);
  close(fds[1]);
  return got[0] == 'p' && got[3] == 'g' ? 0 : -4;
}

/* open with O_APPEND writes at the end of the copy. */
GUEST_EXPORT int64_t append_fd(const char* path, const char* text, size_t length) {
  /* 0x401 is O_WRONLY (1) with O_APPEND (0x400) in Linux's numbering, with no creation flag. */
  int fd = open(path, 0x401);
  if (fd < 0) return -1;
  int64_t n = write(fd, text, length);
  close(fd);
  return n;
}

/* --- paths --- */

GUEST_EXPORT int g_stat(const char* path, void* record) { return stat(path, record); }
GUEST_EXPORT int g_fstat(int fd, void* record) { return fstat(fd, record); }
GUEST_EXPORT int g_statfs(const char* path, void* record) { return statfs(path, record); }
GUEST_EXPORT int g_statvfs(const char* path, void* record) { return statvfs(path, record); }
GUEST_EXPORT int g_access(const char* path, int mode) { return access(path, mode); }
/* Always uses mode 0755. */
GUEST_EXPORT int g_mkdir(const char* path) { return mkdir(path, 0755); }
GUEST_EXPORT int g_rmdir(const char* path) { return rmdir(path); }
GUEST_EXPORT int g_unlink(const char* path) { return unlink(path); }
GUEST_EXPORT int g_remove(const char* path) { return remove(path); }
GUEST_EXPORT int g_rename(const char* from, const char* to) { return rename(from, to); }
GUEST_EXPORT int g_truncate(const char* path, int64_t size) { return truncate(path, size); }
GUEST_EXPORT char* g_getcwd(char* buffer, size_t size) { return getcwd(buffer, size); }
GUEST_EXPORT char* g_realpath(const char* path, char* buffer) { return realpath(path, buffer); }
/* Only the count readlink returns is passed back, and the 16-byte buffer is discarded. */
GUEST_EXPORT int64_t g_readlink(const char* path) {
  char buffer[16];
  return readlink(path, buffer, sizeof buffer);
}
GUEST_EXPORT char* g_basename(const char* path) { return basename(path); }

/* --- directories --- */

GUEST_EXPORT DIR* g_opendir(const char* path) { return opendir(path); }
GUEST_EXPORT void* g_readdir(DIR* dir) { return readdir(dir); }
GUEST_EXPORT int g_closedir(DIR* dir) { return closedir(dir); }

/* --- memory mapping --- */

GUEST_EXPORT void* g_mmap(void* hint, size_t length, int flags, int fd, int64_t offset) {
  /* Protection 3 is PROT_READ|PROT_WRITE, and the caller picks the flags. */
  return mmap(hint, length, 3, flags, fd, offset);
}
GUEST_EXPORT int g_munmap(void* address, size_t length) { return munmap(address, length); }

/* Writes `mov w0, #value; ret` at `code` and makes the page executable, as a
   program that generates its own code does. */
GUEST_EXPORT int write_code(uint32_t* code, uint32_t value) {
  /* The value is cut to 16 bits and placed at bit 5: 42 gives 0x52800540. */
  code[0] = 0x52800000u | ((value & 0xFFFF) << 5);
  code[1] = 0xD65F03C0u;
  /* 5 is PROT_READ|PROT_EXEC over 4096 bytes starting at code, so code must begin on a page
     boundary. */
  return mprotect(code, 4096, 5);
}
/* Flag 1 is MREMAP_MAYMOVE, which lets the block move to a new address. */
GUEST_EXPORT void* g_mremap(void* old, size_t oldSize, size_t newSize) { return mremap(old, oldSize, newSize, 1); }

/* Writes one byte per page of a fresh mapping and reads it back. */
GUEST_EXPORT int64_t touch_pages(volatile uint8_t* block, size_t pages) {
  /* The volatile pointer keeps every write and read. Page i holds (i + 1) cut to 8 bits, so 4
     pages sum to 10, and past 255 pages the stored bytes wrap. */
  int64_t sum = 0;
  for (size_t i = 0; i < pages; ++i) block[i * 4096] = (uint8_t)(i + 1);
  for (size_t i = 0; i < pages; ++i) sum += block[i * 4096];
  return sum;
}
