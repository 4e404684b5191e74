/* Guest side of the thread tests: creation, ids, exit, self-detach, once, keys. */
#include "guest_abi.h"

typedef uint64_t pthread_t;
typedef uint32_t pthread_key_t;
typedef int32_t pthread_once_t;
typedef struct {
  uint32_t flags;
  void* stack_base;
  size_t stack_size;
  size_t guard_size;
  int32_t sched_policy;
  int32_t sched_priority;
  char reserved[16];
} pthread_attr_t;

int pthread_attr_init(pthread_attr_t* attr);
int pthread_attr_setstacksize(pthread_attr_t* attr, size_t size);
int pthread_attr_setdetachstate(pthread_attr_t* attr, int state);
int pthread_attr_destroy(pthread_attr_t* attr);
int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
int pthread_join(pthread_t thread, void** result);
int pthread_detach(pthread_t thread);
/* Deliberately not noreturn, so the code after each call stays in the binary. */
void pthread_exit(void* value);
pthread_t pthread_self(void);
int pthread_equal(pthread_t a, pthread_t b);
int pthread_key_create(pthread_key_t* key, void (*destructor)(void*));
int pthread_key_delete(pthread_key_t key);
void* pthread_getspecific(pthread_key_t key);
int pthread_setspecific(pthread_key_t key, const void* value);
int pthread_once(pthread_once_t* control, void (*routine)(void));
int sched_yield(void);

/* Registered by the tests. */
uint64_t host_call_guest(uint64_t (*fn)(uint64_t), uint64_t arg);

GUEST_EXPORT uint64_t self_id(void) { return pthread_self(); }

static void* own_id(void* arg) { return (void*)pthread_self(); }

/* out: [0] create result, [1] id stored by create, [2] join result, [3] what the thread saw as its id. */
GUEST_EXPORT void create_and_join(uint64_t* out) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 12345);
  pthread_attr_setdetachstate(&attr, 0);
  pthread_t t = 0;
  void* seen = 0;
  out[0] = (uint64_t)pthread_create(&t, &attr, own_id, 0);
  pthread_attr_destroy(&attr);
  out[1] = t;
  out[2] = (uint64_t)pthread_join(t, &seen);
  out[3] = (uint64_t)seen;
}

GUEST_EXPORT int equal_ids(uint64_t a, uint64_t b) { return pthread_equal(a, b); }

static volatile int code_after_exit;

__attribute__((noinline)) static void exit_level3(uint64_t v) {
  pthread_exit((void*)v);
  code_after_exit = 3;
}

__attribute__((noinline)) static void exit_level2(uint64_t v) {
  exit_level3(v * 10);
  code_after_exit = 2;
}

__attribute__((noinline)) static void* exit_level1(void* arg) {
  exit_level2((uint64_t)arg + 1);
  code_after_exit = 1;
  return (void*)1;
}

/* The thread exits three frames below its start routine. */
GUEST_EXPORT uint64_t exit_deep(uint64_t arg) {
  pthread_t t;
  void* result = 0;
  pthread_create(&t, 0, exit_level1, (void*)arg);
  pthread_join(t, &result);
  return (uint64_t)result;
}

GUEST_EXPORT int after_exit(void) { return code_after_exit; }

static uint64_t exit_inner(uint64_t v) {
  pthread_exit((void*)(v + 1));
  code_after_exit = 4;
  return 0;
}

/* pthread_exit inside a callback ends only that callback; this frame goes on. */
GUEST_EXPORT uint64_t exit_in_callback(uint64_t v) { return host_call_guest(exit_inner, v) + 1000; }

static volatile uint32_t self_detached;

static void* detach_self(void* arg) {
  pthread_detach(pthread_self());
  __atomic_fetch_add(&self_detached, 1, __ATOMIC_SEQ_CST);
  return 0;
}

/* Returns how many creations failed. */
GUEST_EXPORT uint32_t spawn_self_detaching(uint32_t count) {
  uint32_t failed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    pthread_t t;
    if (pthread_create(&t, 0, detach_self, 0) != 0) ++failed;
  }
  return failed;
}

GUEST_EXPORT uint32_t self_detached_count(void) { return __atomic_load_n(&self_detached, __ATOMIC_SEQ_CST); }

static pthread_once_t once_control;
static volatile uint32_t once_runs;
static volatile uint32_t once_finished;

static volatile uint32_t once_callers;

/* Lingers until the other caller is on its way into pthread_once (bounded). */
static void once_routine(void) {
  __atomic_fetch_add(&once_runs, 1, __ATOMIC_SEQ_CST);
  for (int i = 0; i < 100000 && __atomic_load_n(&once_callers, __ATOMIC_SEQ_CST) < 2; ++i) sched_yield();
  for (int i = 0; i < 100; ++i) sched_yield();
  once_finished = 1;
}

/* Each caller reports whether the routine had finished when pthread_once returned. */
static void* call_once(void* arg) {
  __atomic_fetch_add(&once_callers, 1, __ATOMIC_SEQ_CST);
  int r = pthread_once(&once_control, once_routine);
  return (void*)(uint64_t)(r == 0 && once_finished);
}

/* out: [0] routine runs, [1] and [2] each thread's report, [3] the control word. */
GUEST_EXPORT void once_from_two_threads(uint64_t* out) {
  pthread_t a, b;
  void* ra = 0;
  void* rb = 0;
  pthread_create(&a, 0, call_once, 0);
  pthread_create(&b, 0, call_once, 0);
  pthread_join(a, &ra);
  pthread_join(b, &rb);
  out[0] = once_runs;
  out[1] = (uint64_t)ra;
  out[2] = (uint64_t)rb;
  out[3] = (uint64_t)once_control;
}

static pthread_key_t shared_key;

static void* key_thread(void* arg) {
  uint64_t before = (uint64_t)pthread_getspecific(shared_key);
  pthread_setspecific(shared_key, (void*)22);
  return (void*)(before * 1000 + (uint64_t)pthread_getspecific(shared_key));
}

/* out: [0] first key, [1] second key, [2] the thread's before*1000+after, [3] this thread's value after. */
GUEST_EXPORT void keys_per_thread(uint64_t* out) {
  pthread_key_t second;
  pthread_key_create(&shared_key, 0);
  pthread_key_create(&second, 0);
  pthread_setspecific(shared_key, (void*)11);
  pthread_t t;
  void* seen = 0;
  pthread_create(&t, 0, key_thread, 0);
  pthread_join(t, &seen);
  out[0] = shared_key;
  out[1] = second;
  out[2] = (uint64_t)seen;
  out[3] = (uint64_t)pthread_getspecific(shared_key);
  pthread_key_delete(second);
}
