/*
 * Counting semaphores for the guest. Each sem_* call looks up the host GuestSemaphore for the
 * guest address, which is made on first use, and reports failures as -1 with errno set. The count
 * stays between 0 and INT32_MAX.
 */
#include <cerrno>
#include <limits>

#include "bionic/families.h"
#include "bionic/guest_errno.h"
#include "bionic/pthread_sync.h"

namespace {

constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();

// The sem_* calls answer failures the POSIX way: -1 with errno set.
int32_t ErrnoResult(int error) {
  if (error == 0) return 0;
  SetGuestErrno(error);
  return -1;
}

}  // namespace

int GuestSemaphore::Init(uint32_t value) {
  // Values above INT32_MAX, such as 0x80000000, fail with EINVAL and leave the count unchanged.
  if (value > static_cast<uint32_t>(kMaxCount)) return EINVAL;
  std::lock_guard<std::mutex> lock(state_);
  count_ = static_cast<int32_t>(value);
  return 0;
}

void GuestSemaphore::Wait() {
  std::unique_lock<std::mutex> lock(state_);
  ++waiters_;
  // The predicate rechecks the count after every wake-up. A spurious wake, or a post already taken
  // by another waiter, keeps this thread blocked.
  posted_.wait(lock, [this] { return count_ > 0; });
  --waiters_;
  --count_;
}

int GuestSemaphore::Waiters() {
  std::lock_guard<std::mutex> lock(state_);
  return waiters_;
}

int GuestSemaphore::Post() {
  std::unique_lock<std::mutex> lock(state_);
  if (count_ == kMaxCount) return EOVERFLOW;
  ++count_;
  // Notifying after unlocking lets the woken waiter take state_ without blocking on it again.
  lock.unlock();
  posted_.notify_one();
  return 0;
}

namespace {

// The middle argument is not used.
int32_t SemInit(BionicRuntime& rt, uint64_t sem, uint64_t, uint32_t value) {
  return ErrnoResult(rt.SyncObjects().SemaphoreFor(sem)->Init(value));
}

int32_t SemDestroy(BionicRuntime& rt, uint64_t sem) {
  rt.SyncObjects().DestroySemaphore(sem);
  return 0;
}

int32_t SemWait(BionicRuntime& rt, uint64_t sem) {
  rt.SyncObjects().SemaphoreFor(sem)->Wait();
  return 0;
}

int32_t SemPost(BionicRuntime& rt, uint64_t sem) { return ErrnoResult(rt.SyncObjects().SemaphoreFor(sem)->Post()); }

// Named semaphores need a shared namespace the guest never has.
uint64_t SemOpen() {
  SetGuestErrno(ENOSYS);
  return ~uint64_t{0};
}

int32_t AnswerZero() { return 0; }

}  // namespace

void AddSemaphoreFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("sem_init", SemInit);
  t.Add("sem_destroy", SemDestroy);
  t.Add("sem_wait", SemWait);
  t.Add("sem_post", SemPost);
  t.Add("sem_open", SemOpen);
  t.Add("sem_close", AnswerZero);
  t.Add("sem_unlink", AnswerZero);
}
