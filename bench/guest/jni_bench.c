/* Guest loops for the JNI benchmarks: the calls a frame of the game makes. */
#include "jni_abi.h"

GUEST_EXPORT jint call_static_int_loop(JNIEnv* env, jclass cls, jmethodID mid, jint n) {
  jint sum = 0;
  for (jint k = 0; k < n; ++k) sum += (*env)->CallStaticIntMethod(env, cls, mid, k);
  return sum;
}

GUEST_EXPORT jint utf_chars_loop(JNIEnv* env, jstring s, jint n) {
  jint sum = 0;
  for (jint k = 0; k < n; ++k) {
    const char* p = (*env)->GetStringUTFChars(env, s, 0);
    sum += p[0];
    (*env)->ReleaseStringUTFChars(env, s, p);
  }
  return sum;
}
