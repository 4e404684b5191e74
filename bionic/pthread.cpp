#include "bionic/pthread.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <dynarmic/interface/halt_reason.h>

#include "bionic/families.h"
#include "bionic/thread_locals.h"

namespace {

// The new host thread's own copy of what it needs; it ends with the thread.
struct GuestThreadStart {
  uint64_t id;
  std::shared_ptr<GuestThreadRecord> record;
  std::function<uint64_t()> body;
};

void GuestThreadEntry(GuestThreadStart start) {
  ThreadLocals().guestThreadId = start.id;
  start.record->result.store(start.body());
}

}  // namespace

GuestThreadTable::~GuestThreadTable() {
  std::lock_guard<std::mutex> guard(runtimeLock_);
  for (auto& [id, record] : records_) {
    if (record->hostThread.joinable()) record->hostThread.detach();
  }
}

int GuestThreadTable::Create(uint64_t* idOut, std::function<uint64_t()> body) {
  uint64_t id = nextId_.fetch_add(1);
  auto record = std::make_shared<GuestThreadRecord>();
  // Held until the handle is stored, so a thread that detaches or joins
  // itself at once finds its record complete.
  std::lock_guard<std::mutex> guard(runtimeLock_);
  records_.emplace(id, record);
  if (idOut) std::memcpy(idOut, &id, sizeof id);
  try {
    record->hostThread = std::thread(GuestThreadEntry, GuestThreadStart{id, record, std::move(body)});
  } catch (const std::system_error&) {
    records_.erase(id);
    return EAGAIN;
  }
  return 0;
}

int GuestThreadTable::Join(uint64_t id, uint64_t* resultOut) {
  std::shared_ptr<GuestThreadRecord> record;
  std::thread host;
  {
    std::lock_guard<std::mutex> guard(runtimeLock_);
    auto it = records_.find(id);
    if (it == records_.end()) return 0;
    if (id == ThreadLocals().guestThreadId) return EDEADLK;
    record = it->second;
    // Taken out under the lock: only one caller ever joins or detaches it.
    host = std::move(record->hostThread);
  }
  if (host.joinable()) host.join();
  if (resultOut) *resultOut = record->result.load();
  std::lock_guard<std::mutex> guard(runtimeLock_);
  auto it = records_.find(id);
  if (it != records_.end() && it->second == record) records_.erase(it);
  return 0;
}

int GuestThreadTable::Detach(uint64_t id) {
  std::thread host;
  {
    std::lock_guard<std::mutex> guard(runtimeLock_);
    auto it = records_.find(id);
    if (it == records_.end()) return 0;
    host = std::move(it->second->hostThread);
  }
  if (host.joinable()) host.detach();
  return 0;
}

void AddPthreadFunctions(BionicRuntime& rt, FamilyTable& t) {
  auto zero = [] { return int32_t{0}; };
  t.Add("pthread_attr_init", zero);
  t.Add("pthread_attr_destroy", zero);
  t.Add("pthread_attr_setdetachstate", zero);
  t.Add("pthread_attr_setstacksize", zero);
  t.Add("pthread_create", [&rt](uint64_t* idOut, uint64_t, uint64_t routine, uint64_t arg) -> int32_t {
    GuestCpu* cpu = rt.Cpu();
    return rt.Threads().Create(idOut, [cpu, routine, arg] { return cpu->CallGuest(routine, {arg}); });
  });
  t.Add("pthread_join",
        [&rt](uint64_t id, uint64_t* resultOut) -> int32_t { return rt.Threads().Join(id, resultOut); });
  t.Add("pthread_detach", [&rt](uint64_t id) -> int32_t { return rt.Threads().Detach(id); });
  // Ends the innermost running guest call with X0, the exit value, as its result.
  t.AddRaw("pthread_exit", [](CpuContext& ctx) { ctx.Jit()->HaltExecution(Dynarmic::HaltReason::UserDefined1); });
  t.Add("pthread_self", [] { return ThreadLocals().guestThreadId; });
  t.Add("pthread_equal", [](uint64_t a, uint64_t b) -> int32_t { return a == b ? 1 : 0; });
  t.Add("pthread_key_create", [&rt](uint32_t* key, uint64_t) -> int32_t {
    *key = rt.Threads().NextKey();
    return 0;
  });
  t.Add("pthread_key_delete", zero);
  t.Add("pthread_getspecific", [](uint32_t key) -> uint64_t {
    auto& values = ThreadLocals().keyValues;
    auto it = values.find(key);
    return it == values.end() ? 0 : it->second;
  });
  t.Add("pthread_setspecific", [](uint32_t key, uint64_t value) -> int32_t {
    ThreadLocals().keyValues[key] = value;
    return 0;
  });
  t.Add("pthread_once", [&rt](uint32_t* control, uint64_t routine) -> int32_t {
    std::atomic_ref<uint32_t> word(*control);
    uint32_t unrun = 0;
    if (word.compare_exchange_strong(unrun, 1)) {
      rt.Cpu()->CallGuest(routine);
      word.exchange(2);
      return 0;
    }
    while (word.load() != 2) std::this_thread::yield();
    return 0;
  });
  t.Add("sched_yield", [] {
    std::this_thread::yield();
    return int32_t{0};
  });
}
