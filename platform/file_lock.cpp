#include "platform/file_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FlockHold::FlockHold(int fd, int operation) : fd_(fd) {
  if (fd_ < 0) return;
  int result = 0;
  do {
    result = flock(fd_, operation);
  } while (result != 0 && errno == EINTR);
  held_ = result == 0;
  busy_ = result != 0 && errno == EWOULDBLOCK;
}

FlockHold::~FlockHold() {
  if (fd_ < 0) return;
  // Unlocking acts on the description, so a forked child keeps nothing.
  if (held_ && !handed_on_) flock(fd_, LOCK_UN);
  close(fd_);
}

}  // namespace platform
