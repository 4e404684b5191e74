#include "bionic/bionic_runtime.h"

#include <csignal>
#include <mutex>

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

BionicRuntime::BionicRuntime(GuestCpu* cpu, ElfLoader* loader, VirtualFs* fs) : cpu_(cpu), loader_(loader), fs_(fs) {}

uint64_t BionicRuntime::RegisterSymbol(const std::string& name, HostFunction&& fn) {
  return loader_->RegisterHostFunction(name, std::move(fn));
}

void BionicRuntime::SetOnline(bool online) {
  online_ = online;
  if (online) InitNetworkOnce();
}
