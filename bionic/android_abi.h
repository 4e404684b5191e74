/* The Android AArch64 C library's numbers and record sizes that the host
   side translates: flags, option names, descriptor ranges and struct sizes.
   Plain C, so the guest fixtures use the same names as the code. Error
   numbers are not here: guest and host share Linux's. */
#pragma once

/* open() flags. */
enum GuestOpenFlag {
  kGuestWriteOnly = 1,
  kGuestReadWrite = 2,
  kGuestAccessMode = 3,
  kGuestCreate = 0x40,
  kGuestExclusive = 0x80,
  kGuestTruncate = 0x200,
  kGuestAppend = 0x400,
  kGuestNonBlock = 0x800,
};

/* fcntl() commands and ioctl() requests. */
enum GuestDescriptorControl {
  kGuestGetFl = 3,
  kGuestSetFl = 4,
  kGuestFionread = 0x541B,
  kGuestFionbio = 0x5421,
};

/* mmap() flags. */
enum GuestMapFlag {
  kGuestMapFixed = 0x10,
  kGuestMapAnonymous = 0x20,
};

/* mmap() and mprotect() protections. */
enum GuestProtection {
  kGuestProtExec = 0x4,
};

/* Sockets: families, types, message flags, option levels and names, poll events. */
enum GuestSocketValue {
  kGuestAfInet = 2,
  kGuestAfInet6 = 10,
  kGuestSockTypeMask = 0xF,
  kGuestSockNonBlock = 0x800,
  kGuestMsgPeek = 0x2,
  kGuestMsgDontWait = 0x40,
  kGuestSolSocket = 1,
  kGuestSoReuseAddr = 2,
  kGuestSoError = 4,
  kGuestSoSndBuf = 7,
  kGuestSoRcvBuf = 8,
  kGuestSoKeepAlive = 9,
  kGuestSoRcvTimeo = 20,
  kGuestSoSndTimeo = 21,
  kGuestIpProtoTcp = 6,
  kGuestTcpNoDelay = 1,
  kGuestPollIn = 0x1,
  kGuestPollOut = 0x4,
  kGuestPollErr = 0x8,
  kGuestPollHup = 0x10,
  kGuestPollNval = 0x20,
};

/* getaddrinfo() results. */
enum GuestResolverError {
  kGuestEaiFail = 4,
  kGuestEaiMemory = 6,
  kGuestEaiNoName = 8,
};

/* Descriptors from here up are emulated sockets, never host descriptors. */
enum { kFirstGuestSocket = 512 };

/* Record sizes and name lengths. */
enum GuestRecordSize {
  kGuestFileSize = 152,
  kGuestStatSize = 128,
  kGuestStatfsSize = 120,
  kGuestStatvfsSize = 112,
  kGuestDirentSize = 280,
  kGuestNameMax = 255,
  kGuestPathMax = 4096,
};
