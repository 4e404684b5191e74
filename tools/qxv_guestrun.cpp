// Developer tool: loads guest libraries with the program's runtime objects
// and runs one exported function.
//
//   qxv-guestrun [--verbose] [--online] [--jni] [--user DIR] [--data DIR] LIB.so [LIB.so ...] -- SYMBOL [INT ...]
//
// --user is the writable user folder of the path mapping (default: a fresh
// temporary folder), --data the read-only game-data folder (default: none).
// --online turns on the C library's network calls (off by default, as in the
// program). With --jni the JNIEnv and JavaVM pointers come first, before the
// integers.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bionic/bionic_runtime.h"
#include "bionic/virtual_fs.h"
#include "guest/elf_loader.h"
#include "guest/guest_cpu.h"
#include "jvm/fake_jvm.h"
#include "platform/verbose.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qxv-guestrun [--verbose] [--online] [--jni] [--user DIR] [--data DIR] LIB.so [LIB.so ...] -- "
               "SYMBOL [INT ...]\n");
  return 1;
}

bool ParseInteger(const char* text, uint64_t* out) {
  errno = 0;
  char* end = nullptr;
  bool negative = text[0] == '-';
  unsigned long long v = std::strtoull(negative ? text + 1 : text, &end, 0);
  if (errno != 0 || end == text || *end != '\0') return false;
  *out = negative ? static_cast<uint64_t>(-static_cast<int64_t>(v)) : v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  bool online = false;
  bool jni = false;
  std::string userDir;
  std::string dataDir;
  std::vector<std::string> libraries;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--verbose") == 0) {
      verbose = true;
    } else if (std::strcmp(argv[i], "--online") == 0) {
      online = true;
    } else if (std::strcmp(argv[i], "--jni") == 0) {
      jni = true;
    } else if (std::strcmp(argv[i], "--user") == 0 || std::strcmp(argv[i], "--data") == 0) {
      if (i + 1 >= argc) return Usage();
      (argv[i][2] == 'u' ? userDir : dataDir) = argv[i + 1];
      ++i;
    } else {
      libraries.emplace_back(argv[i]);
    }
  }
  if (i >= argc - 1 || libraries.empty()) return Usage();
  std::string symbol = argv[i + 1];
  std::vector<uint64_t> args;
  for (int k = i + 2; k < argc; ++k) {
    uint64_t v;
    if (!ParseInteger(argv[k], &v)) {
      std::fprintf(stderr, "qxv-guestrun: not an integer: %s\n", argv[k]);
      return 1;
    }
    args.push_back(v);
  }
  size_t maxIntegers = jni ? 6 : 8;
  if (args.size() > maxIntegers) {
    std::fprintf(stderr, "qxv-guestrun: at most %zu integer arguments\n", maxIntegers);
    return 1;
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  setvbuf(stderr, nullptr, _IONBF, 0);
  SetVerboseLogging(verbose);

  if (userDir.empty()) {
    char pattern[] = "/tmp/qxv-guestrun-XXXXXX";
    if (!mkdtemp(pattern)) {
      std::fprintf(stderr, "qxv-guestrun: cannot make a temporary user folder\n");
      return 1;
    }
    userDir = pattern;
  }
  VirtualFs fs;
  fs.Init(dataDir, userDir);

  // Same order as the program: CPU and loader, then the C library.
  GuestCpu cpu;
  ElfLoader loader(&cpu);
  BionicRuntime bionic(&cpu, &loader, &fs);
  bionic.SetOnline(online);
  bionic.RegisterAll();
  bionic.RegisterSdkStubs();
  std::unique_ptr<FakeJvm> jvm;
  if (jni) {
    jvm = std::make_unique<FakeJvm>(cpu);
    args.insert(args.begin(), {jvm->EnvPointer(), jvm->Vm()});
  }

  for (const std::string& path : libraries) {
    if (!loader.LoadLibrary(path)) {
      if (!loader.LastLoadReported()) std::fprintf(stderr, "qxv-guestrun: could not load %s\n", path.c_str());
      return 1;
    }
  }
  std::vector<std::string> unresolved;
  size_t count = loader.RelocateAll(&unresolved);
  std::fprintf(stderr, "unresolved=%zu\n", count);
  if (verbose) {
    for (const std::string& name : unresolved) std::fprintf(stderr, "  unresolved: %s\n", name.c_str());
  }
  loader.RunInitializers();

  uint64_t entry = loader.FindExport(symbol);
  if (entry == 0) {
    std::fprintf(stderr, "qxv-guestrun: no symbol %s\n", symbol.c_str());
    return 1;
  }
  uint64_t a[8] = {};
  for (size_t k = 0; k < args.size(); ++k) a[k] = args[k];
  uint64_t result = cpu.CallGuest(entry, {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]});
  std::printf("result=%llu\n", static_cast<unsigned long long>(result));
  std::fflush(stdout);
  // Like the program's own end: no static destructors while other guest
  // threads may still run.
  std::_Exit(0);
}
