/* The synthetic game: the project's own stand-in for the game library. It
   exports the MainActivity and ControllerManager natives and uses the host
   the way a game does: initialisers, the lifecycle, JNI calls into the game's
   and the framework's classes, file reads from the game data and writes to
   the user folder through Android paths, a pthread, OpenSL ES playback from
   its buffer-queue callback, and GLES drawing every frame. After every frame
   it writes what it saw to "synthetic_state.txt" in its files folder.

   -DSYNTH_NO_OPTIONAL leaves out the optional lifecycle natives,
   -DSYNTH_NO_VIEW_CREATED leaves out a required one. */
#include "guest_abi.h"
#include "jni_abi.h"
#include "sl_abi.h"

/* These C library, loader and pthread calls are declared by hand with the host's types. GuestFile
   is opaque and only passed back to these calls. */
typedef struct GuestFile GuestFile;
GuestFile* fopen(const char* path, const char* mode);
size_t fread(void* buffer, size_t size, size_t count, GuestFile* file);
size_t fwrite(const void* buffer, size_t size, size_t count, GuestFile* file);
int fclose(GuestFile* file);
int rename(const char* from, const char* to);
int snprintf(char* out, size_t size, const char* format, ...);
size_t strlen(const char* text);
int atoi(const char* text);
/* Only StartAudio uses these, to find OpenSL ES at run time rather than linking it. */
void* dlopen(const char* name, int flags);
void* dlsym(void* handle, const char* symbol);
int pthread_create(int64_t* thread, const void* attr, void* (*start)(void*), void* arg);
int pthread_join(int64_t thread, void** result);

/* These come from the helper libraries. Calling them in onCreateJNI shows those libraries were
   loaded and bound before the game's natives ran. */
uint32_t synthetic_cxx_marker(void);
uint32_t FMOD_Synthetic_Version(void);

/* Declares only the GLES types and calls that MakeProgram and DrawFrame use. */
typedef uint32_t GLuint;
typedef int32_t GLint;
typedef int32_t GLsizei;
typedef uint32_t GLenum;
typedef float GLfloat;
typedef uint32_t GLbitfield;
void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void glClear(GLbitfield mask);
void glViewport(GLint x, GLint y, GLsizei w, GLsizei h);
void glEnable(GLenum cap);
void glDisable(GLenum cap);
void glScissor(GLint x, GLint y, GLsizei w, GLsizei h);
GLuint glCreateShader(GLenum type);
void glShaderSource(GLuint shader, GLsizei count, const char* const* text, const GLint* length);
void glCompileShader(GLuint shader);
void glGetShaderiv(GLuint shader, GLenum name, GLint* out);
GLuint glCreateProgram(void);
void glAttachShader(GLuint program, GLuint shader);
void glBindAttribLocation(GLuint program, GLuint index, const char* name);
void glLinkProgram(GLuint program);
void glGetProgramiv(GLuint program, GLenum name, GLint* out);
void glUseProgram(GLuint program);
void glVertexAttribPointer(GLuint index, GLint size, GLenum type, uint8_t normalized, GLsizei stride,
                           const void* pointer);
void glEnableVertexAttribArray(GLuint index);
void glDrawArrays(GLenum mode, GLint first, GLsizei count);
void glBindBuffer(GLenum target, GLuint buffer);

#define GL_COLOR_BUFFER_BIT 0x4000
#define GL_SCISSOR_TEST 0x0C11
#define GL_TRIANGLES 0x0004
#define GL_FLOAT 0x1406
#define GL_ARRAY_BUFFER 0x8892
#define GL_VERTEX_SHADER 0x8B31
#define GL_FRAGMENT_SHADER 0x8B30
#define GL_COMPILE_STATUS 0x8B81
#define GL_LINK_STATUS 0x8B82

/* Every game-data read and user-folder write goes through this one Android files prefix, as the
   header describes. */
#define FILES "/data/data/com.qo.games.qv_row/files/"

/* Holds everything the game observed. The natives and the worker update it, and WriteState writes
   it out whole after each rendered frame. Being static, it starts zeroed: counters at 0 and
   strings empty. */
static struct {
  uint32_t initialised;
  char lifecycle[256];
  uint64_t env;
  uint64_t activity;
  /* Stays 1 while every native that calls Seen passes the first env and activity. The touch, key
     and controller natives never call Seen. */
  uint32_t env_stable;
  int32_t tv;
  int32_t focus;
  int32_t view_changes;
  int32_t first_view_w, first_view_h;
  int32_t view_w, view_h, view_a, view_b;
  /* Holds the renders count at the last view change, so it is 0 when the view was set before the
     first frame. */
  uint32_t view_change_frame;
  uint32_t renders;
  int32_t render_a, render_b;
  uint32_t touch_begins, touch_moves, touch_ends;
  uint32_t begin_frame, end_frame;
  float begin_x, begin_y, end_x, end_y;
  int32_t end_flag;
  uint32_t connected, joystick_calls, button_calls, keys_pressed, keys_released;
  int32_t api_level;
  int32_t game_state;
  char package_name[64];
  char data_text[64];
  uint32_t user_write;
  uint32_t thread_ran;
  uint32_t cxx, fmod;
  uint32_t sl_bits;
  /* OnBuffer bumps this from the audio side while WriteState reads it each frame; volatile keeps
     those reads from being cached. */
  volatile uint32_t audio_callbacks;
  uint32_t program_ok;
  uint32_t draw_calls;
  /* The keyboard controller's presses per button and rises from 0 per axis. */
  uint32_t key_button_presses[26], key_button_releases[26], key_axis_rises[8];
  /* Keeps the last value per axis, so a rise counts only a move from exactly 0 to a non-zero
     value. */
  float key_axes[8];
} st;

/* MakeProgram runs on the first frame, and again on any later frame while this is still 0. */
static GLuint program;
static uint32_t quit_at; /* from "synthetic_quit_at.txt" in the game data; 0: never */
/* One buffer is reused for every enqueue, both the first one and each one from OnBuffer. */
static int16_t tone[2048];

/* Runs when the library loads, before any native, so initialised=1 in the state file shows the
   host ran the library's initialisers. */
__attribute__((constructor)) static void game_init(void) { st.initialised = 1; }

/* Appends to a comma-separated list, e.g. "onCreate" then "onViewCreated" gives
   "onCreate,onViewCreated". snprintf truncates once the 256 bytes fill, and strlen of the
   truncated text keeps later calls at its end. */
static void Note(const char* step) {
  size_t used = strlen(st.lifecycle);
  snprintf(st.lifecycle + used, sizeof st.lifecycle - used, "%s%s", used ? "," : "", step);
}

/* The first call records the pair. Any later call with a different pair clears env_stable for
   good, since nothing sets it back to 1. */
static void Seen(uint64_t env, uint64_t activity) {
  if (st.env == 0) {
    st.env = env;
    st.activity = activity;
    st.env_stable = 1;
  } else if (st.env != env || st.activity != activity) {
    st.env_stable = 0;
  }
}

/* "a,b,c" of `count` numbers. */
static void ListCounts(char* out, size_t size, const uint32_t* counts, int count) {
  /* snprintf returns the length it wanted, so a truncated write pushes used past size and the loop
     stops. Counts {1,0,2} give "1,0,2". */
  size_t used = 0;
  for (int i = 0; i < count && used < size; ++i) {
    used += (size_t)snprintf(out + used, size - used, i ? ",%u" : "%u", counts[i]);
  }
}

static void WriteState(void) {
  /* Keeps the 4 KB text out of the render call's stack frame. */
  static char text[4096];
  char presses[160], releases[160], rises[64];
  ListCounts(presses, sizeof presses, st.key_button_presses, 26);
  ListCounts(releases, sizeof releases, st.key_button_releases, 26);
  ListCounts(rises, sizeof rises, st.key_axis_rises, 8);
  int n = snprintf(text, sizeof text,
                   "initialised=%u\nlifecycle=%s\nenv_stable=%u\ntv=%d\nfocus=%d\nview_changes=%d\nfirst_view=%dx%d\n"
                   "view=%dx%d\nview_change_frame=%u\nview_args=%d,%d\nrenders=%u\nrender_args=%d,%d\ntouch_begins=%"
                   "u\ntouch_moves=%u\n"
                   "touch_ends=%u\nbegin_frame=%u\nend_frame=%u\nbegin=%.1f,%.1f\nend=%.1f,%.1f\nend_flag=%d\n"
                   "connected=%u\njoystick_calls=%u\nbutton_calls=%u\nkeys_pressed=%u\nkeys_released=%u\napi_level=%"
                   "d\ngame_state=%d\n"
                   "package=%s\ndata_text=%s\nuser_write=%u\nthread_ran=%u\ncxx=%x\nfmod=%x\nsl_bits=%x\n"
                   "audio_callbacks=%u\nprogram_ok=%u\ndraw_calls=%u\nkey_button_presses=%s\n"
                   "key_button_releases=%s\nkey_axis_rises=%s\n",
                   st.initialised, st.lifecycle, st.env_stable, st.tv, st.focus, st.view_changes, st.first_view_w,
                   st.first_view_h, st.view_w, st.view_h, st.view_change_frame, st.view_a, st.view_b, st.renders,
                   st.render_a, st.render_b, st.touch_begins, st.touch_moves, st.touch_ends, st.begin_frame,
                   st.end_frame, (double)st.begin_x, (double)st.begin_y, (double)st.end_x, (double)st.end_y,
                   st.end_flag, st.connected, st.joystick_calls, st.button_calls, st.keys_pressed, st.keys_released,
                   st.api_level, st.game_state, st.package_name, st.data_text, st.user_write, st.thread_ran, st.cxx,
                   st.fmod, st.sl_bits, st.audio_callbacks, st.program_ok, st.draw_calls, presses, releases, rises);
  /* If the temp file cannot be opened, this frame's state is dropped and the previous state file
     stays. */
  GuestFile* f = fopen(FILES "synthetic_state.tmp", "wb");
  if (f == 0) return;
  fwrite(text, 1, (size_t)n, f);
  fclose(f);
  /* Whole files only: the test may read between frames. */
  rename(FILES "synthetic_state.tmp", FILES "synthetic_state.txt");
}

/* --- a worker thread reads the game data and writes to the user folder --- */

static void* Worker(void* arg) {
  /* Reads the game data text, writes a note into the user folder, reads the optional quit frame,
     then records its argument. */
  GuestFile* in = fopen(FILES "synthetic_data.txt", "rb");
  if (in != 0) {
    /* At most 63 bytes are read, leaving room for the terminator. */
    size_t got = fread(st.data_text, 1, sizeof st.data_text - 1, in);
    while (got > 0 && (st.data_text[got - 1] == '\n' || st.data_text[got - 1] == '\r')) --got;
    /* Trailing newlines and carriage returns were cut first, so "hello\r\n" is stored as "hello". */
    st.data_text[got] = 0;
    fclose(in);
  }
  GuestFile* out = fopen(FILES "synthetic_written.txt", "wb");
  if (out != 0) {
    static const char note[] = "written by the synthetic game\n";
    /* user_write is 1 only when every byte of the note was written. */
    st.user_write = fwrite(note, 1, sizeof note - 1, out) == sizeof note - 1;
    fclose(out);
  }
  /* Without this file quit_at stays 0 and the game never asks to finish. A text atoi reads as 0
     has the same effect. */
  GuestFile* quit = fopen(FILES "synthetic_quit_at.txt", "rb");
  if (quit != 0) {
    /* The buffer is zero-filled and at most 15 bytes are read, so atoi always sees a terminated
       string. */
    char number[16] = {0};
    fread(number, 1, sizeof number - 1, quit);
    fclose(quit);
    quit_at = (uint32_t)atoi(number);
  }
  /* onCreateJNI passes 1, so thread_ran=1 shows both that the thread ran and that its argument
     arrived. */
  st.thread_ran = (uint32_t)(uint64_t)arg;
  return 0;
}

/* --- OpenSL ES, as the game's sound library does it --- */

static sl_queue_itf queue;

/* Each finished buffer queues the same tone again, which keeps playback going, and counts the
   callback. */
static void OnBuffer(sl_queue_itf q, void* context) {
  st.audio_callbacks = st.audio_callbacks + 1;
  (*q)->enqueue(q, tone, sizeof tone);
}

/* sl_bits records how far setup got: 1 when the symbols are found, 2 when the engine and output
   mix are realised, 4 when the player's queue callback is registered, and 8 when it plays with a
   buffer queued. A failure returns keeping the bits reached so far. */
static void StartAudio(void) {
  /* Builds a square wave whose sign flips every 50 samples: samples 0-49 are -3000 and 50-99 are
     3000. */
  for (int i = 0; i < 2048; ++i) tone[i] = (int16_t)(((i / 50) & 1) ? 3000 : -3000);
  void* handle = dlopen("libOpenSLES.so", 2);
  sl_create_engine_fn create = (sl_create_engine_fn)dlsym(handle, "slCreateEngine");
  const sl_iid* iidEngine = (const sl_iid*)dlsym(handle, "SL_IID_ENGINE");
  const sl_iid* iidPlay = (const sl_iid*)dlsym(handle, "SL_IID_PLAY");
  const sl_iid* iidQueue = (const sl_iid*)dlsym(handle, "SL_IID_ANDROIDSIMPLEBUFFERQUEUE");
  /* If any of the four symbols is missing, audio setup ends with sl_bits still 0. */
  if (create == 0 || iidEngine == 0 || iidPlay == 0 || iidQueue == 0) return;
  st.sl_bits |= 1;
  sl_object_itf engineObject = 0;
  sl_engine_itf engine = 0;
  sl_object_itf mix = 0;
  sl_object_itf player = 0;
  sl_play_itf play = 0;
  if (create(&engineObject, 0, 0, 0, 0, 0) != 0 || (*engineObject)->realize(engineObject, 0) != 0) return;
  if ((*engineObject)->get_interface(engineObject, *iidEngine, &engine) != 0) return;
  if ((*engine)->create_output_mix(engine, &mix, 0, 0, 0) != 0 || (*mix)->realize(mix, 0) != 0) return;
  st.sl_bits |= 2;
  struct sl_queue_locator locator = {SL_LOCATOR_ANDROIDSIMPLEBUFFERQUEUE, 2};
  struct sl_pcm_format format = {SL_DATAFORMAT_PCM,
                                 2,
                                 44100000,
                                 SL_PCMSAMPLEFORMAT_FIXED_16,
                                 SL_PCMSAMPLEFORMAT_FIXED_16,
                                 SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT,
                                 SL_BYTEORDER_LITTLEENDIAN};
  struct sl_data source = {&locator, &format};
  struct sl_mix_locator mixLocator = {SL_LOCATOR_OUTPUTMIX, mix};
  struct sl_data sink = {&mixLocator, 0};
  /* Both interfaces are marked required, so player creation fails rather than giving a player
     without a buffer queue. */
  sl_iid ids[2] = {*iidQueue, *iidPlay};
  uint32_t required[2] = {1, 1};
  if ((*engine)->create_audio_player(engine, &player, &source, &sink, 2, ids, required) != 0) return;
  if ((*player)->realize(player, 0) != 0) return;
  if ((*player)->get_interface(player, *iidPlay, &play) != 0) return;
  if ((*player)->get_interface(player, *iidQueue, &queue) != 0) return;
  if ((*queue)->register_callback(queue, OnBuffer, 0) != 0) return;
  st.sl_bits |= 4;
  if ((*play)->set_play_state(play, SL_PLAYSTATE_PLAYING) != 0) return;
  /* The first enqueue starts the callback chain; without it OnBuffer would never run. */
  if ((*queue)->enqueue(queue, tone, sizeof tone) != 0) return;
  st.sl_bits |= 8;
}

/* --- GLES: a program made once, used every frame --- */

static const char* const kVertexShader =
    "attribute vec2 pos;\n"
    "void main() { gl_Position = vec4(pos, 0.0, 1.0); }\n";
static const char* const kFragmentShader =
    "precision mediump float;\n"
    "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
/* Holds one triangle as x,y pairs in clip space. */
static const GLfloat kTriangle[6] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};

/* Returns 0 when the compile status is false, and MakeProgram turns that into program_ok=0. */
static GLuint Compile(GLenum type, const char* source) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, 0);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  return ok ? shader : 0;
}

/* Attribute 0 is bound to "pos" before linking so that DrawFrame's glVertexAttribPointer(0, ...)
   feeds it. program_ok needs both shaders and the link to succeed. */
static void MakeProgram(void) {
  GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
  GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
  program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glBindAttribLocation(program, 0, "pos");
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  st.program_ok = vs != 0 && fs != 0 && linked != 0;
}

/* The clear colour changes with the frame count: frame 1 gives red 40/255 and green 120/255, frame
   7 gives red (280 % 256)/255 = 24/255. */
static void DrawFrame(void) {
  uint32_t f = st.renders;
  glViewport(0, 0, st.view_w, st.view_h);
  glDisable(GL_SCISSOR_TEST);
  glClearColor((float)((f * 40u) % 256u) / 255.0f, (float)((f * 90u + 30u) % 256u) / 255.0f, 200.0f / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (program == 0) MakeProgram();
  glUseProgram(program);
  /* With no array buffer bound, the pointer passed next is read from client memory at kTriangle
     instead of as a buffer offset. */
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glVertexAttribPointer(0, 2, GL_FLOAT, 0, 0, kTriangle);
  glEnableVertexAttribArray(0);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  st.draw_calls++;
  if (st.touch_ends > 0) {
    /* A 16 x 16 box where the last touch ended; touches count y downwards. */
    glEnable(GL_SCISSOR_TEST);
    /* Turns the touch's downward y into GL's upward y. An end at (100, 50) in a 640x480 view puts
       the box's corner at (92, 422). */
    glScissor((GLint)st.end_x - 8, st.view_h - (GLint)st.end_y - 8, 16, 16);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  }
}

/* --- MainActivity natives --- */

#define ACTIVITY(name) GUEST_EXPORT void Java_com_corvalis_zentoro_MainActivity_##name

#ifndef SYNTH_NO_OPTIONAL
ACTIVITY(SetRunningOnAndroidTv)(uint64_t env, uint64_t activity, int32_t tv) {
  Seen(env, activity);
  st.tv = tv;
  Note("SetRunningOnAndroidTv");
}
ACTIVITY(onStartJNI)(uint64_t env, uint64_t activity) {
  Seen(env, activity);
  Note("onStart");
}
ACTIVITY(onResumeJNI)(uint64_t env, uint64_t activity) {
  Seen(env, activity);
  Note("onResume");
}
/* focus keeps only the last value passed. */
ACTIVITY(onWindowFocusChangedJNI)(uint64_t env, uint64_t activity, int32_t focus) {
  Seen(env, activity);
  st.focus = focus;
  Note("onWindowFocusChanged");
}
#endif

/* Makes the JNI calls: a static method on the game class, then getApiLevel and getPackageName on
   the activity's own class. After that it calls into the helper libraries, runs the worker and
   starts audio, so all of these are done before any frame. */
ACTIVITY(onCreateJNI)(JNIEnv* env, jobject activity) {
  Seen((uint64_t)env, (uint64_t)activity);
  Note("onCreate");
  jclass game = (*env)->FindClass(env, "com/corvalis/zentoro/MainActivity");
  jmethodID state = (*env)->GetStaticMethodID(env, game, "getGameState", "()I");
  st.game_state = (*env)->CallStaticIntMethod(env, game, state);
  jclass cls = (*env)->GetObjectClass(env, activity);
  jmethodID api = (*env)->GetMethodID(env, cls, "getApiLevel", "()I");
  st.api_level = (*env)->CallIntMethod(env, activity, api);
  jmethodID getPackage = (*env)->GetMethodID(env, cls, "getPackageName", "()Ljava/lang/String;");
  jstring name = (jstring)(*env)->CallObjectMethod(env, activity, getPackage);
  const char* text = (*env)->GetStringUTFChars(env, name, 0);
  /* When no characters come back, package_name stays empty; otherwise it is copied, truncated to
     63 characters, before the release. */
  if (text != 0) {
    snprintf(st.package_name, sizeof st.package_name, "%s", text);
    (*env)->ReleaseStringUTFChars(env, name, text);
  }
  st.cxx = synthetic_cxx_marker();
  st.fmod = FMOD_Synthetic_Version();
  int64_t thread = 0;
  /* The worker is joined at once, so its fields are set before onCreateJNI returns. If creation
     fails, thread_ran stays 0. */
  if (pthread_create(&thread, 0, Worker, (void*)1) == 0) pthread_join(thread, 0);
  StartAudio();
}

#ifndef SYNTH_NO_VIEW_CREATED
ACTIVITY(onViewCreatedJNI)(uint64_t env, uint64_t activity) {
  Seen(env, activity);
  Note("onViewCreated");
}
#endif

ACTIVITY(onViewChangedJNI)(uint64_t env, uint64_t activity, int32_t width, int32_t height, int32_t a, int32_t b) {
  Seen(env, activity);
  /* Only the first change is noted in the lifecycle and kept as first_view. For example, 1280x720
     then 1920x1080 gives first_view=1280x720, view=1920x1080 and view_changes=2. */
  if (st.view_changes++ == 0) {
    Note("onViewChanged");
    st.first_view_w = width;
    st.first_view_h = height;
  }
  st.view_w = width;
  st.view_h = height;
  st.view_change_frame = st.renders;
  st.view_a = a;
  st.view_b = b;
}

/* Each frame is counted, drawn, then written out, so the state file reflects this frame. The
   finish request comes after the write, so that frame's state is already on disk; quit_at=3 calls
   finishActivity once, after the third frame. */
ACTIVITY(onViewRenderJNI)(JNIEnv* env, jobject activity, int32_t a, int32_t b) {
  Seen((uint64_t)env, (uint64_t)activity);
  st.renders++;
  st.render_a = a;
  st.render_b = b;
  DrawFrame();
  WriteState();
  if (quit_at != 0 && st.renders == quit_at) {
    jclass cls = (*env)->GetObjectClass(env, activity);
    jmethodID finish = (*env)->GetMethodID(env, cls, "finishActivity", "()V");
    (*env)->CallVoidMethod(env, activity, finish);
  }
}

/* The touch natives never call Seen, so they leave env_stable alone. */
ACTIVITY(onTouchBeginJNI)(uint64_t env, uint64_t activity, int32_t pointer, float x, float y) {
  st.touch_begins++;
  st.begin_frame = st.renders;
  st.begin_x = x;
  st.begin_y = y;
}

ACTIVITY(onTouchMoveJNI)(uint64_t env, uint64_t activity, int32_t pointer, float x, float y) { st.touch_moves++; }

/* The end position and flag feed DrawFrame's marker box on the following frames. */
ACTIVITY(onTouchEndJNI)(uint64_t env, uint64_t activity, int32_t pointer, int32_t flag, float x, float y) {
  st.touch_ends++;
  st.end_frame = st.renders;
  st.end_x = x;
  st.end_y = y;
  st.end_flag = flag;
}

/* These only count; the key code is not kept. */
ACTIVITY(onKeyPressed)(uint64_t env, uint64_t activity, int32_t code) { st.keys_pressed++; }
ACTIVITY(onKeyReleased)(uint64_t env, uint64_t activity, int32_t code) { st.keys_released++; }

/* --- ControllerManager natives --- */

#define CONTROLLER(name) GUEST_EXPORT void Java_com_corvalis_zentoro_ControllerManager_##name

/* The controller natives take a class rather than an activity, and none of them call Seen. */
CONTROLLER(ControllerConnectedJNI)
(uint64_t env, uint64_t cls, uint64_t name, uint64_t descriptor, int32_t id, int32_t extra) { st.connected++; }
CONTROLLER(ControllerDisconnectedJNI)(uint64_t env, uint64_t cls, int32_t id) {}
/* Every call is counted, but only id 1000 and axes 0-7 update the per-axis record. Values 0, 0.5,
   0.8, 0, -1 on one axis give 2 rises. */
CONTROLLER(SetJoystickValueJNI)(uint64_t env, uint64_t cls, int32_t id, int32_t axis, float value) {
  st.joystick_calls++;
  if (id != 1000 || axis < 0 || axis >= 8) return;
  if (st.key_axes[axis] == 0.0f && value != 0.0f) st.key_axis_rises[axis]++;
  st.key_axes[axis] = value;
}
/* Only id 1000 and buttons 0-25 are counted per button; other calls only bump button_calls. */
CONTROLLER(SetButtonValueJNI)(uint64_t env, uint64_t cls, int32_t id, int32_t pressed, int32_t button) {
  st.button_calls++;
  if (id == 1000 && button >= 0 && button < 26) {
    if (pressed) {
      st.key_button_presses[button]++;
    } else {
      st.key_button_releases[button]++;
    }
  }
}
