/*
 * Builds the runtime's C library in two passes. First, each filler in kFamilyFillers offers its
 * handlers to one shared FamilyTable. Then the table hands the entries back in the order of
 * kRegistrationOrder, and each entry goes to the runtime or the loader according to its kind.
 * Functions go through RegisterSymbol, while native routines and data objects are given to the
 * loader as host addresses. CLibraryNames reads the same list, so the names it reports and the
 * order of registration come from one source. LinkNativeRoutines runs only after the whole list
 * has been registered.
 */
#include "bionic/bionic_runtime.h"
#include "bionic/families.h"

namespace {

// Short aliases so each row of the table below fits as {name, kind}. In RegisterAll the kind
// decides which of the three registration calls a row gets.
constexpr NameKind kData = NameKind::kData;
constexpr NameKind kNative = NameKind::kNative;
constexpr NameKind kFunction = NameKind::kFunction;

// The C library's names in registration order. Row numbers follow this order:
// with nothing registered before, "__errno" is row 1 and "gzclose" row 379.
// Each run of names is labelled with the family file that offers it.
const OrderedName kRegistrationOrder[] = {
    // clang-format off
    // stdio.cpp
    {"__sF", kData}, {"stdout", kData}, {"stderr", kData},
    // ctype.cpp
    {"_ctype_", kData},
    // time_format.cpp
    {"timezone", kData},
    // process.cpp
    {"__errno", kFunction}, {"__cxa_atexit", kFunction}, {"__cxa_finalize", kFunction},
    {"__cxa_thread_atexit_impl", kFunction}, {"__register_atfork", kFunction},
    {"android_set_abort_message", kFunction}, {"__assert2", kFunction}, {"__stack_chk_fail", kFunction},
    {"abort", kFunction}, {"exit", kFunction}, {"raise", kFunction}, {"signal", kFunction}, {"sigaction", kFunction},
    {"ptrace", kFunction}, {"getpid", kFunction}, {"geteuid", kFunction}, {"getenv", kFunction},
    {"sysconf", kFunction}, {"getauxval", kFunction}, {"getentropy", kFunction}, {"syscall", kFunction},
    // log.cpp
    {"__android_log_print", kFunction}, {"__android_log_vprint", kFunction}, {"openlog", kFunction},
    {"closelog", kFunction}, {"syslog", kFunction},
    // heap.cpp
    {"malloc", kFunction}, {"calloc", kFunction}, {"realloc", kFunction}, {"free", kFunction},
    {"posix_memalign", kFunction}, {"memalign", kFunction},
    // mman.cpp
    {"mmap", kFunction}, {"munmap", kFunction}, {"mprotect", kFunction}, {"madvise", kFunction}, {"mlock", kFunction},
    {"mremap", kFunction},
    // native_routines.cpp
    {"memcpy", kNative}, {"__memcpy_chk", kNative}, {"memmove", kNative}, {"__memmove_chk", kNative},
    {"memset", kNative}, {"__memset_chk", kNative}, {"memcmp", kNative}, {"strlen", kNative},
    {"__strlen_chk", kNative}, {"strcmp", kNative}, {"strncmp", kNative},
    // string.cpp
    {"memchr", kFunction}, {"memrchr", kFunction}, {"strnlen", kFunction}, {"strcasecmp", kFunction},
    {"strcpy", kFunction}, {"__strcpy_chk", kFunction}, {"strncpy", kFunction}, {"__strncpy_chk", kFunction},
    {"__strncpy_chk2", kFunction}, {"strcat", kFunction}, {"__strcat_chk", kFunction}, {"strchr", kFunction},
    {"__strchr_chk", kFunction}, {"strrchr", kFunction}, {"__strrchr_chk", kFunction}, {"strstr", kFunction},
    {"strpbrk", kFunction}, {"strspn", kFunction}, {"strcspn", kFunction}, {"strdup", kFunction},
    {"strtok", kFunction}, {"strtok_r", kFunction}, {"strerror", kFunction}, {"strerror_r", kFunction},
    // unistd.cpp
    {"basename", kFunction},
    // stdlib.cpp
    {"atoi", kFunction}, {"atol", kFunction}, {"atof", kFunction}, {"strtol", kFunction}, {"strtoll", kFunction},
    {"strtoll_l", kFunction}, {"strtoul", kFunction}, {"strtoull", kFunction}, {"strtoull_l", kFunction},
    {"strtod", kFunction}, {"strtof", kFunction}, {"strtold", kFunction}, {"strtold_l", kFunction},
    // ctype.cpp
    {"tolower", kFunction}, {"toupper", kFunction}, {"tolower_l", kFunction}, {"toupper_l", kFunction},
    {"isalnum", kFunction}, {"isupper", kFunction}, {"isxdigit", kFunction}, {"isdigit_l", kFunction},
    {"islower_l", kFunction}, {"isupper_l", kFunction}, {"isxdigit_l", kFunction},
    // wchar.cpp
    {"__ctype_get_mb_cur_max", kFunction},
    // locale.cpp
    {"newlocale", kFunction}, {"freelocale", kFunction}, {"uselocale", kFunction}, {"setlocale", kFunction},
    {"localeconv", kFunction},
    // string.cpp
    {"strcoll_l", kFunction}, {"strxfrm_l", kFunction},
    // wchar.cpp
    {"wcslen", kFunction}, {"wmemcpy", kFunction}, {"wmemmove", kFunction}, {"wmemset", kFunction},
    {"wmemchr", kFunction}, {"wmemcmp", kFunction}, {"btowc", kFunction}, {"wctob", kFunction}, {"mbrlen", kFunction},
    {"mbtowc", kFunction}, {"mbrtowc", kFunction}, {"wcrtomb", kFunction}, {"mbsrtowcs", kFunction},
    {"mbsnrtowcs", kFunction}, {"wcsnrtombs", kFunction},
    // ctype.cpp
    {"iswalpha_l", kFunction}, {"iswblank_l", kFunction}, {"iswcntrl_l", kFunction}, {"iswdigit_l", kFunction},
    {"iswlower_l", kFunction}, {"iswprint_l", kFunction}, {"iswpunct_l", kFunction}, {"iswspace_l", kFunction},
    {"iswupper_l", kFunction}, {"iswxdigit_l", kFunction}, {"towlower_l", kFunction}, {"towupper_l", kFunction},
    // wchar.cpp
    {"wcscoll_l", kFunction}, {"wcsxfrm_l", kFunction}, {"wcstol", kFunction}, {"wcstoll", kFunction},
    {"wcstoul", kFunction}, {"wcstoull", kFunction}, {"wcstod", kFunction}, {"wcstof", kFunction},
    {"wcstold", kFunction},
    // printf.cpp
    {"swprintf", kFunction}, {"snprintf", kFunction}, {"sprintf", kFunction}, {"vsnprintf", kFunction},
    {"__vsnprintf_chk", kFunction}, {"__vsprintf_chk", kFunction}, {"vasprintf", kFunction}, {"printf", kFunction},
    {"vprintf", kFunction}, {"fprintf", kFunction}, {"vfprintf", kFunction}, {"puts", kFunction},
    {"perror", kFunction},
    // scanf.cpp
    {"sscanf", kFunction}, {"vsscanf", kFunction}, {"fscanf", kFunction},
    // math.cpp
    {"sin", kFunction}, {"cos", kFunction}, {"acos", kFunction}, {"atan2", kFunction}, {"pow", kFunction},
    {"log", kFunction}, {"exp2", kFunction}, {"fmod", kFunction}, {"ldexp", kFunction}, {"frexp", kFunction},
    {"modf", kFunction}, {"sinf", kFunction}, {"cosf", kFunction}, {"tanf", kFunction}, {"asinf", kFunction},
    {"acosf", kFunction}, {"atanf", kFunction}, {"atan2f", kFunction}, {"powf", kFunction}, {"logf", kFunction},
    {"log10f", kFunction}, {"expf", kFunction}, {"exp2f", kFunction}, {"fmodf", kFunction}, {"modff", kFunction},
    {"nextafterf", kFunction}, {"sincosf", kFunction}, {"rand", kFunction}, {"srand", kFunction},
    // stdio.cpp
    {"fopen", kFunction}, {"fdopen", kFunction}, {"fclose", kFunction}, {"fread", kFunction}, {"fwrite", kFunction},
    {"__fwrite_chk", kFunction}, {"fseek", kFunction}, {"fseeko", kFunction}, {"ftell", kFunction},
    {"ftello", kFunction}, {"rewind", kFunction}, {"fflush", kFunction}, {"feof", kFunction}, {"ferror", kFunction},
    {"clearerr", kFunction}, {"fileno", kFunction}, {"fgets", kFunction}, {"fputs", kFunction}, {"fputc", kFunction},
    {"getc", kFunction}, {"ungetc", kFunction}, {"setvbuf", kFunction},
    // unistd.cpp
    {"open", kFunction}, {"__open_2", kFunction}, {"close", kFunction}, {"read", kFunction},
    {"__read_chk", kFunction}, {"write", kFunction}, {"lseek64", kFunction}, {"fsync", kFunction},
    {"ftruncate", kFunction}, {"truncate", kFunction}, {"fcntl", kFunction}, {"ioctl", kFunction},
    {"pipe", kFunction}, {"sendfile", kFunction},
    // stat.cpp
    {"stat", kFunction}, {"lstat", kFunction}, {"fstat", kFunction}, {"statfs", kFunction}, {"statvfs", kFunction},
    // unistd.cpp
    {"access", kFunction},
    // stat.cpp
    {"mkdir", kFunction},
    // unistd.cpp
    {"rmdir", kFunction}, {"unlink", kFunction}, {"remove", kFunction}, {"rename", kFunction},
    // dirent.cpp
    {"opendir", kFunction}, {"readdir", kFunction}, {"closedir", kFunction},
    // unistd.cpp
    {"getcwd", kFunction}, {"chdir", kFunction}, {"realpath", kFunction}, {"readlink", kFunction},
    {"symlink", kFunction}, {"link", kFunction},
    // stat.cpp
    {"fchmod", kFunction}, {"fchmodat", kFunction},
    // unistd.cpp
    {"fchown", kFunction}, {"utimes", kFunction},
    // stat.cpp
    {"utimensat", kFunction},
    // unistd.cpp
    {"pathconf", kFunction},
    // process.cpp
    {"getpwuid_r", kFunction},
    // clock.cpp
    {"time", kFunction},
    // time_format.cpp
    {"difftime", kFunction},
    // clock.cpp
    {"gettimeofday", kFunction}, {"clock_gettime", kFunction},
    // time_format.cpp
    {"localtime", kFunction}, {"localtime_r", kFunction}, {"gmtime", kFunction}, {"gmtime_r", kFunction},
    {"mktime", kFunction}, {"strftime", kFunction}, {"strftime_l", kFunction},
    // clock.cpp
    {"sleep", kFunction}, {"usleep", kFunction}, {"nanosleep", kFunction},
    // pthread.cpp
    {"sched_yield", kFunction},
    // qsort.cpp
    {"qsort", kFunction},
    // setjmp.cpp
    {"setjmp", kFunction}, {"longjmp", kFunction},
    // pthread.cpp
    {"pthread_attr_init", kFunction}, {"pthread_attr_destroy", kFunction}, {"pthread_attr_setdetachstate", kFunction},
    {"pthread_attr_setstacksize", kFunction},
    // pthread_sync.cpp
    {"pthread_mutexattr_init", kFunction}, {"pthread_mutexattr_destroy", kFunction},
    {"pthread_mutexattr_settype", kFunction}, {"pthread_mutex_init", kFunction}, {"pthread_mutex_destroy", kFunction},
    {"pthread_mutex_lock", kFunction}, {"pthread_mutex_trylock", kFunction}, {"pthread_mutex_unlock", kFunction},
    {"pthread_cond_init", kFunction}, {"pthread_cond_destroy", kFunction}, {"pthread_cond_signal", kFunction},
    {"pthread_cond_broadcast", kFunction}, {"pthread_cond_wait", kFunction}, {"pthread_cond_timedwait", kFunction},
    {"pthread_rwlock_init", kFunction}, {"pthread_rwlock_destroy", kFunction}, {"pthread_rwlock_rdlock", kFunction},
    {"pthread_rwlock_wrlock", kFunction}, {"pthread_rwlock_unlock", kFunction},
    // pthread.cpp
    {"pthread_once", kFunction}, {"pthread_key_create", kFunction}, {"pthread_key_delete", kFunction},
    {"pthread_getspecific", kFunction}, {"pthread_setspecific", kFunction}, {"pthread_self", kFunction},
    {"pthread_equal", kFunction}, {"pthread_create", kFunction}, {"pthread_join", kFunction},
    {"pthread_detach", kFunction}, {"pthread_exit", kFunction},
    // semaphore.cpp
    {"sem_init", kFunction}, {"sem_destroy", kFunction}, {"sem_wait", kFunction}, {"sem_post", kFunction},
    {"sem_open", kFunction}, {"sem_close", kFunction}, {"sem_unlink", kFunction},
    // emutls.cpp
    {"__emutls_get_address", kFunction},
    // dlfcn.cpp
    {"dlopen", kFunction}, {"dlsym", kFunction}, {"dlclose", kFunction}, {"dlerror", kFunction},
    {"dl_iterate_phdr", kFunction},
    // socket.cpp
    {"socket", kFunction}, {"connect", kFunction}, {"bind", kFunction}, {"listen", kFunction}, {"accept", kFunction},
    {"send", kFunction}, {"sendto", kFunction}, {"sendmmsg", kFunction}, {"recv", kFunction}, {"recvfrom", kFunction},
    {"recvmmsg", kFunction}, {"shutdown", kFunction}, {"getsockopt", kFunction}, {"setsockopt", kFunction},
    {"getsockname", kFunction}, {"getpeername", kFunction}, {"poll", kFunction}, {"select", kFunction},
    {"__FD_SET_chk", kFunction}, {"__FD_ISSET_chk", kFunction}, {"__cmsg_nxthdr", kFunction},
    // netdb.cpp
    {"getaddrinfo", kFunction}, {"freeaddrinfo", kFunction}, {"gai_strerror", kFunction},
    {"gethostbyname", kFunction}, {"getnameinfo", kFunction}, {"gethostname", kFunction},
    {"if_nametoindex", kFunction}, {"inet_addr", kFunction}, {"inet_pton", kFunction}, {"inet_ntop", kFunction},
    // math.cpp
    {"sqrt", kFunction}, {"sqrtf", kFunction},
    // ctype.cpp
    {"isalpha", kFunction}, {"isblank", kFunction}, {"isprint", kFunction}, {"isspace", kFunction},
    // string.cpp
    {"strncasecmp", kFunction},
    // printf.cpp
    {"vsprintf", kFunction},
    // stat.cpp
    {"chmod", kFunction},
    // process.cpp
    {"getuid", kFunction}, {"getgid", kFunction}, {"getegid", kFunction}, {"fork", kFunction}, {"execl", kFunction},
    // unistd.cpp
    {"dup2", kFunction},
    // process.cpp
    {"waitpid", kFunction}, {"kill", kFunction},
    // socket.cpp
    {"socketpair", kFunction},
    // unistd.cpp
    {"tcgetattr", kFunction}, {"tcsetattr", kFunction},
    // netdb.cpp
    {"getservbyname", kFunction},
    // zlib.cpp
    {"zlibVersion", kFunction}, {"zError", kFunction}, {"crc32", kFunction}, {"adler32", kFunction},
    {"compressBound", kFunction}, {"uncompress", kFunction}, {"compress", kFunction}, {"compress2", kFunction},
    {"inflateInit_", kFunction}, {"inflateInit2_", kFunction}, {"inflate", kFunction}, {"inflateReset", kFunction},
    {"inflateEnd", kFunction}, {"deflateInit_", kFunction}, {"deflateInit2_", kFunction}, {"deflate", kFunction},
    {"deflateReset", kFunction}, {"deflateEnd", kFunction}, {"gzopen", kFunction}, {"gzread", kFunction},
    {"gzwrite", kFunction}, {"gzgets", kFunction}, {"gzclose", kFunction},
    // clang-format on
};

}  // namespace

// Reads straight from kRegistrationOrder rather than from a family table, so it needs no filler to
// have run and registers nothing. The names come back in the same order RegisterAll registers
// them.
std::vector<std::string> BionicRuntime::CLibraryNames() {
  std::vector<std::string> names;
  // Each listed name is copied into an owned std::string, so the returned vector does not depend
  // on the table's storage.
  for (const OrderedName& listed : kRegistrationOrder) names.emplace_back(listed.name);
  return names;
}

// The order of kFamilyFillers does not set row numbers; the rows follow kRegistrationOrder. Moving
// a name within that list, or inserting one, shifts the row of every later name.
void BionicRuntime::RegisterAll() {
  // One table is shared by every filler. Names offered by different family files, such as the
  // separate runs from ctype.cpp, string.cpp or unistd.cpp, therefore land in one lookup.
  FamilyTable table(*this);
  // Each filler has the shape of AddScanfFunctions or AddSemaphoreFunctions. It receives the
  // runtime and the table, and calls t.Add for the names its family file implements.
  for (FamilyFiller fill : kFamilyFillers) fill(*this, table);
  // The loop visits entries in the order that kRegistrationOrder lists them, which is the order
  // their rows are numbered in.
  for (FamilyTable::Entry& entry : table.InOrder(kRegistrationOrder)) {
    // Guest-callable handlers become runtime symbols. Native routines and data are given to the
    // loader as a host address instead of a handler.
    switch (entry.kind) {
      case NameKind::kFunction:
        // The handler can be moved out because the table is a local that is discarded when this
        // call returns, and nothing reads entry.function afterwards.
        RegisterSymbol(entry.name, std::move(entry.function));
        break;
      case NameKind::kNative:
        // Names such as memcpy and strlen are bound as host code addresses through the loader, not
        // through RegisterSymbol.
        loader_->SetHostSymbol(entry.name, entry.address);
        break;
      case NameKind::kData:
        // Names such as __sF, stdout and _ctype_ are objects rather than functions, so the loader
        // is given the host address of the object itself.
        loader_->SetHostData(entry.name, entry.address);
        break;
    }
  }
  // Runs only after the loop, so every kNative address has already been given to the loader when
  // the native routines are linked.
  LinkNativeRoutines(*this);
}
