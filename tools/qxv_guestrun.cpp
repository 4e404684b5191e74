// Developer tool: loads guest libraries with the program's runtime objects
// and runs one exported function.
//
//   qxv-guestrun [--verbose] [--online] [--jni] [--user DIR] [--data DIR] LIB.so [LIB.so ...] -- SYMBOL [INT ...]
//
// --user is the writable user folder of the path mapping (default: a fresh
// temporary folder, removed at the end), --data the read-only game-data folder
// (default: none). --online turns on the C library's network calls (off by
// default, as in the program). With --jni the JNIEnv and JavaVM pointers come
// first, before the integers. Integers are decimal or 0x-hex, either signed.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// Decimal or 0x-hex, optionally negative; a leading 0 is not octal.
bool ParseInteger(const char* text, uint64_t* out) {
  bool negative = text[0] == '-';
  const char* digits = negative ? text + 1 : text;
  int base = 10;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits += 2;
  }
  if (!std::isxdigit(static_cast<unsigned char>(digits[0]))) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(digits, &end, base);
  if (errno != 0 || *end != '\0') return false;
  *out = negative ? 0 - static_cast<uint64_t>(v) : v;
  return true;
}

// Ends without destructors, like the program itself: guest threads may still
// run. The temporary user folder, when this run made one, goes with it.
[[noreturn]] void Finish(int code, const std::string& temporaryUserDir) {
  std::fflush(stdout);
  if (!temporaryUserDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(temporaryUserDir, ec);
  }
  std::_Exit(code);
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

  std::string temporaryUserDir;
  if (userDir.empty()) {
    char pattern[] = "/tmp/qxv-guestrun-XXXXXX";
    if (!mkdtemp(pattern)) {
      std::fprintf(stderr, "qxv-guestrun: cannot make a temporary user folder\n");
      return 1;
    }
    userDir = temporaryUserDir = pattern;
  }
  VirtualFs fs;
  fs.Init(dataDir, userDir);

  // Same order as the program: CPU and loader, the C library, the Java VM.
  GuestCpu cpu;
  ElfLoader loader(&cpu);
  BionicRuntime bionic(&cpu, &loader, &fs);
  bionic.SetOnline(online);
  bionic.RegisterAll();
  bionic.RegisterSdkStubs();
  FakeJvm jvm(cpu);
  if (jni) args.insert(args.begin(), {jvm.Env(), jvm.Vm()});

  for (const std::string& path : libraries) {
    if (!loader.LoadLibrary(path)) {
      if (!loader.LastLoadReported()) std::fprintf(stderr, "qxv-guestrun: could not load %s\n", path.c_str());
      Finish(1, temporaryUserDir);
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
    Finish(1, temporaryUserDir);
  }
  uint64_t a[8] = {};
  for (size_t k = 0; k < args.size(); ++k) a[k] = args[k];
  uint64_t result = cpu.CallGuest(entry, {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]});
  std::printf("result=%llu\n", static_cast<unsigned long long>(result));
  Finish(0, temporaryUserDir);
}
