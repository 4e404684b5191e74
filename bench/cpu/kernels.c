/* Kernels that stand for the kinds of work a game does per frame. Freestanding:
   no C library calls, so the guest build runs entirely as recompiled code.
   Every kernel makes each round depend on the previous one, so no compiler can
   hoist the work out of the round loop. */
#include "kernels.h"

#include <stddef.h>

/* Keeps each kernel's symbol visible outside the built object even when symbols are hidden by
   default. */
#define KERNEL __attribute__((visibility("default")))

/* One step of a 64-bit linear congruential generator that wraps modulo 2^64; the state >> 33
   return gives the high 31 bits, since the low bits of such a generator repeat with short periods. */
static uint64_t NextRandom(uint64_t* state) {
  *state = *state * 6364136223846793005ull + 1442695040888963407ull;
  return *state >> 33;
}

/* Integer hashing: an open-addressing table filled and probed every round. */
#define HASH_SLOTS (1u << 16)
/* hashStamp marks which slots belong to the current round, so the table never has to be cleared: a
   slot counts as filled only when its stamp equals this round's. */
static uint64_t hashKeys[HASH_SLOTS];
static uint32_t hashValues[HASH_SLOTS];
static uint32_t hashStamp[HASH_SLOTS];

/* Scrambles the key with xor-shifts and multiplies so that nearby keys land far apart in the
   table. */
static uint64_t Mix64(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  k ^= k >> 33;
  return k;
}

KERNEL uint64_t bench_hash(uint64_t rounds) {
  uint64_t sum = 0;
  for (uint64_t r = 0; r < rounds; ++r) {
    /* Stamp is r + 1, never 0, so the zeroed stamps of the first round read as empty. */
    uint32_t stamp = (uint32_t)r + 1;
    uint64_t seed = r * 977 + sum;
    uint64_t state = seed;
    /* Inserts 32,768 keys into 65,536 slots, so the table is at most half full and every probe run
       ends at an empty slot; keys are masked to 20 bits, so repeats occur and add to the stored
       value. */
    for (uint32_t i = 0; i < HASH_SLOTS / 2; ++i) {
      uint64_t key = NextRandom(&state) & 0xFFFFF;
      uint32_t slot = (uint32_t)Mix64(key) & (HASH_SLOTS - 1);
      while (hashStamp[slot] == stamp && hashKeys[slot] != key) slot = (slot + 1) & (HASH_SLOTS - 1);
      if (hashStamp[slot] == stamp) {
        hashValues[slot] += i;
      } else {
        hashStamp[slot] = stamp;
        hashKeys[slot] = key;
        hashValues[slot] = i;
      }
    }
    /* Lookups use a different seed, so the probed keys mix hits and misses. */
    state = seed ^ 0x5555;
    for (uint32_t i = 0; i < HASH_SLOTS; ++i) {
      uint64_t key = NextRandom(&state) & 0xFFFFF;
      uint32_t slot = (uint32_t)Mix64(key) & (HASH_SLOTS - 1);
      /* The probe stops at the first slot not stamped this round, which is a miss, or at the
         matching key. */
      while (hashStamp[slot] == stamp) {
        if (hashKeys[slot] == key) {
          sum += hashValues[slot];
          break;
        }
        slot = (slot + 1) & (HASH_SLOTS - 1);
      }
    }
  }
  return sum;
}

/* Sorting: quicksort with insertion sort for short runs, on fresh data each round. */
#define SORT_COUNT (1u << 15)
static uint32_t sortData[SORT_COUNT];

static void InsertionSort(uint32_t* a, int64_t n) {
  for (int64_t i = 1; i < n; ++i) {
    uint32_t v = a[i];
    int64_t j = i - 1;
    while (j >= 0 && a[j] > v) {
      a[j + 1] = a[j];
      --j;
    }
    a[j + 1] = v;
  }
}

/* Hoare partition with a median-of-three pivot; the recursion goes only into the smaller side,
   which bounds the stack depth to about log2 n. */
static void QuickSort(uint32_t* a, int64_t n) {
  while (n > 16) {
    uint32_t x = a[0], y = a[n / 2], z = a[n - 1];
    /* Picks the median of the three samples; for x=5, y=2, z=9 it takes the x<y false branch, then
       x<z, and yields 5. */
    uint32_t pivot = x < y ? (y < z ? y : (x < z ? z : x)) : (x < z ? x : (y < z ? z : y));
    int64_t i = 0, j = n - 1;
    for (;;) {
      while (a[i] < pivot) ++i;
      while (a[j] > pivot) --j;
      /* Once the scans cross, a[0..j] holds values no greater than the pivot and a[j+1..n-1]
         values no smaller. */
      if (i >= j) break;
      uint32_t t = a[i];
      a[i] = a[j];
      a[j] = t;
      ++i;
      --j;
    }
    /* Recurse into the smaller half, loop on the larger. */
    if (j + 1 < n - j - 1) {
      QuickSort(a, j + 1);
      a += j + 1;
      n -= j + 1;
    } else {
      QuickSort(a + j + 1, n - j - 1);
      n = j + 1;
    }
  }
  /* Runs of 16 or fewer elements reach this call; they are sorted here. */
  InsertionSort(a, n);
}

KERNEL uint64_t bench_sort(uint64_t rounds) {
  uint64_t sum = 0;
  for (uint64_t r = 0; r < rounds; ++r) {
    uint64_t state = r + sum;
    /* The seed uses the previous sum, so each round's data depends on the last result. */
    for (uint32_t i = 0; i < SORT_COUNT; ++i) sortData[i] = (uint32_t)NextRandom(&state);
    QuickSort(sortData, SORT_COUNT);
    /* Samples every 97th element, weighted by its position, so a misplaced value changes the
       checksum. */
    for (uint32_t i = 0; i < SORT_COUNT; i += 97) sum += (uint64_t)sortData[i] * (i + 1);
  }
  return sum;
}

/* String search: count occurrences of a few needles in a text, byte by byte. */
#define TEXT_LENGTH (1u << 16)
/* The extra byte holds a terminating zero after the four-letter text. */
static uint8_t text[TEXT_LENGTH + 1];

static const char* const needles[] = {"abcab", "dada", "bcdabc", "aaab", "cabbage", "dcba"};

static uint64_t CountMatches(const uint8_t* hay, uint32_t hayLength, const char* needle) {
  uint32_t needleLength = 0;
  while (needle[needleLength]) ++needleLength;
  uint64_t count = 0;
  uint8_t first = (uint8_t)needle[0];
  /* Stops where the needle would run past the text; for 65,536 bytes and a four-byte needle the
     last start tested is 65,532. */
  for (uint32_t i = 0; i + needleLength <= hayLength; ++i) {
    if (hay[i] != first) continue;
    uint32_t k = 1;
    while (k < needleLength && hay[i + k] == (uint8_t)needle[k]) ++k;
    if (k == needleLength) count += i;
  }
  return count;
}

KERNEL uint64_t bench_strsearch(uint64_t rounds) {
  uint64_t state = 12345;
  /* Letters come only from a to d, so short needles match often. */
  for (uint32_t i = 0; i < TEXT_LENGTH; ++i) text[i] = (uint8_t)('a' + NextRandom(&state) % 4);
  text[TEXT_LENGTH] = 0;
  uint64_t sum = 0;
  for (uint64_t r = 0; r < rounds; ++r) {
    /* One byte changes each round, chosen by the running sum, so no round repeats the previous
       one. */
    text[(r * 7919) % TEXT_LENGTH] = (uint8_t)('a' + (sum & 3));
    for (uint32_t n = 0; n < sizeof needles / sizeof needles[0]; ++n) sum += CountMatches(text, TEXT_LENGTH, needles[n]);
  }
  return sum;
}

/* Integer and float matrix multiply, i-k-j order (vectorisable, no reassociation). */
#define MAT_N 96
/* At 96 by 96, each matrix is 36 KiB for int32_t and float alike. */
static int32_t ia[MAT_N][MAT_N], ib[MAT_N][MAT_N], ic[MAT_N][MAT_N];
static float fa[MAT_N][MAT_N], fb[MAT_N][MAT_N], fc[MAT_N][MAT_N];

KERNEL uint64_t bench_imatmul(uint64_t rounds) {
  uint64_t state = 99;
  for (int i = 0; i < MAT_N; ++i) {
    for (int j = 0; j < MAT_N; ++j) {
      ia[i][j] = (int32_t)(NextRandom(&state) % 201) - 100;
      ib[i][j] = (int32_t)(NextRandom(&state) % 201) - 100;
    }
  }
  uint64_t sum = 0;
  for (uint64_t r = 0; r < rounds; ++r) {
    for (int i = 0; i < MAT_N; ++i) {
      /* The row of the result is cleared before the k loop adds into it, so every round recomputes
         the product from scratch. */
      for (int j = 0; j < MAT_N; ++j) ic[i][j] = 0;
      for (int k = 0; k < MAT_N; ++k) {
        /* Inputs lie in -100..100, so a sum of 96 products stays below 960,000 and never overflows
           int32_t. */
        int32_t aik = ia[i][k];
        for (int j = 0; j < MAT_N; ++j) ic[i][j] += aik * ib[k][j];
      }
    }
    sum += (uint32_t)ic[r % MAT_N][(r * 7) % MAT_N];
    /* Writes the running sum back into an input so that the next round's product depends on this
       one. */
    ia[r % MAT_N][(r * 3) % MAT_N] = (int32_t)(sum % 201) - 100;
  }
  return sum;
}

KERNEL uint64_t bench_fmatmul(uint64_t rounds) {
  uint64_t state = 77;
  for (int i = 0; i < MAT_N; ++i) {
    for (int j = 0; j < MAT_N; ++j) {
      fa[i][j] = (float)(NextRandom(&state) % 2001) / 1000.0f - 1.0f;
      fb[i][j] = (float)(NextRandom(&state) % 2001) / 1000.0f - 1.0f;
    }
  }
  uint64_t sum = 0;
  for (uint64_t r = 0; r < rounds; ++r) {
    for (int i = 0; i < MAT_N; ++i) {
      for (int j = 0; j < MAT_N; ++j) fc[i][j] = 0.0f;
      for (int k = 0; k < MAT_N; ++k) {
        float aik = fa[i][k];
        for (int j = 0; j < MAT_N; ++j) fc[i][j] += aik * fb[k][j];
      }
    }
    float pick = fc[r % MAT_N][(r * 7) % MAT_N];
    uint32_t bits;
    /* Copies the float's bits into an integer, so the checksum compares results bit for bit;
       __builtin_memcpy keeps the code free of C library calls. */
    __builtin_memcpy(&bits, &pick, sizeof bits);
    sum += bits;
    fa[r % MAT_N][(r * 3) % MAT_N] = (float)(sum % 2001) / 1000.0f - 1.0f;
  }
  return sum;
}

/* n-body: the classic five-body step in double precision. */
typedef struct {
  double x, y, z, vx, vy, vz, mass;
} Body;

#define BODY_COUNT 5
static Body bodies[BODY_COUNT];

static void InitBodies(void) {
  const double pi = 3.141592653589793;
  const double solarMass = 4 * pi * pi;
  const double daysPerYear = 365.24;
  /* Each row holds position, velocity per day and mass for one body; the loop below scales
     velocities by daysPerYear and masses by solarMass. */
  static const double init[BODY_COUNT][7] = {
      {0, 0, 0, 0, 0, 0, 1},
      {4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01, 1.66007664274403694e-03,
       7.69901118419740425e-03, -6.90460016972063023e-05, 9.54791938424326609e-04},
      {8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01, -2.76742510726862411e-03,
       4.99852801234917238e-03, 2.30417297573763929e-05, 2.85885980666130812e-04},
      {1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01, 2.96460137564761618e-03,
       2.37847173959480950e-03, -2.96589568540237556e-05, 4.36624404335156298e-05},
      {1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01, 2.68067772490389322e-03,
       1.62824170038242295e-03, -9.51592254519715870e-05, 5.15138902046611451e-05}};
  for (int i = 0; i < BODY_COUNT; ++i) {
    bodies[i].x = init[i][0];
    bodies[i].y = init[i][1];
    bodies[i].z = init[i][2];
    bodies[i].vx = init[i][3] * daysPerYear;
    bodies[i].vy = init[i][4] * daysPerYear;
    bodies[i].vz = init[i][5] * daysPerYear;
    bodies[i].mass = init[i][6] * solarMass;
  }
}

/* Total energy: kinetic energy of each body minus the potential of each pair, counted once. */
static double Energy(void) {
  double e = 0;
  for (int i = 0; i < BODY_COUNT; ++i) {
    Body* b = &bodies[i];
    e += 0.5 * b->mass * (b->vx * b->vx + b->vy * b->vy + b->vz * b->vz);
    for (int j = i + 1; j < BODY_COUNT; ++j) {
      double dx = b->x - bodies[j].x, dy = b->y - bodies[j].y, dz = b->z - bodies[j].z;
      e -= b->mass * bodies[j].mass / __builtin_sqrt(dx * dx + dy * dy + dz * dz);
    }
  }
  return e;
}

KERNEL uint64_t bench_nbody(uint64_t rounds) {
  InitBodies();
  const double dt = 0.01;
  for (uint64_t r = 0; r < rounds; ++r) {
    for (int i = 0; i < BODY_COUNT; ++i) {
      Body* a = &bodies[i];
      for (int j = i + 1; j < BODY_COUNT; ++j) {
        Body* b = &bodies[j];
        double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
        double d2 = dx * dx + dy * dy + dz * dz;
        /* dt over the cubed distance, so each velocity changes by dx times the other body's mass
           times this factor; each pair updates both bodies in opposite directions. */
        double mag = dt / (d2 * __builtin_sqrt(d2));
        a->vx -= dx * b->mass * mag;
        a->vy -= dy * b->mass * mag;
        a->vz -= dz * b->mass * mag;
        b->vx += dx * a->mass * mag;
        b->vy += dy * a->mass * mag;
        b->vz += dz * a->mass * mag;
      }
    }
    /* Positions move only after all velocities are updated, using the new velocities. */
    for (int i = 0; i < BODY_COUNT; ++i) {
      bodies[i].x += dt * bodies[i].vx;
      bodies[i].y += dt * bodies[i].vy;
      bodies[i].z += dt * bodies[i].vz;
    }
  }
  /* The energy's bits become the checksum; with zero rounds it is the starting energy. */
  double e = Energy();
  uint64_t bits;
  __builtin_memcpy(&bits, &e, sizeof bits);
  return bits;
}

/* Memory copy: whole buffers back and forth, 8 bytes at a time. */
#define COPY_WORDS (1u << 17)
static uint64_t copyA[COPY_WORDS], copyB[COPY_WORDS];

/* restrict promises that the buffers do not overlap, which lets the compiler vectorise the copy. */
static void CopyWords(uint64_t* restrict dst, const uint64_t* restrict src, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) dst[i] = src[i];
}

KERNEL uint64_t bench_memcopy(uint64_t rounds) {
  for (uint32_t i = 0; i < COPY_WORDS; ++i) copyA[i] = i * 0x9E3779B97F4A7C15ull;
  uint64_t sum = 0;
  for (uint64_t r = 0; r < rounds; ++r) {
    CopyWords(copyB, copyA, COPY_WORDS);
    /* Altering one word between the two copies makes each round's data depend on the last. */
    copyB[r % COPY_WORDS] += r;
    CopyWords(copyA, copyB, COPY_WORDS);
    sum += copyA[(r * 31) % COPY_WORDS];
  }
  return sum;
}

/* Pointer chase: one random cycle through a table larger than the caches. */
#define CHASE_NODES (1u << 22)
/* 2^22 entries of four bytes is 16 MiB. */
static uint32_t chaseNext[CHASE_NODES];

KERNEL uint64_t bench_chase(uint64_t steps) {
  for (uint32_t i = 0; i < CHASE_NODES; ++i) chaseNext[i] = i;
  uint64_t state = 4242;
  /* Sattolo's shuffle: a single cycle through every node. */
  for (uint32_t i = CHASE_NODES - 1; i > 0; --i) {
    /* j stays below i, never equal to it; this is what makes the permutation a single cycle, so
       the walk from 0 visits all 4,194,304 nodes before it repeats. */
    uint32_t j = (uint32_t)(NextRandom(&state) % i);
    uint32_t t = chaseNext[i];
    chaseNext[i] = chaseNext[j];
    chaseNext[j] = t;
  }
  uint32_t at = 0;
  uint64_t sum = 0;
  for (uint64_t s = 0; s < steps; ++s) {
    at = chaseNext[at];
    sum += at;
  }
  return sum;
}

/* CRC-32 with the byte-wise lookup table. */
#define CRC_LENGTH (1u << 16)
static uint32_t crcTable[256];
static uint8_t crcData[CRC_LENGTH];

KERNEL uint64_t bench_crc32(uint64_t rounds) {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    /* Builds the table bit by bit, low bit first: a set low bit shifts and xors in the constant, a
       clear one only shifts. */
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crcTable[n] = c;
  }
  uint64_t state = 31337;
  for (uint32_t i = 0; i < CRC_LENGTH; ++i) crcData[i] = (uint8_t)NextRandom(&state);
  uint32_t crc = 0;
  for (uint64_t r = 0; r < rounds; ++r) {
    /* Each round starts from the inverted previous CRC, chaining rounds; zero rounds return 0. */
    uint32_t c = ~crc;
    for (uint32_t i = 0; i < CRC_LENGTH; ++i) c = crcTable[(c ^ crcData[i]) & 0xFF] ^ (c >> 8);
    crc = ~c;
    /* Flipping one data byte by the result keeps the next round from repeating this one. */
    crcData[r % CRC_LENGTH] ^= (uint8_t)crc;
  }
  return crc;
}

/* Start-up cost of each runner, subtracted from the kernels' times. */
KERNEL uint64_t bench_nop(uint64_t rounds) { return rounds; }
