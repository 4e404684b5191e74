/*
 * One relaxed atomic bool: any thread reads it without a lock, and it orders no other data.
 */
#include "platform/verbose.h"

#include <atomic>

namespace {
std::atomic<bool> verboseLogging{false};
}

bool IsVerboseLogging() { return verboseLogging.load(std::memory_order_relaxed); }
void SetVerboseLogging(bool on) { verboseLogging.store(on, std::memory_order_relaxed); }
