/*
 * Backs guest mutexes, condition variables and semaphores with host objects looked up by the guest
 * address of their pthread object. The tables create an object on first use of an address, under
 * the runtime lock, and hand out shared pointers so a concurrent destroy cannot free an object
 * still in use. GuestMutex is recursive, with an owning host thread and a depth, and blocks on a
 * condition variable until the depth returns to zero. GuestCond parks waiters on its own internal
 * lock and condition variable while the guest mutex is released, and a timed wait turns the
 * guest's absolute realtime deadline into 100-nanosecond ticks.
 */
#include "bionic/pthread_sync.h"

#include <cerrno>
#include <chrono>
#include <limits>
#include <utility>

#include "bionic/families.h"

namespace {

// At this depth Lock and TryLock return EAGAIN, so the counter never wraps back to 0.
constexpr uint32_t kMaxMutexDepth = std::numeric_limits<uint32_t>::max();
// A single wait lasts at most one day; TimedWait waits again as needed for longer deadlines.
constexpr int64_t kMaxWaitMs = 86'400'000;
constexpr int64_t kTicksPerMs = 10'000;  // 100-nanosecond ticks

// table[address] makes an empty slot for an unseen address, so any address, even one never passed
// to an init call, gets an object on first use.
template <typename T>
std::shared_ptr<T> FindOrMake(std::mutex& lock, std::unordered_map<uint64_t, std::shared_ptr<T>>& table,
                              uint64_t address) {
  std::lock_guard<std::mutex> guard(lock);
  std::shared_ptr<T>& slot = table[address];
  if (!slot) slot = std::make_shared<T>();
  return slot;
}

template <typename T>
void Forget(std::mutex& lock, std::unordered_map<uint64_t, std::shared_ptr<T>>& table, uint64_t address) {
  // Declared before the guard, so it is destroyed after the guard releases the lock and the
  // object's destructor runs outside the runtime lock. An unknown address changes nothing.
  std::shared_ptr<T> dropped;
  std::lock_guard<std::mutex> guard(lock);
  auto it = table.find(address);
  if (it == table.end()) return;
  dropped = std::move(it->second);
  table.erase(it);
}

// Saturates, so a deadline far in the future never wraps into the past.
int64_t DeadlineTicks(int64_t seconds, int64_t nanoseconds) {
  // __int128 keeps seconds times 10^9 from overflowing; e.g. 2 s and 500 ns give (2000000000 +
  // 500) / 100 = 20000005 ticks.
  __int128 ticks = (static_cast<__int128>(seconds) * 1'000'000'000 + nanoseconds) / 100;
  if (ticks > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (ticks < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ticks);
}

// Deadlines are read against the realtime clock, the default clock of pthread_cond_timedwait.
int64_t RealtimeTicks() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

// Used to measure elapsed time, which realtime clock changes must not affect.
int64_t MonotonicTicks() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

}  // namespace

// A second Lock by the owner only deepens the count. Otherwise the predicate wait keeps blocking
// through spurious wake-ups until the depth is 0.
int GuestMutex::Lock() {
  std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(state_);
  if (depth_ > 0 && owner_ == self) {
    if (depth_ == kMaxMutexDepth) return EAGAIN;
    ++depth_;
    return 0;
  }
  released_.wait(lock, [this] { return depth_ == 0; });
  owner_ = self;
  depth_ = 1;
  return 0;
}

// Never blocks: another owner gives EBUSY.
int GuestMutex::TryLock() {
  std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(state_);
  if (depth_ == 0) {
    owner_ = self;
    depth_ = 1;
    return 0;
  }
  if (owner_ != self) return EBUSY;
  if (depth_ == kMaxMutexDepth) return EAGAIN;
  ++depth_;
  return 0;
}

// A caller that is not the owner gets EPERM. The notify comes only when the depth reaches 0, and
// after state_ is released, so the woken thread can take it at once.
int GuestMutex::Unlock() {
  std::unique_lock<std::mutex> lock(state_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return EPERM;
  if (--depth_ > 0) return 0;
  owner_ = std::thread::id();
  lock.unlock();
  released_.notify_one();
  return 0;
}

void GuestCond::Signal() {
  std::lock_guard<std::mutex> lock(internal_);
  condition_.notify_one();
}

void GuestCond::Broadcast() {
  std::lock_guard<std::mutex> lock(internal_);
  condition_.notify_all();
}

// internal_ is taken before the guest mutex is released, and Signal needs internal_, so a signal
// sent between the release and the wait cannot be lost. internal_ is let go before the mutex is
// retaken, so a thread blocked here never holds it while other threads signal.
void GuestCond::Wait(GuestMutex& mutex) {
  std::unique_lock<std::mutex> lock(internal_);
  mutex.Unlock();
  ++waiters_;
  condition_.wait(lock);
  --waiters_;
  lock.unlock();
  mutex.Lock();
}

// Counts threads currently blocked in Wait or TimedWait.
int GuestCond::Waiters() {
  std::lock_guard<std::mutex> lock(internal_);
  return waiters_;
}

int GuestCond::TimedWait(GuestMutex& mutex, int64_t seconds, int64_t nanoseconds) {
  int64_t deadline = DeadlineTicks(seconds, nanoseconds);
  int64_t now = RealtimeTicks();
  // A deadline already passed still releases and retakes the mutex, then reports ETIMEDOUT without
  // waiting.
  if (deadline <= now) {
    mutex.Unlock();
    mutex.Lock();
    return ETIMEDOUT;
  }
  int64_t remaining = deadline - now;
  // Rounded up to whole milliseconds: 25000 ticks, 2.5 ms, gives 3 ms, so the wait never ends
  // before the deadline.
  int64_t waitMs = remaining / kTicksPerMs + (remaining % kTicksPerMs != 0 ? 1 : 0);
  bool capped = waitMs > kMaxWaitMs;
  if (capped) waitMs = kMaxWaitMs;
  // Taken before waiting, so the elapsed time covers the whole wait.
  int64_t start = MonotonicTicks();
  std::unique_lock<std::mutex> lock(internal_);
  mutex.Unlock();
  ++waiters_;
  bool timedOut = condition_.wait_for(lock, std::chrono::milliseconds(waitMs)) == std::cv_status::timeout;
  --waiters_;
  lock.unlock();
  mutex.Lock();
  // A capped or early time-out is a wake-up: the guest tests its condition and waits again.
  if (timedOut && !capped && MonotonicTicks() - start >= remaining) return ETIMEDOUT;
  return 0;
}

// Each returns the object for an address, created on first use; holding the pointer keeps it alive
// across a destroy.
std::shared_ptr<GuestMutex> GuestSyncTable::MutexFor(uint64_t address) {
  return FindOrMake(runtimeLock_, mutexes_, address);
}

std::shared_ptr<GuestCond> GuestSyncTable::CondFor(uint64_t address) {
  return FindOrMake(runtimeLock_, conds_, address);
}

std::shared_ptr<GuestSemaphore> GuestSyncTable::SemaphoreFor(uint64_t address) {
  return FindOrMake(runtimeLock_, semaphores_, address);
}

// Drops the object; a later use of the same address gets a new one.
void GuestSyncTable::DestroyMutex(uint64_t address) { Forget(runtimeLock_, mutexes_, address); }

void GuestSyncTable::DestroyCond(uint64_t address) { Forget(runtimeLock_, conds_, address); }

void GuestSyncTable::DestroySemaphore(uint64_t address) { Forget(runtimeLock_, semaphores_, address); }

namespace {

int32_t AnswerZero() { return 0; }

// The attribute is ignored, so every mutex is recursive whatever type was asked for.
int32_t MutexInit(BionicRuntime& rt, uint64_t mutex, uint64_t) {
  rt.SyncObjects().MutexFor(mutex);
  return 0;
}

int32_t MutexDestroy(BionicRuntime& rt, uint64_t mutex) {
  rt.SyncObjects().DestroyMutex(mutex);
  return 0;
}

// Errors are returned as values, pthread style, with errno left alone.
int32_t MutexLock(BionicRuntime& rt, uint64_t mutex) { return rt.SyncObjects().MutexFor(mutex)->Lock(); }

int32_t MutexTrylock(BionicRuntime& rt, uint64_t mutex) { return rt.SyncObjects().MutexFor(mutex)->TryLock(); }

int32_t MutexUnlock(BionicRuntime& rt, uint64_t mutex) { return rt.SyncObjects().MutexFor(mutex)->Unlock(); }

int32_t CondInit(BionicRuntime& rt, uint64_t cond, uint64_t) {
  rt.SyncObjects().CondFor(cond);
  return 0;
}

int32_t CondDestroy(BionicRuntime& rt, uint64_t cond) {
  rt.SyncObjects().DestroyCond(cond);
  return 0;
}

int32_t CondSignal(BionicRuntime& rt, uint64_t cond) {
  rt.SyncObjects().CondFor(cond)->Signal();
  return 0;
}

int32_t CondBroadcast(BionicRuntime& rt, uint64_t cond) {
  rt.SyncObjects().CondFor(cond)->Broadcast();
  return 0;
}

// Both pointers are held across the wait, so a concurrent destroy cannot free either object before
// the call returns.
int32_t CondWait(BionicRuntime& rt, uint64_t cond, uint64_t mutex) {
  std::shared_ptr<GuestCond> c = rt.SyncObjects().CondFor(cond);
  std::shared_ptr<GuestMutex> m = rt.SyncObjects().MutexFor(mutex);
  c->Wait(*m);
  return 0;
}

// abstime is read as two 64-bit words, seconds and then nanoseconds, of an absolute realtime
// deadline.
int32_t CondTimedwait(BionicRuntime& rt, uint64_t cond, uint64_t mutex, const int64_t* abstime) {
  std::shared_ptr<GuestCond> c = rt.SyncObjects().CondFor(cond);
  std::shared_ptr<GuestMutex> m = rt.SyncObjects().MutexFor(mutex);
  // Bionic reads a missing deadline as no limit.
  if (abstime == nullptr) {
    c->Wait(*m);
    return 0;
  }
  return c->TimedWait(*m, abstime[0], abstime[1]);
}

}  // namespace

void AddSyncFunctions(BionicRuntime&, FamilyTable& t) {
  // Attribute calls have no effect; settype changes nothing, since every mutex is already
  // recursive.
  t.Add("pthread_mutexattr_init", AnswerZero);
  t.Add("pthread_mutexattr_destroy", AnswerZero);
  t.Add("pthread_mutexattr_settype", AnswerZero);
  t.Add("pthread_mutex_init", MutexInit);
  t.Add("pthread_mutex_destroy", MutexDestroy);
  t.Add("pthread_mutex_lock", MutexLock);
  t.Add("pthread_mutex_trylock", MutexTrylock);
  t.Add("pthread_mutex_unlock", MutexUnlock);
  // Read-write locks are the same recursive mutexes, without a shared mode.
  t.Add("pthread_rwlock_init", MutexInit);
  t.Add("pthread_rwlock_destroy", MutexDestroy);
  t.Add("pthread_rwlock_rdlock", MutexLock);
  t.Add("pthread_rwlock_wrlock", MutexLock);
  t.Add("pthread_rwlock_unlock", MutexUnlock);
  t.Add("pthread_cond_init", CondInit);
  t.Add("pthread_cond_destroy", CondDestroy);
  t.Add("pthread_cond_signal", CondSignal);
  t.Add("pthread_cond_broadcast", CondBroadcast);
  t.Add("pthread_cond_wait", CondWait);
  t.Add("pthread_cond_timedwait", CondTimedwait);
}
