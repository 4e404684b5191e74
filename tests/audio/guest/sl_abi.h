/* The part of the OpenSL ES 1.0.1 binary interface (with the Android simple
   buffer queue) that the sound-library fixture uses: an object or interface
   is the address of a word that points at a table of functions, each taking
   that address first. Slots a fixture never names directly are plain
   pointers; the values are the standard's. */
#pragma once
#include <stdint.h>

typedef uint32_t sl_result;
typedef const void* sl_iid;

typedef const struct sl_object_methods* const* sl_object_itf;
typedef const struct sl_engine_methods* const* sl_engine_itf;
typedef const struct sl_play_methods* const* sl_play_itf;
typedef const struct sl_queue_methods* const* sl_queue_itf;

typedef void (*sl_queue_callback)(sl_queue_itf queue, void* context);

struct sl_object_methods {
  sl_result (*realize)(sl_object_itf self, uint32_t async);
  sl_result (*resume)(sl_object_itf self, uint32_t async);
  sl_result (*get_state)(sl_object_itf self, uint32_t* state);
  sl_result (*get_interface)(sl_object_itf self, sl_iid iid, void* out);
  const void* register_callback;
  const void* abort_async_operation;
  void (*destroy)(sl_object_itf self);
};

struct sl_engine_methods {
  const void* create_led_device;
  const void* create_vibra_device;
  sl_result (*create_audio_player)(sl_engine_itf self, sl_object_itf* player, const void* source, const void* sink,
                                   uint32_t interface_count, const sl_iid* ids, const uint32_t* required);
  const void* create_audio_recorder;
  const void* create_midi_player;
  const void* create_listener;
  const void* create_3d_group;
  sl_result (*create_output_mix)(sl_engine_itf self, sl_object_itf* mix, uint32_t interface_count, const sl_iid* ids,
                                 const uint32_t* required);
};

struct sl_play_methods {
  sl_result (*set_play_state)(sl_play_itf self, uint32_t state);
  sl_result (*get_play_state)(sl_play_itf self, uint32_t* state);
};

struct sl_queue_state {
  uint32_t count;
  uint32_t index;
};

struct sl_queue_methods {
  sl_result (*enqueue)(sl_queue_itf self, const void* buffer, uint32_t size);
  sl_result (*clear)(sl_queue_itf self);
  sl_result (*get_state)(sl_queue_itf self, struct sl_queue_state* state);
  sl_result (*register_callback)(sl_queue_itf self, sl_queue_callback callback, void* context);
};

typedef sl_result (*sl_create_engine_fn)(sl_object_itf* engine, uint32_t option_count, const void* options,
                                         uint32_t interface_count, const sl_iid* ids, const uint32_t* required);

/* Data locators and the PCM format record. */
#define SL_LOCATOR_OUTPUTMIX 0x00000004u
#define SL_LOCATOR_ANDROIDSIMPLEBUFFERQUEUE 0x800007BDu
#define SL_DATAFORMAT_PCM 2u
#define SL_PCMSAMPLEFORMAT_FIXED_16 16u
#define SL_SPEAKER_FRONT_LEFT 1u
#define SL_SPEAKER_FRONT_RIGHT 2u
#define SL_BYTEORDER_LITTLEENDIAN 2u

struct sl_queue_locator {
  uint32_t type;
  uint32_t buffers;
};

struct sl_mix_locator {
  uint32_t type;
  sl_object_itf mix;
};

struct sl_pcm_format {
  uint32_t type;
  uint32_t channels;
  uint32_t milli_hertz;
  uint32_t bits_per_sample;
  uint32_t container_size;
  uint32_t channel_mask;
  uint32_t byte_order;
};

struct sl_data {
  const void* locator;
  const void* format;
};

#define SL_PLAYSTATE_STOPPED 1u
#define SL_PLAYSTATE_PAUSED 2u
#define SL_PLAYSTATE_PLAYING 3u
