#pragma once
// What the descriptor calls ask of the emulated sockets: guest descriptors
// from kFirstGuestSocket up are sockets, never host file descriptors.
#include <cstdint>

constexpr int kFirstGuestSocket = 512;

// Whether `fd` is an open emulated socket.
bool IsGuestSocket(int fd);

// Receive / send with flags 0; the count moved, or -1 with the guest errno set.
int64_t GuestSocketRead(int fd, void* buffer, uint32_t count);
int64_t GuestSocketWrite(int fd, const void* buffer, uint32_t count);

// Closes an emulated socket; false when `fd` is none.
bool CloseGuestSocket(int fd);

// fcntl and ioctl on an emulated socket; the guest-visible result.
int GuestSocketFcntl(int fd, int command, uint64_t argument);
int GuestSocketIoctl(int fd, uint32_t request, void* argument);
