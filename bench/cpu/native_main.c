/* Host driver: runs one kernel named on the command line and prints its checksum. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kernels.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s KERNEL ROUNDS\n", argv[0]);
    return 1;
  }
  uint64_t rounds = strtoull(argv[2], NULL, 0);
#define QXV_RUN_KERNEL(name)                                               \
  if (strcmp(argv[1], #name) == 0) {                                       \
    printf("result=%llu\n", (unsigned long long)bench_##name(rounds));     \
    return 0;                                                              \
  }
  QXV_BENCH_KERNELS(QXV_RUN_KERNEL)
#undef QXV_RUN_KERNEL
  fprintf(stderr, "unknown kernel %s\n", argv[1]);
  return 1;
}
