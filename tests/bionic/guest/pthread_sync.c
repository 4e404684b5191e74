/* Guest side of the synchronisation tests: mutexes, conditions, semaphores. */
#include "guest_abi.h"

typedef uint64_t pthread_t;
typedef struct { int32_t private_words[10]; } pthread_mutex_t;
typedef struct { int32_t private_words[12]; } pthread_cond_t;
typedef struct { int32_t private_words[14]; } pthread_rwlock_t;
typedef struct { uint32_t count; int32_t reserved[3]; } sem_t;
typedef int32_t pthread_mutexattr_t;
int pthread_create(pthread_t* thread, const void* attr, void* (*start)(void*), void* arg);
int pthread_join(pthread_t thread, void** result);
int sched_yield(void);
int pthread_mutexattr_init(pthread_mutexattr_t* attr);
int pthread_mutexattr_settype(pthread_mutexattr_t* attr, int type);
int pthread_mutexattr_destroy(pthread_mutexattr_t* attr);
int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr);
int pthread_mutex_destroy(pthread_mutex_t* mutex);
int pthread_mutex_lock(pthread_mutex_t* mutex);
int pthread_mutex_trylock(pthread_mutex_t* mutex);
int pthread_mutex_unlock(pthread_mutex_t* mutex);
int pthread_cond_init(pthread_cond_t* cond, const void* attr);
int pthread_cond_destroy(pthread_cond_t* cond);
int pthread_cond_signal(pthread_cond_t* cond);
int pthread_cond_broadcast(pthread_cond_t* cond);
int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex);
int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* abstime);
int pthread_rwlock_init(pthread_rwlock_t* lock, const void* attr);
int pthread_rwlock_destroy(pthread_rwlock_t* lock);
int pthread_rwlock_rdlock(pthread_rwlock_t* lock);
int pthread_rwlock_wrlock(pthread_rwlock_t* lock);
int pthread_rwlock_unlock(pthread_rwlock_t* lock);
int sem_init(sem_t* sem, int shared, unsigned value);
int sem_destroy(sem_t* sem);
int sem_wait(sem_t* sem);
int sem_post(sem_t* sem);
sem_t* sem_open(const char* name, int flags, ...);
int sem_close(sem_t* sem);
int sem_unlink(const char* name);
int* __errno(void);

static int64_t trylock_and_release(pthread_mutex_t* m) {
  int r = pthread_mutex_trylock(m);
  if (r == 0) pthread_mutex_unlock(m);
  return r;
}

static void* trylock_thread(void* m) { return (void*)trylock_and_release((pthread_mutex_t*)m); }

/* pthread_mutex_trylock from a fresh thread; its lock, if taken, is released again. */
static int trylock_elsewhere(void* m) {
  pthread_t t;
  void* r = 0;
  pthread_create(&t, 0, trylock_thread, m);
  pthread_join(t, &r);
  return (int)(int64_t)r;
}

static pthread_mutex_t zero_mutex; /* never initialised */

/* out: [0] lock, [1] unlock, [2] another thread's trylock afterwards. */
GUEST_EXPORT void zero_filled_mutex(int64_t* out) {
  out[0] = pthread_mutex_lock(&zero_mutex);
  out[1] = pthread_mutex_unlock(&zero_mutex);
  out[2] = trylock_elsewhere(&zero_mutex);
}

/* out: another thread's trylock [0] after two locks, [1] after one unlock, [2] after two;
   [3] the owner's own trylock; [4] results of init/lock/lock/unlock/unlock summed. */
GUEST_EXPORT void recursive_mutex(int64_t* out) {
  pthread_mutexattr_t attr;
  pthread_mutex_t m;
  int sum = pthread_mutexattr_init(&attr) + pthread_mutexattr_settype(&attr, 0);
  sum += pthread_mutex_init(&m, &attr) + pthread_mutexattr_destroy(&attr);
  sum += pthread_mutex_lock(&m) + pthread_mutex_lock(&m);
  out[0] = trylock_elsewhere(&m);
  sum += pthread_mutex_unlock(&m);
  out[1] = trylock_elsewhere(&m);
  out[3] = trylock_and_release(&m);
  sum += pthread_mutex_unlock(&m);
  out[2] = trylock_elsewhere(&m);
  sum += pthread_mutex_destroy(&m);
  out[4] = sum;
}

/* out: another thread's trylock on the same address [0] while read-locked, [1] after unlock. */
GUEST_EXPORT void rwlock_is_exclusive(int64_t* out) {
  pthread_rwlock_t l;
  pthread_rwlock_init(&l, 0);
  pthread_rwlock_rdlock(&l);
  out[0] = trylock_elsewhere((pthread_mutex_t*)&l);
  pthread_rwlock_unlock(&l);
  pthread_rwlock_wrlock(&l);
  pthread_rwlock_unlock(&l);
  out[1] = trylock_elsewhere((pthread_mutex_t*)&l);
  pthread_rwlock_destroy(&l);
}

static pthread_mutex_t cond_mutex;
static pthread_cond_t cond;
static int waiting, go, woken;

static void* cond_waiter(void* arg) {
  pthread_mutex_lock(&cond_mutex);
  ++waiting;
  while (!go) pthread_cond_wait(&cond, &cond_mutex);
  ++woken;
  pthread_mutex_unlock(&cond_mutex);
  return 0;
}

/* Starts `count` waiters, waits until all are inside pthread_cond_wait, then
   wakes them with broadcast (or with one signal each); returns how many woke. */
GUEST_EXPORT int wake_waiters(int count, int broadcast) {
  pthread_t threads[8];
  pthread_cond_init(&cond, 0);
  for (int i = 0; i < count; ++i) pthread_create(&threads[i], 0, cond_waiter, 0);
  for (;;) {
    pthread_mutex_lock(&cond_mutex);
    if (waiting == count) break;
    pthread_mutex_unlock(&cond_mutex);
    sched_yield();
  }
  go = 1;
  if (broadcast) {
    pthread_cond_broadcast(&cond);
  } else {
    for (int i = 0; i < count; ++i) pthread_cond_signal(&cond);
  }
  pthread_mutex_unlock(&cond_mutex);
  for (int i = 0; i < count; ++i) pthread_join(threads[i], 0);
  pthread_cond_destroy(&cond);
  return woken;
}

static pthread_mutex_t timed_mutex;
static pthread_cond_t timed_cond;

/* out: [0] the timed wait's result, [1] when asked, another thread's trylock right after it. */
GUEST_EXPORT void timed_wait(int64_t seconds, int64_t nanoseconds, int64_t* out, int check_held) {
  struct timespec deadline = {seconds, nanoseconds};
  pthread_mutex_lock(&timed_mutex);
  out[0] = pthread_cond_timedwait(&timed_cond, &timed_mutex, &deadline);
  if (check_held) out[1] = trylock_elsewhere(&timed_mutex);
  pthread_mutex_unlock(&timed_mutex);
}

static sem_t sem;
static volatile int posted;

static void* late_poster(void* arg) {
  for (int i = 0; i < 2000; ++i) sched_yield();
  posted = 1;
  sem_post(&sem);
  return 0;
}

/* Two waits on a count of 2 pass; the third returns only after the post. */
GUEST_EXPORT int semaphore_counts(void) {
  pthread_t t;
  int sum = sem_init(&sem, 0, 2) + sem_wait(&sem) + sem_wait(&sem);
  int before = posted;
  pthread_create(&t, 0, late_poster, 0);
  sum += sem_wait(&sem);
  int after = posted;
  pthread_join(t, 0);
  sum += sem_destroy(&sem) + sem_close(&sem) + sem_unlink("x");
  /* One bit per check: every result zero, not posted before, posted after. */
  return (sum == 0) | (before == 0) << 1 | (after == 1) << 2;
}

GUEST_EXPORT uint64_t open_semaphore(void) { return (uint64_t)sem_open("x", 0); }

/* out: sem_init past the largest count [0] with its errno [1]; sem_post at the largest count [2] with its errno [3]. */
GUEST_EXPORT void semaphore_limits(int64_t* out) {
  sem_t s;
  *__errno() = 0;
  out[0] = sem_init(&s, 0, 0x80000000u);
  out[1] = *__errno();
  sem_init(&s, 0, 0x7FFFFFFF);
  *__errno() = 0;
  out[2] = sem_post(&s);
  out[3] = *__errno();
  sem_destroy(&s);
}

static pthread_mutex_t flag_mutex;
static pthread_cond_t flag_cond;
static volatile int flag_set;

static void* flag_setter(void* arg) {
  for (int i = 0; i < 1000; ++i) sched_yield();
  pthread_mutex_lock(&flag_mutex);
  flag_set = 1;
  pthread_cond_signal(&flag_cond);
  pthread_mutex_unlock(&flag_mutex);
  return 0;
}

/* A timed wait without a deadline waits for the signal: the summed wait results, plus 1000 once the flag is seen. */
GUEST_EXPORT int timedwait_without_deadline(void) {
  pthread_t t;
  int sum = 0;
  pthread_mutex_lock(&flag_mutex);
  pthread_create(&t, 0, flag_setter, 0);
  while (!flag_set) sum += pthread_cond_timedwait(&flag_cond, &flag_mutex, 0);
  pthread_mutex_unlock(&flag_mutex);
  pthread_join(t, 0);
  return sum + 1000 * flag_set;
}

static pthread_mutex_t doomed_mutex;
static pthread_cond_t doomed_cond;
static volatile int doomed_waiting;
static struct timespec doomed_deadline;

static void* doomed_waiter(void* arg) {
  pthread_mutex_lock(&doomed_mutex);
  doomed_waiting = 1;
  int r = pthread_cond_timedwait(&doomed_cond, &doomed_mutex, &doomed_deadline);
  pthread_mutex_unlock(&doomed_mutex);
  return (void*)(int64_t)r;
}

/* Destroys the condition and its mutex while a thread waits on them. */
GUEST_EXPORT int destroy_during_wait(int64_t seconds, int64_t nanoseconds) {
  pthread_t t;
  void* r = 0;
  doomed_deadline.tv_sec = seconds;
  doomed_deadline.tv_nsec = nanoseconds;
  pthread_create(&t, 0, doomed_waiter, 0);
  while (!doomed_waiting) sched_yield();
  pthread_mutex_lock(&doomed_mutex); /* free once the waiter is inside its wait */
  pthread_mutex_unlock(&doomed_mutex);
  pthread_cond_destroy(&doomed_cond);
  pthread_mutex_destroy(&doomed_mutex);
  pthread_join(t, &r);
  return (int)(int64_t)r;
}
