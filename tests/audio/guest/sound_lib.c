/* Does what the game's sound library does with OpenSL ES: opens the library
   through dlopen and dlsym, builds an engine, an output mix and a PCM
   buffer-queue player, and feeds buffers from its buffer-queue callback. The
   exported g_ variables steer and record the callback. */
#include "guest_abi.h"
#include "sl_abi.h"

void* dlopen(const char* name, int flags);
void* dlsym(void* handle, const char* symbol);
int usleep(uint32_t microseconds);

struct guest_timespec {
  int64_t sec;
  int64_t nsec;
};
int clock_gettime(int clock, struct guest_timespec* out);

enum { IID_ENGINE, IID_PLAY, IID_QUEUE, IID_CONFIGURATION, IID_RECORD, IID_COUNT };
static const char* const iid_names[IID_COUNT] = {"SL_IID_ENGINE", "SL_IID_PLAY", "SL_IID_ANDROIDSIMPLEBUFFERQUEUE",
                                                 "SL_IID_ANDROIDCONFIGURATION", "SL_IID_RECORD"};

static sl_create_engine_fn create_engine;
static const sl_iid* iid_vars[IID_COUNT];
static sl_object_itf engine_object;
static sl_engine_itf engine;
static sl_object_itf mix_object;
static sl_object_itf player_object;
static sl_play_itf play;
static sl_queue_itf queue;
static int context_tag;

/* Steering, set by the host between calls. */
GUEST_EXPORT volatile uint32_t g_hold;           /* the callback waits while set */
GUEST_EXPORT volatile uint32_t g_pause_at;       /* the callback pauses play at this callback number */
GUEST_EXPORT volatile uint32_t g_destroy_inside; /* the callback destroys the player */
GUEST_EXPORT const uint8_t* volatile g_stream;   /* the callback enqueues the next chunk of this */
GUEST_EXPORT volatile uint32_t g_stream_size;
GUEST_EXPORT volatile uint32_t g_chunk;
/* Records. */
GUEST_EXPORT volatile uint32_t g_callbacks;
GUEST_EXPORT volatile uint32_t g_finished;
GUEST_EXPORT volatile uint32_t g_holding;
GUEST_EXPORT volatile uint64_t g_seen_queue;
GUEST_EXPORT volatile uint64_t g_seen_context;
GUEST_EXPORT volatile uint32_t g_stream_pos;
GUEST_EXPORT volatile int64_t g_stamps_ns[8];
GUEST_EXPORT const void* const g_context_tag = &context_tag;

static int64_t now_ns(void) {
  struct guest_timespec t;
  clock_gettime(1, &t);
  return t.sec * 1000000000 + t.nsec;
}

static void on_buffer(sl_queue_itf q, void* context) {
  uint32_t n = g_callbacks;
  if (n < 8) g_stamps_ns[n] = now_ns();
  g_seen_queue = (uint64_t)q;
  g_seen_context = (uint64_t)context;
  g_callbacks = n + 1;
  if (g_hold) {
    g_holding = 1;
    while (g_hold) usleep(1000);
    g_holding = 0;
  }
  if (g_destroy_inside) (*player_object)->destroy(player_object);
  if (g_pause_at == n + 1) (*play)->set_play_state(play, SL_PLAYSTATE_PAUSED);
  if (g_stream != 0 && g_stream_pos < g_stream_size) {
    uint32_t size = g_stream_size - g_stream_pos < g_chunk ? g_stream_size - g_stream_pos : g_chunk;
    (*q)->enqueue(q, g_stream + g_stream_pos, size);
    g_stream_pos += size;
  }
  g_finished = g_finished + 1;
}

/* Bit k set when step k worked: the library handle, slCreateEngine, then the
   five interface IDs. */
GUEST_EXPORT uint32_t sl_load(const char* library) {
  uint32_t bits = 0;
  void* handle = dlopen(library, 2);
  if (handle != 0) bits |= 1u << 0;
  create_engine = (sl_create_engine_fn)dlsym(handle, "slCreateEngine");
  if (create_engine != 0) bits |= 1u << 1;
  for (int k = 0; k < IID_COUNT; ++k) {
    iid_vars[k] = (const sl_iid*)dlsym(handle, iid_names[k]);
    if (iid_vars[k] != 0) bits |= 1u << (2 + k);
  }
  return bits;
}

GUEST_EXPORT uint64_t sl_lookup(const char* library, const char* symbol) {
  return (uint64_t)dlsym(dlopen(library, 2), symbol);
}

/* Bits: engine created, realized, engine interface, output mix created, realized. */
GUEST_EXPORT uint32_t sl_start(void) {
  uint32_t bits = 0;
  if (create_engine(&engine_object, 0, 0, 0, 0, 0) == 0 && engine_object != 0) bits |= 1u << 0;
  if ((*engine_object)->realize(engine_object, 0) == 0) bits |= 1u << 1;
  if ((*engine_object)->get_interface(engine_object, *iid_vars[IID_ENGINE], &engine) == 0 && engine != 0)
    bits |= 1u << 2;
  if ((*engine)->create_output_mix(engine, &mix_object, 0, 0, 0) == 0 && mix_object != 0) bits |= 1u << 3;
  if ((*mix_object)->realize(mix_object, 0) == 0) bits |= 1u << 4;
  return bits;
}

/* Bits: player created, realized, play interface, queue interface, callback registered. */
GUEST_EXPORT uint32_t sl_create_player(uint32_t milli_hertz, uint32_t channels, uint32_t with_format) {
  struct sl_queue_locator locator = {SL_LOCATOR_ANDROIDSIMPLEBUFFERQUEUE, 2};
  struct sl_pcm_format format = {SL_DATAFORMAT_PCM,          channels,
                                 milli_hertz,                SL_PCMSAMPLEFORMAT_FIXED_16,
                                 SL_PCMSAMPLEFORMAT_FIXED_16, SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT,
                                 SL_BYTEORDER_LITTLEENDIAN};
  struct sl_data source = {&locator, with_format ? &format : 0};
  struct sl_mix_locator mix = {SL_LOCATOR_OUTPUTMIX, mix_object};
  struct sl_data sink = {&mix, 0};
  sl_iid ids[2] = {*iid_vars[IID_QUEUE], *iid_vars[IID_PLAY]};
  uint32_t required[2] = {1, 1};
  uint32_t bits = 0;
  if ((*engine)->create_audio_player(engine, &player_object, &source, &sink, 2, ids, required) == 0 &&
      player_object != 0)
    bits |= 1u << 0;
  if ((*player_object)->realize(player_object, 0) == 0) bits |= 1u << 1;
  if ((*player_object)->get_interface(player_object, *iid_vars[IID_PLAY], &play) == 0 && play != 0) bits |= 1u << 2;
  if ((*player_object)->get_interface(player_object, *iid_vars[IID_QUEUE], &queue) == 0 && queue != 0)
    bits |= 1u << 3;
  if ((*queue)->register_callback(queue, on_buffer, &context_tag) == 0) bits |= 1u << 4;
  return bits;
}

/* Reaches the play interface through the engine object, before any player exists. */
GUEST_EXPORT uint32_t sl_play_early(uint32_t state) {
  if ((*engine_object)->get_interface(engine_object, *iid_vars[IID_PLAY], &play) != 0) return 99;
  return (*play)->set_play_state(play, state);
}

GUEST_EXPORT uint32_t sl_play(uint32_t state) { return (*play)->set_play_state(play, state); }

GUEST_EXPORT uint32_t sl_play_state(void) {
  uint32_t state = 0;
  (*play)->get_play_state(play, &state);
  return state;
}

GUEST_EXPORT uint32_t sl_enqueue(const void* buffer, uint32_t size) { return (*queue)->enqueue(queue, buffer, size); }

GUEST_EXPORT uint32_t sl_clear(void) { return (*queue)->clear(queue); }

GUEST_EXPORT uint32_t sl_unregister(void) { return (*queue)->register_callback(queue, 0, 0); }

/* count in the low half, index in the high half. */
GUEST_EXPORT uint64_t sl_queue_state(void) {
  struct sl_queue_state state = {77, 77};
  (*queue)->get_state(queue, &state);
  return state.count | (uint64_t)state.index << 32;
}

/* 0 engine, 1 output mix, 2 player; answers how many callbacks had finished
   when Destroy returned. */
GUEST_EXPORT uint32_t sl_destroy(uint32_t which) {
  sl_object_itf objects[3] = {engine_object, mix_object, player_object};
  (*objects[which])->destroy(objects[which]);
  return g_finished;
}

/* GetInterface on an object with the interface ID resolved for `iid`. */
GUEST_EXPORT uint32_t sl_interface(sl_object_itf object, uint32_t iid, uint64_t* out) {
  return (*object)->get_interface(object, *iid_vars[iid], out);
}

/* Any slot of any table, with three further arguments. */
typedef uint64_t (*any_slot)(const void* self, uint64_t a, uint64_t b, uint64_t c);
GUEST_EXPORT uint64_t sl_slot(const void* self, uint32_t slot, uint64_t a, uint64_t b, uint64_t c) {
  const any_slot* table = *(const any_slot* const*)self;
  return table[slot](self, a, b, c);
}

GUEST_EXPORT uint64_t sl_engine_object(void) { return (uint64_t)engine_object; }
GUEST_EXPORT uint64_t sl_queue_handle(void) { return (uint64_t)queue; }
