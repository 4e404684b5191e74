/* Guest side of the JNI function tests: sequences the game's code runs
   through the function table, and raw calls of any table word with chosen
   argument registers. */
#include "jni_abi.h"

static uint64_t word_of(JNIEnv* env, int slot) { return ((const uint64_t*)(*env))[slot]; }

/* Calls table word `slot` with X1-X5 = a-e. */
GUEST_EXPORT uint64_t jni5(JNIEnv* env, int slot, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) {
  uint64_t (*fn)(JNIEnv*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) =
      (uint64_t(*)(JNIEnv*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t))word_of(env, slot);
  uint64_t r = fn(env, a, b, c, d, e);
  __asm__ volatile("" : "+r"(r));
  return r;
}

/* Calls `fn` with X0-X4 as given and V0 = {d0 bits, 0} (S0 is the low
   half of D0); out gets X0 and both halves of V0 afterwards. */
static void raw_call5(uint64_t fn, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t d0,
                      uint64_t* out) {
  register uint64_t x0 __asm__("x0") = a0;
  register uint64_t x1 __asm__("x1") = a1;
  register uint64_t x2 __asm__("x2") = a2;
  register uint64_t x3 __asm__("x3") = a3;
  register uint64_t x4 __asm__("x4") = a4;
  uint64_t lo, hi;
  __asm__ volatile(
      "fmov d0, %[d0]\n"
      "blr %[fn]\n"
      "fmov %[lo], d0\n"
      "mov %[hi], v0.d[1]\n"
      : "+r"(x0), "+r"(x1), "+r"(x2), "+r"(x3), "+r"(x4), [lo] "=&r"(lo), [hi] "=&r"(hi)
      : [fn] "r"(fn), [d0] "r"(d0)
      : "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x30", "v0", "v1", "v2",
        "v3", "v4", "v5", "v6", "v7", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26",
        "v27", "v28", "v29", "v30", "v31", "memory", "cc");
  out[0] = x0;
  out[1] = lo;
  out[2] = hi;
}

GUEST_EXPORT void raw_slot(JNIEnv* env, int slot, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t d0, uint64_t* out) {
  raw_call5(word_of(env, slot), (uint64_t)env, a1, a2, a3, 0, d0, out);
}

/* One call of a method (ID)<T> with the arguments 7 and 2.5 in the argument
   form of `slot`: registers, a va_list made by a variadic helper, or jvalues.
   `target` is the object, or the class for static calls; nonvirtual calls
   pass `cls` in X2 and the method id in X3. */
static void call_with_va(JNIEnv* env, int slot, uint64_t target, uint64_t cls, uint64_t mid, int nonvirtual,
                         uint64_t* out, ...) {
  va_list ap;
  va_start(ap, out);
  if (nonvirtual) {
    raw_call5(word_of(env, slot), (uint64_t)env, target, cls, mid, (uint64_t)&ap, 0, out);
  } else {
    raw_call5(word_of(env, slot), (uint64_t)env, target, mid, (uint64_t)&ap, 0, 0, out);
  }
  va_end(ap);
}

GUEST_EXPORT void call_family(JNIEnv* env, int slot, int form, uint64_t target, uint64_t cls, uint64_t mid,
                              int nonvirtual, uint64_t* out) {
  double d = 2.5;
  uint64_t dbits;
  __builtin_memcpy(&dbits, &d, 8);
  if (form == 0) {
    if (nonvirtual) {
      raw_call5(word_of(env, slot), (uint64_t)env, target, cls, mid, 7, dbits, out);
    } else {
      raw_call5(word_of(env, slot), (uint64_t)env, target, mid, 7, 0, dbits, out);
    }
  } else if (form == 1) {
    call_with_va(env, slot, target, cls, mid, nonvirtual, out, 7, 2.5);
  } else {
    jvalue v[2];
    v[0].i = 7;
    v[1].d = 2.5;
    if (nonvirtual) {
      raw_call5(word_of(env, slot), (uint64_t)env, target, cls, mid, (uint64_t)v, 0, out);
    } else {
      raw_call5(word_of(env, slot), (uint64_t)env, target, mid, (uint64_t)v, 0, 0, out);
    }
  }
}

/* FindClass of a missing name, then the exception functions in order;
   out gets ExceptionCheck before and after ExceptionDescribe and the
   FindClass answer. */
GUEST_EXPORT void exception_flow(JNIEnv* env, const char* name, uint64_t* out) {
  out[0] = (uint64_t)(*env)->FindClass(env, name);
  out[1] = (*env)->ExceptionCheck(env);
  out[2] = (uint64_t)(*env)->ExceptionOccurred(env);
  (*env)->ExceptionDescribe(env);
  out[3] = (*env)->ExceptionCheck(env);
  (*env)->ThrowNew(env, (*env)->FindClass(env, "java/lang/RuntimeException"), "again");
  out[4] = (*env)->ExceptionCheck(env);
  (*env)->ExceptionClear(env);
  out[5] = (*env)->ExceptionCheck(env);
  (*env)->ExceptionDescribe(env); /* nothing pending: prints nothing */
}

/* Two frames: three strings in the inner one, the second returned; then the
   outer frame popped with nothing kept. out: s1, s2, s3, inner result, then
   a string made in the outer frame. */
GUEST_EXPORT void frame_flow(JNIEnv* env, uint64_t* out, int popOuter) {
  (*env)->PushLocalFrame(env, 16);
  out[4] = (uint64_t)(*env)->NewStringUTF(env, "outer");
  (*env)->PushLocalFrame(env, 16);
  out[0] = (uint64_t)(*env)->NewStringUTF(env, "one");
  out[1] = (uint64_t)(*env)->NewStringUTF(env, "two");
  out[2] = (uint64_t)(*env)->NewStringUTF(env, "three");
  out[3] = (uint64_t)(*env)->PopLocalFrame(env, (jobject)out[1]);
  if (popOuter) (*env)->PopLocalFrame(env, 0);
}

/* Writes through the elements pointer of an int array, releases with
   `mode`, and reads the array back through a region copy. */
GUEST_EXPORT jint elements_flow(JNIEnv* env, jint mode, uint64_t* out) {
  jintArray a = (*env)->NewIntArray(env, 4);
  jboolean isCopy = 7;
  jint* p = (*env)->GetIntArrayElements(env, a, &isCopy);
  for (int k = 0; k < 4; ++k) p[k] = 10 * (k + 1);
  (*env)->ReleaseIntArrayElements(env, a, p, mode);
  jint back[4] = {0};
  (*env)->GetIntArrayRegion(env, a, 0, 4, back);
  out[0] = isCopy;
  out[1] = (uint64_t)a;
  return back[0] + back[1] + back[2] + back[3];
}

/* Critical access of a double array and of a string. */
GUEST_EXPORT jint critical_flow(JNIEnv* env) {
  jdoubleArray a = (*env)->NewDoubleArray(env, 3);
  double* p = (*env)->GetPrimitiveArrayCritical(env, a, 0);
  p[2] = 4.5;
  (*env)->ReleasePrimitiveArrayCritical(env, a, p, 0);
  jdouble back = 0;
  (*env)->GetDoubleArrayRegion(env, a, 2, 1, &back);
  jstring s = (*env)->NewStringUTF(env, "ab");
  const jchar* c = (*env)->GetStringCritical(env, s, 0);
  jint r = (back == 4.5) + (c[0] == 'a' && c[1] == 'b') * 2;
  (*env)->ReleaseStringCritical(env, s, c);
  return r;
}

GUEST_EXPORT jint register_natives(JNIEnv* env, jclass cls, int useArray) {
  static const JNINativeMethod methods[] = {{"nativeInit", "()V", (void*)0x1234}, {"nativeRun", "(I)I", (void*)0x5678}};
  return (*env)->RegisterNatives(env, cls, useArray ? methods : 0, 2);
}

/* Sets int field ids[k] of `obj` to base + k, for k below n. */
GUEST_EXPORT void set_int_fields(JNIEnv* env, jobject obj, jfieldID* ids, jint n, jint base) {
  for (jint k = 0; k < n; ++k) (*env)->SetIntField(env, obj, ids[k], base + k);
}
