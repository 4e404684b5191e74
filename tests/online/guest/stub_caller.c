/* Calls the offline stub classes the way the game's code does: class and
   method ids through the JNI table, jvalue arguments, and local references
   deleted as soon as the code is done with them. */
#include "jni_method_call.h"

/* A new object through the constructor with signature `sig`. */
GUEST_EXPORT uint64_t new_object(JNIEnv* env, const char* clsName, const char* sig, const jvalue* args) {
  jclass cls = (*env)->FindClass(env, clsName);
  jmethodID init = (*env)->GetMethodID(env, cls, "<init>", sig);
  return (uint64_t)(*env)->NewObjectA(env, cls, init, args);
}

GUEST_EXPORT int32_t static_int_field(JNIEnv* env, const char* clsName, const char* name) {
  jclass cls = (*env)->FindClass(env, clsName);
  jfieldID fid = (*env)->GetStaticFieldID(env, cls, name, "I");
  return (*env)->GetStaticIntField(env, cls, fid);
}

GUEST_EXPORT uint64_t find_class(JNIEnv* env, const char* name) {
  jclass cls = (*env)->FindClass(env, name);
  (*env)->ExceptionClear(env);
  return (uint64_t)cls;
}

GUEST_EXPORT void delete_local(JNIEnv* env, jobject obj) { (*env)->DeleteLocalRef(env, obj); }
GUEST_EXPORT void delete_global(JNIEnv* env, jobject obj) { (*env)->DeleteGlobalRef(env, obj); }
GUEST_EXPORT int32_t array_length(JNIEnv* env, jarray a) { return (*env)->GetArrayLength(env, a); }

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

/* Opens `url` the way the game does: a Uri from a new String, an Intent to
   view it, then startActivity on `context`; every local reference of its own
   is deleted before the Intent is started. how 0: the action-and-Uri
   constructor; 1: the action constructor and setData; 2: no Uri at all;
   3: as 0, started through SK_Component.staticStartActivity. */
GUEST_EXPORT void open_intent(JNIEnv* env, jobject context, const char* url, int32_t how) {
  jclass uriClass = (*env)->FindClass(env, "android/net/Uri");
  jmethodID parse = (*env)->GetStaticMethodID(env, uriClass, "parse", "(Ljava/lang/String;)Landroid/net/Uri;");
  jstring text = (*env)->NewStringUTF(env, url);
  jobject uri = (*env)->CallStaticObjectMethod(env, uriClass, parse, text);
  (*env)->DeleteLocalRef(env, text);
  jstring action = (*env)->NewStringUTF(env, "android.intent.action.VIEW");
  jclass intentClass = (*env)->FindClass(env, "android/content/Intent");
  jobject intent;
  if (how == 0 || how == 3) {
    jmethodID init = (*env)->GetMethodID(env, intentClass, "<init>", "(Ljava/lang/String;Landroid/net/Uri;)V");
    intent = (*env)->NewObject(env, intentClass, init, action, uri);
  } else {
    jmethodID init = (*env)->GetMethodID(env, intentClass, "<init>", "(Ljava/lang/String;)V");
    intent = (*env)->NewObject(env, intentClass, init, action);
    if (how == 1) {
      jmethodID setData =
          (*env)->GetMethodID(env, intentClass, "setData", "(Landroid/net/Uri;)Landroid/content/Intent;");
      jobject same = (*env)->CallObjectMethod(env, intent, setData, uri);
      (*env)->DeleteLocalRef(env, same);
    }
  }
  (*env)->DeleteLocalRef(env, uri);
  (*env)->DeleteLocalRef(env, action);
  if (how == 3) {
    jclass component = (*env)->FindClass(env, "com/ambervane/skyloomapi/SK_Component");
    jmethodID start = (*env)->GetStaticMethodID(env, component, "staticStartActivity", "(Landroid/content/Intent;)V");
    (*env)->CallStaticVoidMethod(env, component, start, intent);
  } else {
    jclass contextClass = (*env)->FindClass(env, "android/content/Context");
    jmethodID start = (*env)->GetMethodID(env, contextClass, "startActivity", "(Landroid/content/Intent;)V");
    (*env)->CallVoidMethod(env, context, start, intent);
  }
  (*env)->DeleteLocalRef(env, intent);
}

/* A File of a new String `path`; the String's local reference is deleted
   right after construction. out: the String, the File. */
GUEST_EXPORT void make_file(JNIEnv* env, const char* path, uint64_t* out) {
  jclass fileClass = (*env)->FindClass(env, "java/io/File");
  jmethodID init = (*env)->GetMethodID(env, fileClass, "<init>", "(Ljava/lang/String;)V");
  jstring text = (*env)->NewStringUTF(env, path);
  jobject file = (*env)->NewObject(env, fileClass, init, text);
  (*env)->DeleteLocalRef(env, text);
  out[0] = (uint64_t)text;
  out[1] = (uint64_t)file;
}
