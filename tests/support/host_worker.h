#pragma once
// A host thread that runs the steps a test hands it, one at a time, and lives
// until the test lets it go: a thread that keeps its guest context while other
// threads change what that context depends on.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// Runs `body` on a new host thread and returns once the thread has ended,
// its guest context retired with it.
inline void OnNewThread(const std::function<void()>& body) { std::thread(body).join(); }

class HostWorker {
 public:
  HostWorker() : thread_([this] { Serve(); }) {}
  ~HostWorker() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  HostWorker(const HostWorker&) = delete;
  HostWorker& operator=(const HostWorker&) = delete;

  // Runs `step` on the worker; returns once it is done.
  void Run(std::function<void()> step) {
    std::unique_lock<std::mutex> hold(lock_);
    step_ = std::move(step);
    busy_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return !busy_; });
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return busy_ || stop_; });
      if (!busy_) return;
      std::function<void()> step = std::move(step_);
      hold.unlock();
      step();
      hold.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex lock_;  // guards step_, busy_ and stop_
  std::condition_variable changed_;
  std::function<void()> step_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest exists
};
