/*
 * Runs guest threads as host threads and supplies the pthread calls built on them. Create takes
 * the next id, records it in the table under the runtime lock, and starts a host thread that sets
 * its thread-local guest id, runs the guest routine and stores the result in the shared record.
 * Join and Detach remove the std::thread handle from its record under the lock, then join or
 * detach it outside the lock. Thread-specific values live in a per-host-thread map, and
 * pthread_once coordinates callers through an atomic word in guest memory.
 */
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
  // The start copy holds the id and a share of the record, so the record outlives its table entry
  // until the thread has stored its result.
  uint64_t id;
  std::shared_ptr<GuestThreadRecord> record;
  std::function<uint64_t()> body;
};

void GuestThreadEntry(GuestThreadStart start) {
  // Set before the body runs, so pthread_self and Join's self-join test see this thread's id from
  // inside guest code.
  ThreadLocals().guestThreadId = start.id;
  start.record->result.store(start.body());
}

}  // namespace

// Destroying a joinable std::thread terminates the process, so every handle still held is
// detached.
GuestThreadTable::~GuestThreadTable() {
  std::lock_guard<std::mutex> guard(runtimeLock_);
  for (auto& [id, record] : records_) {
    if (record->hostThread.joinable()) record->hostThread.detach();
  }
}

int GuestThreadTable::Create(uint64_t* idOut, std::function<uint64_t()> body) {
  // fetch_add gives each caller a distinct id, counting up from 100, without taking the lock.
  uint64_t id = nextId_.fetch_add(1);
  auto record = std::make_shared<GuestThreadRecord>();
  // Held until the handle is stored, so a thread that detaches or joins
  // itself at once finds its record complete.
  std::lock_guard<std::mutex> guard(runtimeLock_);
  records_.emplace(id, record);
  if (idOut) std::memcpy(idOut, &id, sizeof id);
  // std::thread throws system_error when the host cannot start a thread; the entry is then removed
  // again and the guest gets EAGAIN.
  try {
    record->hostThread = std::thread(GuestThreadEntry, GuestThreadStart{id, record, std::move(body)});
  } catch (const std::system_error&) {
    records_.erase(id);
    return EAGAIN;
  }
  return 0;
}

// An unknown id returns 0, and so does one already joined.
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
  // The join happens outside the lock, so the finishing thread can still take the runtime lock,
  // for instance in a guest mutex, without deadlocking against this caller.
  if (host.joinable()) host.join();
  if (resultOut) *resultOut = record->result.load();
  std::lock_guard<std::mutex> guard(runtimeLock_);
  auto it = records_.find(id);
  // The entry is erased only if it still holds this same record.
  if (it != records_.end() && it->second == record) records_.erase(it);
  return 0;
}

// An unknown id returns 0; the record stays in the table afterwards.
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

namespace {

int32_t AnswerZero() { return 0; }

int32_t PthreadCreate(BionicRuntime& rt, uint64_t* idOut, uint64_t, uint64_t routine, uint64_t arg) {
  GuestCpu* cpu = rt.Cpu();
  // The attribute argument is ignored; the routine's return value, with arg as its only argument,
  // becomes the thread's result.
  return rt.Threads().Create(idOut, [cpu, routine, arg] { return cpu->CallGuest(routine, {arg}); });
}

int32_t PthreadJoin(BionicRuntime& rt, uint64_t id, uint64_t* resultOut) { return rt.Threads().Join(id, resultOut); }

int32_t PthreadDetach(BionicRuntime& rt, uint64_t id) { return rt.Threads().Detach(id); }

// Ends the innermost running guest call with X0, the exit value, as its result.
void PthreadExit(CpuContext& ctx) { ctx.Jit()->HaltExecution(Dynarmic::HaltReason::UserDefined1); }

uint64_t PthreadSelf() { return ThreadLocals().guestThreadId; }

int32_t PthreadEqual(uint64_t a, uint64_t b) { return a == b ? 1 : 0; }

int32_t PthreadKeyCreate(BionicRuntime& rt, uint32_t* key, uint64_t) {
  *key = rt.Threads().NextKey();
  return 0;
}

// The map belongs to the calling host thread, so values never cross threads; an unset key reads 0.
uint64_t PthreadGetspecific(uint32_t key) {
  auto& values = ThreadLocals().keyValues;
  auto it = values.find(key);
  return it == values.end() ? 0 : it->second;
}

int32_t PthreadSetspecific(uint32_t key, uint64_t value) {
  ThreadLocals().keyValues[key] = value;
  return 0;
}

// The control word goes 0 to 1 to 2, meaning unrun, running and done. Only the caller whose
// compare-exchange moves it from 0 runs the routine; every other caller yields until it reads 2,
// so none returns before the routine has finished.
int32_t PthreadOnce(BionicRuntime& rt, uint32_t* control, uint64_t routine) {
  std::atomic_ref<uint32_t> word(*control);
  uint32_t unrun = 0;
  if (word.compare_exchange_strong(unrun, 1)) {
    rt.Cpu()->CallGuest(routine);
    word.exchange(2);
    return 0;
  }
  while (word.load() != 2) std::this_thread::yield();
  return 0;
}

int32_t SchedYield() {
  std::this_thread::yield();
  return 0;
}

}  // namespace

void AddPthreadFunctions(BionicRuntime&, FamilyTable& t) {
  // Attributes, including detach state and stack size, have no effect.
  t.Add("pthread_attr_init", AnswerZero);
  t.Add("pthread_attr_destroy", AnswerZero);
  t.Add("pthread_attr_setdetachstate", AnswerZero);
  t.Add("pthread_attr_setstacksize", AnswerZero);
  t.Add("pthread_create", PthreadCreate);
  t.Add("pthread_join", PthreadJoin);
  t.Add("pthread_detach", PthreadDetach);
  t.Add("pthread_exit", PthreadExit);
  t.Add("pthread_self", PthreadSelf);
  t.Add("pthread_equal", PthreadEqual);
  t.Add("pthread_key_create", PthreadKeyCreate);
  t.Add("pthread_key_delete", AnswerZero);
  t.Add("pthread_getspecific", PthreadGetspecific);
  t.Add("pthread_setspecific", PthreadSetspecific);
  t.Add("pthread_once", PthreadOnce);
  t.Add("sched_yield", SchedYield);
}
