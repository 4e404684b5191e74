#include "guest/context_pool.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "guest/guest_context.h"

namespace guest {

namespace {

// Contexts to free are declared before the lock guard, so they are freed
// after it is released: freeing takes the recompiler build lock and notes
// the released stack as a code change.
struct ContextPool {
  std::mutex lock;  // guards openCpus and idle
  std::vector<uint64_t> openCpus;
  std::vector<std::unique_ptr<GuestThreadContext>> idle;  // most recent last
};

// Never destroyed: threads still ending during exit retire their contexts.
ContextPool& Pool() {
  static ContextPool* pool = new ContextPool;
  return *pool;
}

bool IsOpen(const ContextPool& pool, uint64_t cpuSerial) {
  return std::find(pool.openCpus.begin(), pool.openCpus.end(), cpuSerial) != pool.openCpus.end();
}

}  // namespace

void OpenContextPool(uint64_t cpuSerial) {
  ContextPool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.lock);
  pool.openCpus.push_back(cpuSerial);
}

void CloseContextPool(uint64_t cpuSerial) {
  ContextPool& pool = Pool();
  std::vector<std::unique_ptr<GuestThreadContext>> freed;
  std::lock_guard<std::mutex> guard(pool.lock);
  std::erase(pool.openCpus, cpuSerial);
  for (auto& ctx : pool.idle) {
    if (ctx->ownerSerial == cpuSerial) freed.push_back(std::move(ctx));
  }
  std::erase(pool.idle, nullptr);
}

std::unique_ptr<GuestThreadContext> TakeIdleContext(uint64_t cpuSerial) {
  ContextPool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.lock);
  for (size_t i = pool.idle.size(); i-- > 0;) {
    if (pool.idle[i]->ownerSerial != cpuSerial) continue;
    std::unique_ptr<GuestThreadContext> ctx = std::move(pool.idle[i]);
    pool.idle.erase(pool.idle.begin() + static_cast<ptrdiff_t>(i));
    return ctx;
  }
  return nullptr;
}

void RetireContext(std::unique_ptr<GuestThreadContext> ctx) {
  ReleaseStackAndTls(ctx.get());
  ContextPool& pool = Pool();
  std::unique_ptr<GuestThreadContext> freed;
  std::lock_guard<std::mutex> guard(pool.lock);
  if (ctx->depth != 0 || !IsOpen(pool, ctx->ownerSerial)) {
    freed = std::move(ctx);
    return;
  }
  ++ctx->threadsBefore;
  StopWatchingLevels(ctx.get());
  if (pool.idle.size() >= kIdleContextLimit) {
    freed = std::move(pool.idle.front());
    pool.idle.erase(pool.idle.begin());
  }
  pool.idle.push_back(std::move(ctx));
}

void DropIdleContexts() {
  ContextPool& pool = Pool();
  std::vector<std::unique_ptr<GuestThreadContext>> freed;
  std::lock_guard<std::mutex> guard(pool.lock);
  freed.swap(pool.idle);
}

size_t IdleContextCount() {
  ContextPool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.lock);
  return pool.idle.size();
}

}  // namespace guest
