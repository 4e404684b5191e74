/* The game's exported JNI entry points that the host calls back, each
   recording its arguments (and the text of a String argument, read through
   the JNI table) so a test can check every position. */
#include "jni_abi.h"

/* Entry codes stored in Record.entry so a test can tell which exported callback ran; each callback
   below passes its own code. */
enum {
  kAlert = 1,
  kPermission = 2,
  kMovie = 3,
  kKeyboardUpdate = 4,
  kKeyboardDone = 5,
  kCheatDone = 6,
  kTextChanged = 7,
};

/* One callback invocation. env and the three argument words are kept as raw 64-bit values, so the
   test compares them bit for bit with what was passed. text holds at most 511 bytes plus a
   terminator. */
struct Record {
  int32_t entry;
  int32_t textLength; /* -1: the third word was not read as a String */
  uint64_t env, a1, a2, a3;
  char text[512];
};

#define kMaxRecords 64
/* A fixed log shared with the test through records_base and records_count; calls after the 64th
   are dropped, not wrapped. */
static struct Record records[kMaxRecords];
static int32_t count;

/* What onTextInputChanged answers: 0 null, 1 a new String of answerText,
   2 the String it was given, 3 as 1 after showing shownField. */
static int32_t answerMode;
static char answerText[128];
static jobject shownField;

/* Hands out the array itself, so the test reads entries in place as they are written. */
GUEST_EXPORT struct Record* records_base(void) { return records; }
GUEST_EXPORT int32_t records_count(void) { return count; }
/* Only the count is cleared; add rewrites every field it uses before a slot is counted again. */
GUEST_EXPORT void records_reset(void) { count = 0; }
GUEST_EXPORT char* answer_text(void) { return answerText; }
GUEST_EXPORT void set_answer_mode(int32_t mode) { answerMode = mode; }
GUEST_EXPORT void set_shown_field(jobject field) { shownField = field; }

/* Appends a Record with textLength -1 and empty text, so an entry without a String reads as
   unread. Answers 0 when the log is full, which every caller must check. */
static struct Record* add(int32_t entry, JNIEnv* env, uint64_t a1, uint64_t a2, uint64_t a3) {
  if (count >= kMaxRecords) return 0;
  struct Record* r = &records[count++];
  r->entry = entry;
  r->textLength = -1;
  r->env = (uint64_t)env;
  r->a1 = a1;
  r->a2 = a2;
  r->a3 = a3;
  r->text[0] = 0;
  return r;
}

/* Logs the call, then copies the String's bytes into text. A null String, a full log or null chars
   all leave textLength at -1. */
static void add_with_text(int32_t entry, JNIEnv* env, uint64_t a1, jstring s, uint64_t a3) {
  struct Record* r = add(entry, env, a1, (uint64_t)s, a3);
  if (!r || !s) return;
  const char* chars = (*env)->GetStringUTFChars(env, s, 0);
  /* The length is in bytes of modified UTF-8, the unit the copy works in, not the UTF-16 length. */
  jsize n = (*env)->GetStringUTFLength(env, s);
  if (!chars) return;
  /* Truncates so the terminator fits: a 600-byte string is stored as its first 511 bytes, with
     textLength 511. */
  if (n > (jsize)sizeof r->text - 1) n = (jsize)sizeof r->text - 1;
  for (jsize k = 0; k < n; ++k) r->text[k] = chars[k];
  r->text[n] = 0;
  r->textLength = n;
  (*env)->ReleaseStringUTFChars(env, s, chars);
}

/* Callbacks without a String log their two words as a1 and a2, with a3 left at 0. */
GUEST_EXPORT void Java_com_corvalis_zentoro_MainActivity_alertMessageExecuteCallback(JNIEnv* env, uint64_t activity,
                                                                                       uint64_t callback) {
  add(kAlert, env, activity, callback, 0);
}

GUEST_EXPORT void Java_com_corvalis_zentoro_MainActivity_permissionRequestCompleted(JNIEnv* env, uint64_t activity,
                                                                                      uint64_t granted) {
  add(kPermission, env, activity, granted, 0);
}

GUEST_EXPORT void Java_com_corvalis_zentoro_MoviePlayer_OnCompletionNative(JNIEnv* env, uint64_t player,
                                                                             uint64_t value) {
  add(kMovie, env, player, value, 0);
}

GUEST_EXPORT void Java_com_corvalis_zentoro_MainActivity_onKeyboardInputUpdate(JNIEnv* env, uint64_t activity,
                                                                                 jstring text, uint64_t callback) {
  add_with_text(kKeyboardUpdate, env, activity, text, callback);
}

GUEST_EXPORT void Java_com_corvalis_zentoro_MainActivity_onKeyboardInputDone(JNIEnv* env, uint64_t activity,
                                                                               jstring text, uint64_t callback) {
  add_with_text(kKeyboardDone, env, activity, text, callback);
}

GUEST_EXPORT void Java_com_corvalis_zentoro_MainActivity_onCheatInputDone(JNIEnv* env, uint64_t activity,
                                                                            jstring text, uint64_t callback) {
  add_with_text(kCheatDone, env, activity, text, callback);
}

/* Logs like the keyboard entries, then answers by the answerMode the test set beforehand; any mode
   other than 1 to 3 answers null. */
GUEST_EXPORT jstring Java_com_corvalis_zentoro_TextField_onTextInputChanged(JNIEnv* env, uint64_t field, jstring text,
                                                                            uint64_t callback) {
  add_with_text(kTextChanged, env, field, text, callback);
  if (answerMode == 1) return (*env)->NewStringUTF(env, answerText);
  /* Hands back the caller's own reference unchanged, so the host sees the very handle it passed
     in. */
  if (answerMode == 2) return text;
  if (answerMode == 3) {
    /* Mode 3 calls the host's show() on shownField from inside this callback before answering, so
       set_shown_field must have run first. */
    jclass cls = (*env)->FindClass(env, "com/corvalis/zentoro/TextField");
    (*env)->CallVoidMethod(env, shownField, (*env)->GetMethodID(env, cls, "show", "()V"));
    return (*env)->NewStringUTF(env, answerText);
  }
  return 0;
}
