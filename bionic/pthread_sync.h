#pragma once
// The game's mutexes, read-write locks, conditions and semaphores. The guest
// object's address is only a key: each address in use has one host object,
// made on first use and dropped by the matching destroy. Callers hold a
// shared reference while they use it, so a destroy never frees an object
// under a waiter.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "bionic/bionic_runtime.h"
#include "bionic/family_table.h"

// Recursive: the owner may lock again, each lock needs one unlock.
class GuestMutex {
 public:
  int Lock();     // 0, or EAGAIN at the depth limit
  int TryLock();  // 0, EBUSY when another thread holds it, or EAGAIN at the depth limit
  int Unlock();   // 0, or EPERM when the caller does not hold it

 private:
  std::mutex state_;
  std::condition_variable released_;
  std::thread::id owner_;
  uint32_t depth_ = 0;
};

class GuestCond {
 public:
  void Signal();
  void Broadcast();
  // Releases one level of `mutex` for the wait and takes it again after.
  void Wait(GuestMutex& mutex);
  // Absolute CLOCK_REALTIME deadline; 0 on a wake-up, ETIMEDOUT once it has passed.
  int TimedWait(GuestMutex& mutex, int64_t seconds, int64_t nanoseconds);
  // Threads blocked in a wait now (their mutex level already released).
  int Waiters();

 private:
  std::mutex internal_;
  std::condition_variable condition_;
  int waiters_ = 0;
};

class GuestSemaphore {
 public:
  int Init(uint32_t value);  // 0, or EINVAL above the largest count
  void Wait();
  int Post();  // 0, or EOVERFLOW at the largest count
  // Threads blocked in Wait now.
  int Waiters();

 private:
  std::mutex state_;
  std::condition_variable posted_;
  int32_t count_ = 0;
  int waiters_ = 0;
};

class GuestSyncTable {
 public:
  explicit GuestSyncTable(std::mutex& runtimeLock) : runtimeLock_(runtimeLock) {}

  std::shared_ptr<GuestMutex> MutexFor(uint64_t address);
  std::shared_ptr<GuestCond> CondFor(uint64_t address);
  std::shared_ptr<GuestSemaphore> SemaphoreFor(uint64_t address);
  void DestroyMutex(uint64_t address);
  void DestroyCond(uint64_t address);
  void DestroySemaphore(uint64_t address);

 private:
  std::mutex& runtimeLock_;
  std::unordered_map<uint64_t, std::shared_ptr<GuestMutex>> mutexes_;  // also the read-write locks
  std::unordered_map<uint64_t, std::shared_ptr<GuestCond>> conds_;
  std::unordered_map<uint64_t, std::shared_ptr<GuestSemaphore>> semaphores_;
};
