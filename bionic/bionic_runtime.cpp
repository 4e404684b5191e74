/*
 * Wires the runtime to the CPU, loader and file system it is handed, forwards symbol registration
 * to the loader, and runs the one-time network start-up whenever the runtime is set online.
 */
#include "bionic/bionic_runtime.h"

#include <csignal>
#include <mutex>

#include "bionic/pthread.h"
#include "bionic/pthread_sync.h"

bool InitNetworkOnce() {
  static std::once_flag once;
  bool ranNow = false;
  // Linux sockets need no start-up, but a send must never raise SIGPIPE.
  std::call_once(once, [&ranNow] {
    std::signal(SIGPIPE, SIG_IGN);
    ranNow = true;
  });
  return ranNow;
}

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

void BionicRuntime::SetOnline(bool online) {
  online_ = online;
  if (online) InitNetworkOnce();
}
