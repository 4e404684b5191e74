#pragma once
// Guest threads: each thread the game makes with pthread_create is a host
// thread with a guest thread id counting up from 100; ids and records live in
// a table guarded by the runtime lock, which the synchronisation objects share.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

struct GuestThreadRecord {
  // Empty once the thread has been joined or detached.
  std::thread hostThread;
  // The start routine's result; the finishing thread writes it.
  std::atomic<uint64_t> result{0};
};

class GuestThreadTable {
 public:
  static constexpr uint64_t kFirstThreadId = 100;

  explicit GuestThreadTable(std::mutex& runtimeLock) : runtimeLock_(runtimeLock) {}
  ~GuestThreadTable();
  GuestThreadTable(const GuestThreadTable&) = delete;
  GuestThreadTable& operator=(const GuestThreadTable&) = delete;

  // Runs `body` on a new host thread under the next guest id, which is written
  // to *idOut (when not null) before the thread starts. 0, or EAGAIN when the
  // host refuses the thread.
  int Create(uint64_t* idOut, std::function<uint64_t()> body);
  // Waits for the thread, hands out its result and forgets the id. 0, or
  // EDEADLK when the calling thread names itself.
  int Join(uint64_t id, uint64_t* resultOut);
  // Lets the thread end on its own; its record stays until joined.
  int Detach(uint64_t id);

  uint32_t NextKey() { return nextKey_.fetch_add(1); }

 private:
  std::mutex& runtimeLock_;
  std::atomic<uint64_t> nextId_{kFirstThreadId};
  std::atomic<uint32_t> nextKey_{1};
  std::unordered_map<uint64_t, std::shared_ptr<GuestThreadRecord>> records_;
};
