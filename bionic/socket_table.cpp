#include "bionic/socket_table.h"

#include "bionic/guest_errno.h"

// No emulated sockets exist yet: every descriptor answers "not a socket".

bool IsGuestSocket(int) { return false; }

int64_t GuestSocketRead(int, void*, uint32_t) {
  SetGuestErrno(EBADF);
  return -1;
}

int64_t GuestSocketWrite(int, const void*, uint32_t) {
  SetGuestErrno(EBADF);
  return -1;
}

bool CloseGuestSocket(int) { return false; }

int GuestSocketFcntl(int, int, uint64_t) {
  SetGuestErrno(EBADF);
  return -1;
}

int GuestSocketIoctl(int, uint32_t, void*) {
  SetGuestErrno(EBADF);
  return -1;
}
