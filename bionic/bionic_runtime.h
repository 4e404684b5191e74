#pragma once
// The object through which the host answers the game's imports of Android's
// C library, math library, dynamic linker, log library, zlib and pthreads.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "guest/elf_loader.h"
#include "guest/guest_cpu.h"

class VirtualFs;
class GuestThreadTable;
class GuestSyncTable;

// (library name, symbol name) -> guest address, or 0 when it does not answer.
using DlsymHook = std::function<uint64_t(const std::string& library, const std::string& symbol)>;

// The process's one-time network start-up. Returns true only for the call
// that ran it; later calls do nothing.
bool InitNetworkOnce();

class BionicRuntime {
 public:
  BionicRuntime(GuestCpu* cpu, ElfLoader* loader, VirtualFs* fs);
  ~BionicRuntime();
  BionicRuntime(const BionicRuntime&) = delete;
  BionicRuntime& operator=(const BionicRuntime&) = delete;

  void RegisterAll();
  void RegisterSdkStubs();
  // The names each of the two enters, in row order.
  static std::vector<std::string> CLibraryNames();
  static std::vector<std::string> SdkStubNames();
  void SetOnline(bool online);
  void SetDlsymHook(DlsymHook&& hook) { dlsymHook_ = std::move(hook); }
  uint64_t RegisterSymbol(const std::string& name, HostFunction&& fn);

  GuestCpu* Cpu() const { return cpu_; }
  ElfLoader* Loader() const { return loader_; }
  VirtualFs* Fs() const { return fs_; }
  bool IsOnline() const { return online_; }
  const DlsymHook& Hook() const { return dlsymHook_; }
  // Guest threads and synchronisation objects; both tables share one lock.
  GuestThreadTable& Threads() const { return *threads_; }
  GuestSyncTable& SyncObjects() const { return *syncObjects_; }

  // Written directly by the start-up code for a recognised build; usleep
  // returns at once when its caller's return address lies in [start, end).
  bool skipSleep = false;
  uint64_t skipSleepStart = 0;
  uint64_t skipSleepEnd = 0;

 private:
  GuestCpu* cpu_;
  ElfLoader* loader_;
  VirtualFs* fs_;
  DlsymHook dlsymHook_;
  bool online_ = false;
  std::mutex runtimeLock_;
  std::unique_ptr<GuestThreadTable> threads_;
  std::unique_ptr<GuestSyncTable> syncObjects_;
};
