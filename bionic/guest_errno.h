#pragma once
// The guest's errno lives in the calling thread's GuestThreadLocals. Host and
// guest share Linux error numbers, so the host value passes unchanged.
#include <cerrno>

#include "bionic/thread_locals.h"

inline void SetGuestErrno(int value) { ThreadLocals().guestErrno = value; }
inline int GuestErrno() { return ThreadLocals().guestErrno; }

// After a failed host C library call made for the guest.
inline void SetGuestErrnoFromCrt() { SetGuestErrno(errno); }
