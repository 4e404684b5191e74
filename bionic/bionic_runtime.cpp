#include "bionic/bionic_runtime.h"

#include "bionic/pthread.h"
#include "bionic/pthread_sync.h"

BionicRuntime::BionicRuntime(GuestCpu* cpu, ElfLoader* loader, VirtualFs* fs)
    : cpu_(cpu),
      loader_(loader),
      fs_(fs),
      threads_(std::make_unique<GuestThreadTable>(runtimeLock_)),
      syncObjects_(std::make_unique<GuestSyncTable>(runtimeLock_)) {}

BionicRuntime::~BionicRuntime() = default;

uint64_t BionicRuntime::RegisterSymbol(const std::string& name, HostFunction&& fn) {
  return loader_->RegisterHostFunction(name, std::move(fn));
}

void BionicRuntime::SetOnline(bool online) { online_ = online; }
