#pragma once
// Thread contexts whose thread has ended, kept with their recompiler
// instances and code caches for the next new thread of the same GuestCpu:
// building an instance costs far more than the rest of a thread's start.
// Code changes reach a kept context as they reach a live one: the next thread
// drops the changed ranges before it runs guest code.
#include <cstddef>
#include <cstdint>
#include <memory>

struct GuestThreadContext;

namespace guest {

// Idle contexts kept at most, across every GuestCpu.
constexpr size_t kIdleContextLimit = 8;

// A GuestCpu's contexts are kept only between these two calls; closing frees
// its idle ones.
void OpenContextPool(uint64_t cpuSerial);
void CloseContextPool(uint64_t cpuSerial);

// The most recently kept idle context of that GuestCpu, without stack or TLS
// page; null when there is none.
std::unique_ptr<GuestThreadContext> TakeIdleContext(uint64_t cpuSerial);

// Releases the context's stack and TLS page, then keeps it (the oldest idle
// one makes room) or frees it when its GuestCpu is gone or its thread ended
// inside a guest call.
void RetireContext(std::unique_ptr<GuestThreadContext> ctx);

// Frees every idle context, which gives their exclusive-monitor slots back.
void DropIdleContexts();

size_t IdleContextCount();

}  // namespace guest
