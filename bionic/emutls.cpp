#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bionic/families.h"
#include "bionic/thread_locals.h"

namespace {

// The control record the guest's compiler writes for each emulated TLS variable.
struct EmutlsControl {
  uint64_t size;
  uint64_t align;
  uint64_t unused;
  uint64_t initialValue;
};

void* EmutlsGetAddress(const EmutlsControl* control) {
  std::unique_ptr<uint8_t[]>& block = ThreadLocals().emutlsBlocks[reinterpret_cast<uint64_t>(control)];
  if (!block) {
    uint64_t size = control == nullptr || control->size == 0 ? 8 : control->size;
    // A size the host cannot allocate answers null rather than throwing into guest code.
    block.reset(new (std::nothrow) uint8_t[size]());
    if (!block) return nullptr;
    if (control != nullptr && control->initialValue != 0) {
      std::memcpy(block.get(), reinterpret_cast<const void*>(control->initialValue), size);
    }
  }
  return block.get();
}

}  // namespace

void AddEmutlsFunctions(BionicRuntime&, FamilyTable& t) { t.Add("__emutls_get_address", EmutlsGetAddress); }
