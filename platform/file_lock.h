#pragma once
// flock(2) holds on open descriptors. A hold belongs to the open file
// description, which every child forked meanwhile (by any thread: GLib's
// D-Bus start, an opener) shares until it execs or exits, close-on-exec or
// not. Closing the descriptor alone would leave the hold with such a child,
// and this process's next look would take it for another process's.
namespace platform {

class FlockHold {
 public:
  FlockHold() = default;
  // Takes `fd` over (-1: nothing to lock) and applies `operation` (LOCK_EX
  // or LOCK_SH, with LOCK_NB not to wait), again when a signal cuts it short.
  FlockHold(int fd, int operation);
  // Lets go of the hold, then closes the descriptor.
  ~FlockHold();
  FlockHold(const FlockHold&) = delete;
  FlockHold& operator=(const FlockHold&) = delete;

  bool held() const { return held_; }
  // Another description holds it.
  bool busy() const { return busy_; }
  int fd() const { return fd_; }
  // The descriptor was handed to a process that keeps the hold: it is only
  // closed here.
  void HandedOn() { handed_on_ = true; }

 private:
  int fd_ = -1;
  bool held_ = false;
  bool busy_ = false;
  bool handed_on_ = false;
};

}  // namespace platform
