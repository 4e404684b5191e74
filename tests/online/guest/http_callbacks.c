/* The four callback natives of the game's HTTP request class. Each call is
   recorded in order with its arguments; the header callback can walk the
   header Map the way the game does, and the data callback copies each chunk
   out of its byte array. The host reads and clears the log in place. */
#include "jni_abi.h"

/* Kinds stored in CallRecord.kind, one for each callback native below. */
enum { kHeader = 1, kData = 2, kComplete = 3, kError = 4 };

/* One slot per callback call. Fields a callback does not measure keep the markers Record writes:
   handle 0, and arrayLength and mapSize -1. Complete and error records therefore carry only kind,
   value, object and nativePtr. */
struct CallRecord {
  int32_t kind;
  int32_t value; /* content length, chunk length, status or error code */
  uint64_t object;
  uint64_t nativePtr;
  uint64_t handle;     /* the Map or byte array */
  int32_t arrayLength; /* GetArrayLength of the byte array */
  int32_t mapSize;
};

/* Once all 64 slots are used, Record keeps count at 64 and overwrites the last slot. The log then
   holds the first 63 calls plus the latest one. */
#define kMaxCalls 64
/* Bytes past this total are dropped by dataCallback, while each chunk is still recorded. */
#define kBodyCapacity (256 * 1024)
/* AppendText stops one byte short of this size, so it never writes the final byte of headerText. */
#define kHeaderTextCapacity 2048

/* The natives and the host share this through the pointer http_log returns. The host sets the two
   flags and reads or resets the rest between runs. */
struct HttpLog {
  int32_t count;
  int32_t walkHeaders; /* set by the host */
  /* Compared with count after the current call is recorded, so 0 never closes and 2 closes inside
     the second callback. */
  int32_t closeAtCall; /* set by the host: that call (1 = first) closes the request */
  struct CallRecord calls[kMaxCalls];
  int32_t bodyLength;
  int32_t headerTextLength;
  char headerText[kHeaderTextCapacity]; /* "name=value|value\n" per key */
  uint8_t body[kBodyCapacity];
};

/* Static storage starts zeroed, so by default headers are not walked and no callback closes the
   request. */
static struct HttpLog g_log;

GUEST_EXPORT struct HttpLog* http_log(void) { return &g_log; }

/* Declared ahead because CloseWhenAsked uses it before its definition. */
static jmethodID Method(JNIEnv* env, const char* cls, const char* name, const char* sig);

/* The game closing its request from inside a callback. */
static void CloseWhenAsked(JNIEnv* env, jobject thiz) {
  /* Runs after Record, so count is the 1-based number of the current call. close takes no
     arguments, hence the null argument array. */
  if (g_log.closeAtCall == g_log.count)
    (*env)->CallVoidMethodA(env, thiz, Method(env, "com/ambervane/skyloomapi/HttpRequest", "close", "()V"), 0);
}

static struct CallRecord* Record(int32_t kind, jobject thiz, jlong nativePtr, int32_t value) {
  /* Past the capacity the index stays at the last slot, which is reused for every further call. */
  struct CallRecord* r = &g_log.calls[g_log.count < kMaxCalls ? g_log.count : kMaxCalls - 1];
  if (g_log.count < kMaxCalls) g_log.count++;
  r->kind = kind;
  r->value = value;
  r->object = (uint64_t)thiz;
  r->nativePtr = (uint64_t)nativePtr;
  /* Reset because a reused last slot would otherwise keep the previous call's handle and sizes. */
  r->handle = 0;
  r->arrayLength = -1;
  r->mapSize = -1;
  return r;
}

static void AppendText(const char* text) {
  /* Truncates silently at capacity, and the cut can fall in the middle of a name or value. */
  while (*text && g_log.headerTextLength < kHeaderTextCapacity - 1)
    g_log.headerText[g_log.headerTextLength++] = *text++;
}

static void AppendString(JNIEnv* env, jstring s) {
  /* A null result leaves the text unchanged, and the chars are released only when they were
     obtained. */
  const char* text = (*env)->GetStringUTFChars(env, s, 0);
  if (text) {
    AppendText(text);
    (*env)->ReleaseStringUTFChars(env, s, text);
  }
}

/* Looks the class up on every call, which is why callers that loop fetch their ids once
   beforehand. */
static jmethodID Method(JNIEnv* env, const char* cls, const char* name, const char* sig) {
  return (*env)->GetMethodID(env, (*env)->FindClass(env, cls), name, sig);
}

/* Writes one line per key in the Map's own iteration order, joining that key's value List with
   '|'. For example, Set-Cookie with a=1 and b=2 gives Set-Cookie=a=1|b=2 and a newline. Each
   element and collection it gets back is deleted once it is done with it. */
static void WalkHeaders(JNIEnv* env, jobject map) {
  jobject keys = (*env)->CallObjectMethodA(env, map, Method(env, "java/util/Map", "keySet", "()Ljava/util/Set;"), 0);
  jobject it =
      (*env)->CallObjectMethodA(env, keys, Method(env, "java/util/Set", "iterator", "()Ljava/util/Iterator;"), 0);
  jmethodID hasNext = Method(env, "java/util/Iterator", "hasNext", "()Z");
  jmethodID next = Method(env, "java/util/Iterator", "next", "()Ljava/lang/Object;");
  jmethodID get = Method(env, "java/util/Map", "get", "(Ljava/lang/Object;)Ljava/lang/Object;");
  jmethodID listSize = Method(env, "java/util/List", "size", "()I");
  jmethodID listGet = Method(env, "java/util/List", "get", "(I)Ljava/lang/Object;");
  while ((*env)->CallBooleanMethodA(env, it, hasNext, 0)) {
    jvalue key;
    /* The key sits in a jvalue so it can be passed directly as Map.get's argument array. */
    key.l = (*env)->CallObjectMethodA(env, it, next, 0);
    AppendString(env, key.l);
    AppendText("=");
    jobject values = (*env)->CallObjectMethodA(env, map, get, &key);
    jint n = (*env)->CallIntMethodA(env, values, listSize, 0);
    for (jint i = 0; i < n; ++i) {
      jvalue index;
      /* Clears the whole union before the int member is set, so no leftover bytes sit beside the
         index. */
      index.j = 0;
      index.i = i;
      jobject v = (*env)->CallObjectMethodA(env, values, listGet, &index);
      /* The separator goes only between values, so a key with one value has none. */
      if (i > 0) AppendText("|");
      AppendString(env, v);
      (*env)->DeleteLocalRef(env, v);
    }
    AppendText("\n");
    (*env)->DeleteLocalRef(env, values);
    (*env)->DeleteLocalRef(env, key.l);
  }
  (*env)->DeleteLocalRef(env, it);
  (*env)->DeleteLocalRef(env, keys);
}

GUEST_EXPORT void Java_com_ambervane_skyloomapi_HttpRequest_headerCallback(JNIEnv* env, jobject thiz, jlong nativePtr,
                                                                           jint contentLength, jobject map) {
  /* value holds the content length the callback received, and handle keeps the Map reference for
     the host to check later. */
  struct CallRecord* r = Record(kHeader, thiz, nativePtr, contentLength);
  r->handle = (uint64_t)map;
  /* Measured on every header call, whether or not the walk is turned on. */
  r->mapSize = (*env)->CallIntMethodA(env, map, Method(env, "java/util/Map", "size", "()I"), 0);
  if (g_log.walkHeaders) WalkHeaders(env, map);
  CloseWhenAsked(env, thiz);
}

GUEST_EXPORT void Java_com_ambervane_skyloomapi_HttpRequest_dataCallback(JNIEnv* env, jobject thiz, jlong nativePtr,
                                                                         jbyteArray bytes, jint length) {
  /* value is the length argument, while arrayLength is the array's real size, so the host can
     compare the two. */
  struct CallRecord* r = Record(kData, thiz, nativePtr, length);
  r->handle = (uint64_t)bytes;
  r->arrayLength = (*env)->GetArrayLength(env, bytes);
  /* room never goes below zero because bodyLength grows by at most room. For example, with 262000
     bytes stored and a 4096-byte chunk, only 144 bytes are copied, and later chunks copy none. */
  jint room = kBodyCapacity - g_log.bodyLength;
  jint copy = r->arrayLength < room ? r->arrayLength : room;
  if (copy > 0) (*env)->GetByteArrayRegion(env, bytes, 0, copy, (jbyte*)g_log.body + g_log.bodyLength);
  g_log.bodyLength += copy;
  CloseWhenAsked(env, thiz);
}

GUEST_EXPORT void Java_com_ambervane_skyloomapi_HttpRequest_completeCallback(JNIEnv* env, jobject thiz, jlong nativePtr,
                                                                             jint status) {
  Record(kComplete, thiz, nativePtr, status);
  CloseWhenAsked(env, thiz);
}

GUEST_EXPORT void Java_com_ambervane_skyloomapi_HttpRequest_errorCallback(JNIEnv* env, jobject thiz, jlong nativePtr,
                                                                          jint code) {
  /* This callback never calls CloseWhenAsked, so a closeAtCall that names the error call closes
     nothing. */
  Record(kError, thiz, nativePtr, code);
}
