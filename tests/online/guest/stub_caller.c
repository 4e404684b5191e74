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
