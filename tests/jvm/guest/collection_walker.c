/* Walks the VM's collections the way the game's code walks a response's
   headers: class and method ids through the JNI table, each element's local
   reference deleted once read. */
#include "jni_method_call.h"

/* A new object through the constructor with signature `sig`. */
GUEST_EXPORT uint64_t new_object(JNIEnv* env, const char* clsName, const char* sig, const jvalue* args) {
  jclass cls = (*env)->FindClass(env, clsName);
  jmethodID init = (*env)->GetMethodID(env, cls, "<init>", sig);
  return (uint64_t)(*env)->NewObjectA(env, cls, init, args);
}

GUEST_EXPORT void delete_local(JNIEnv* env, jobject obj) { (*env)->DeleteLocalRef(env, obj); }

static int append(char* out, int at, int cap, const char* text) {
  while (*text && at + 1 < cap) out[at++] = *text++;
  out[at] = 0;
  return at;
}

/* Every element of a Set or List as "a|b|c", through its iterator (how 0) or
   through size and get (how 1); each element's local reference is deleted
   once read. Answers the element count. */
GUEST_EXPORT int32_t walk_strings(JNIEnv* env, jobject collection, int32_t how, char* out, int32_t cap) {
  int at = append(out, 0, cap, "");
  int count = 0;
  jclass setClass = (*env)->FindClass(env, how == 0 ? "java/util/Set" : "java/util/List");
  if (how == 0) {
    jmethodID iteratorId = (*env)->GetMethodID(env, setClass, "iterator", "()Ljava/util/Iterator;");
    jobject it = (*env)->CallObjectMethod(env, collection, iteratorId);
    jclass itClass = (*env)->FindClass(env, "java/util/Iterator");
    jmethodID hasNext = (*env)->GetMethodID(env, itClass, "hasNext", "()Z");
    jmethodID next = (*env)->GetMethodID(env, itClass, "next", "()Ljava/lang/Object;");
    while ((*env)->CallBooleanMethod(env, it, hasNext)) {
      jstring s = (jstring)(*env)->CallObjectMethod(env, it, next);
      const char* text = (*env)->GetStringUTFChars(env, s, 0);
      if (count > 0) at = append(out, at, cap, "|");
      at = append(out, at, cap, text ? text : "(null)");
      (*env)->ReleaseStringUTFChars(env, s, text);
      (*env)->DeleteLocalRef(env, s);
      ++count;
    }
    (*env)->DeleteLocalRef(env, it);
    return count;
  }
  jmethodID size = (*env)->GetMethodID(env, setClass, "size", "()I");
  jmethodID get = (*env)->GetMethodID(env, setClass, "get", "(I)Ljava/lang/Object;");
  int n = (*env)->CallIntMethod(env, collection, size);
  for (int k = 0; k < n; ++k) {
    jstring s = (jstring)(*env)->CallObjectMethod(env, collection, get, k);
    const char* text = (*env)->GetStringUTFChars(env, s, 0);
    if (count > 0) at = append(out, at, cap, "|");
    at = append(out, at, cap, text ? text : "(null)");
    (*env)->ReleaseStringUTFChars(env, s, text);
    (*env)->DeleteLocalRef(env, s);
    ++count;
  }
  return count;
}
