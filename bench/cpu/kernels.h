/* The CPU benchmark kernels: each takes a round count and returns a checksum
   that must be the same on every build (host, recompiled guest, qemu). */
#pragma once
#include <stdint.h>

#define QXV_BENCH_KERNELS(X) \
  X(hash)                    \
  X(sort)                    \
  X(strsearch)               \
  X(imatmul)                 \
  X(fmatmul)                 \
  X(nbody)                   \
  X(memcopy)                 \
  X(chase)                   \
  X(crc32)                   \
  X(nop)

#define QXV_DECLARE_KERNEL(name) uint64_t bench_##name(uint64_t rounds);
QXV_BENCH_KERNELS(QXV_DECLARE_KERNEL)
#undef QXV_DECLARE_KERNEL
