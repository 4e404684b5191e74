#pragma once
// Waiting in tests. A test waits for the event it needs (a count, a file, a
// frame, a line); the limit only turns a hang into a failure, so it is
// minutes: a busy machine makes a test slower, never failing. ctest's own
// limit per test (tests/CMakeLists.txt) lies beyond it.
#include <algorithm>
#include <chrono>
#include <thread>

inline constexpr std::chrono::milliseconds kHangLimit{std::chrono::minutes(5)};

// Polls `done` until it holds; false only when `limit` passed first.
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds limit = kHangLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::chrono::milliseconds nap{1};
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(nap);
    nap = std::min(nap * 2, std::chrono::milliseconds(20));
  }
  return true;
}
