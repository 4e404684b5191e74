#include <cerrno>
#include <limits>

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
  if (value > static_cast<uint32_t>(kMaxCount)) return EINVAL;
  std::lock_guard<std::mutex> lock(state_);
  count_ = static_cast<int32_t>(value);
  return 0;
}

void GuestSemaphore::Wait() {
  std::unique_lock<std::mutex> lock(state_);
  posted_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

int GuestSemaphore::Post() {
  std::unique_lock<std::mutex> lock(state_);
  if (count_ == kMaxCount) return EOVERFLOW;
  ++count_;
  lock.unlock();
  posted_.notify_one();
  return 0;
}

void AddSemaphoreFunctions(BionicRuntime& rt, FamilyTable& t) {
  GuestSyncTable* sync = &rt.SyncObjects();
  t.Add("sem_init", [sync](uint64_t sem, uint64_t, uint32_t value) -> int32_t {
    return ErrnoResult(sync->SemaphoreFor(sem)->Init(value));
  });
  t.Add("sem_destroy", [sync](uint64_t sem) -> int32_t {
    sync->DestroySemaphore(sem);
    return 0;
  });
  t.Add("sem_wait", [sync](uint64_t sem) -> int32_t {
    sync->SemaphoreFor(sem)->Wait();
    return 0;
  });
  t.Add("sem_post", [sync](uint64_t sem) -> int32_t { return ErrnoResult(sync->SemaphoreFor(sem)->Post()); });
  t.Add("sem_open", [] {
    SetGuestErrno(ENOSYS);
    return ~uint64_t{0};
  });
  auto zero = [] { return int32_t{0}; };
  t.Add("sem_close", zero);
  t.Add("sem_unlink", zero);
}
