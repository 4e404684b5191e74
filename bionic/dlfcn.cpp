/*
 * Answers the guest's dynamic-linker calls. dlopen accepts only names that contain one of the
 * provided library names, and it returns a heap record as the handle. dlsym tries the runtime's
 * hook first, passing the handle's library name, then the loader's host symbols, then the loaded
 * exports. Failures leave a message in the calling thread's locals for dlerror.
 */
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bionic/families.h"
#include "bionic/thread_locals.h"

namespace {

struct DlopenHandle {
  std::string name;
};

// Every handle dlopen gave out; they live until the process ends.
class DlopenHandles {
 public:
  // Each call makes a new record, so opening the same library twice gives two distinct handles.
  DlopenHandle* Add(std::string name) {
    std::lock_guard<std::mutex> guard(lock_);
    handles_.push_back(std::make_unique<DlopenHandle>(DlopenHandle{std::move(name)}));
    return handles_.back().get();
  }

  // The library name a handle stands for; empty for the special handles and
  // for values dlopen never gave out.
  std::string NameOf(uint64_t handle) {
    std::lock_guard<std::mutex> guard(lock_);
    // Linear search over every handle ever given out; the list only grows, since dlclose removes
    // nothing.
    for (const auto& h : handles_) {
      if (reinterpret_cast<uint64_t>(h.get()) == handle) return h->name;
    }
    return {};
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<DlopenHandle>> handles_;
};

struct DlPhdrInfo {
  uint64_t addr;
  uint64_t name;
  uint64_t phdr;
  uint16_t phnum;
  uint8_t padding[6];
};
// This is the layout the guest callback reads: three 64-bit fields, a 16-bit count and padding to
// 32 bytes.
static_assert(sizeof(DlPhdrInfo) == 32);

const char* const kProvidedLibraries[] = {"libc", "libZentoro", "libGLES", "libEGL", "libOpenSLES"};

void SetDlerror(std::string text) {
  GuestThreadLocals& locals = ThreadLocals();
  locals.dlerrorText = std::move(text);
  locals.dlerrorPending = true;
}

bool IsProvided(const std::string& name) {
  // A null or empty name counts as provided, so dlopen(NULL) gets a handle.
  if (name.empty()) return true;
  for (const char* lib : kProvidedLibraries) {
    // This is a substring match, so "/system/lib/libEGL.so" and "libGLESv2.so" are both accepted.
    if (name.find(lib) != std::string::npos) return true;
  }
  return false;
}

uint64_t Dlsym(BionicRuntime& rt, DlopenHandles& handles, uint64_t handle, const char* symbol) {
  if (symbol == nullptr) return 0;
  const DlsymHook& hook = rt.Hook();
  if (hook) {
    // A hook answer of 0 falls through to the loader's lookups.
    if (uint64_t address = hook(handles.NameOf(handle), symbol)) return address;
  }
  if (uint64_t address = rt.Loader()->FindHostSymbol(symbol)) return address;
  if (uint64_t address = rt.Loader()->FindExport(symbol)) return address;
  // The pending error is set only when all three lookups miss.
  SetDlerror(std::string("dlsym: symbol not found: ") + symbol);
  return 0;
}

// C's rule: the pending error is answered once, then null until the next failure.
const char* Dlerror() {
  GuestThreadLocals& locals = ThreadLocals();
  if (!locals.dlerrorPending) return nullptr;
  locals.dlerrorPending = false;
  return locals.dlerrorText.c_str();
}

int32_t DlIteratePhdr(BionicRuntime& rt, uint64_t callback, uint64_t data) {
  for (const LoadedLibrary& lib : rt.Loader()->Libraries()) {
    DlPhdrInfo info{};
    info.addr = lib.loadBias;
    info.name = reinterpret_cast<uint64_t>(lib.name.c_str());
    info.phdr = lib.phdrAddress;
    info.phnum = lib.phdrCount;
    // The callback gets the record's address, its size and the caller's data; the first nonzero
    // answer stops the walk and is returned.
    auto result =
        static_cast<int32_t>(rt.Cpu()->CallGuest(callback, {reinterpret_cast<uint64_t>(&info), sizeof info, data}));
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace

void AddDlfcnFunctions(BionicRuntime&, FamilyTable& t) {
  // One handle list, shared by the dlopen and dlsym lambdas.
  auto handles = std::make_shared<DlopenHandles>();
  t.Add("dlopen", [handles](const char* name, int32_t) -> uint64_t {
    std::string text = name == nullptr ? std::string() : std::string(name);
    if (!IsProvided(text)) {
      SetDlerror("dlopen: library not found: " + text);
      return 0;
    }
    return reinterpret_cast<uint64_t>(handles->Add(std::move(text)));
  });
  t.Add("dlsym", [handles](BionicRuntime& rt, uint64_t handle, const char* symbol) {
    return Dlsym(rt, *handles, handle, symbol);
  });
  // Handles are never freed, so dlclose only reports success.
  t.Add("dlclose", [](uint64_t) { return int32_t{0}; });
  t.Add("dlerror", Dlerror);
  t.Add("dl_iterate_phdr", DlIteratePhdr);
}
