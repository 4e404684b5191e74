/* Calls the host's game classes the way the game's code does: class, method
   and field ids through the JNI table, arguments in the jvalue form. */
#include "jni_method_call.h"

/* A field of an object (obj != 0) or a static field of `cls`; float and
   double fields land in *d. */
GUEST_EXPORT uint64_t get_field(JNIEnv* env, const char* clsName, jobject obj, const char* name, const char* sig,
                                double* d) {
  jclass cls = (*env)->FindClass(env, clsName);
  if (!obj) {
    jfieldID fid = (*env)->GetStaticFieldID(env, cls, name, sig);
    if (sig[0] == 'I') return (uint64_t)(int64_t)(*env)->GetStaticIntField(env, cls, fid);
    return (uint64_t)(*env)->GetStaticObjectField(env, cls, fid);
  }
  jfieldID fid = (*env)->GetFieldID(env, cls, name, sig);
  switch (sig[0]) {
    case 'Z': return (*env)->GetBooleanField(env, obj, fid);
    case 'I': return (uint64_t)(int64_t)(*env)->GetIntField(env, obj, fid);
    case 'J': return (uint64_t)(*env)->GetLongField(env, obj, fid);
    case 'F': *d = (*env)->GetFloatField(env, obj, fid); return 0;
    case 'D': *d = (*env)->GetDoubleField(env, obj, fid); return 0;
    default: return (uint64_t)(*env)->GetObjectField(env, obj, fid);
  }
}

GUEST_EXPORT void delete_local(JNIEnv* env, jobject obj) { (*env)->DeleteLocalRef(env, obj); }

/* Stores a new String of `text` in an object field and keeps it with a global
   reference of the caller's own, as code that holds on to a value does.
   Answers the String. */
GUEST_EXPORT uint64_t keep_in_field(JNIEnv* env, const char* clsName, jobject obj, const char* name,
                                    const char* text) {
  jclass cls = (*env)->FindClass(env, clsName);
  jfieldID fid = (*env)->GetFieldID(env, cls, name, "Ljava/lang/String;");
  jstring s = (*env)->NewStringUTF(env, text);
  (*env)->SetObjectField(env, obj, fid, s);
  jobject kept = (*env)->NewGlobalRef(env, s);
  (*env)->DeleteLocalRef(env, s);
  return (uint64_t)kept;
}

/* The activity as the game reaches it four ways, each reference deleted
   as soon as it was read, as well-behaved native code does. */
GUEST_EXPORT void activity_ways(JNIEnv* env, uint64_t* out) {
  jclass main = (*env)->FindClass(env, "com/corvalis/zentoro/MainActivity");
  jfieldID instance = (*env)->GetStaticFieldID(env, main, "instance", "Lcom/corvalis/zentoro/MainActivity;");
  jobject a = (*env)->GetStaticObjectField(env, main, instance);
  (*env)->DeleteLocalRef(env, a);
  (*env)->DeleteLocalRef(env, a);
  jclass proxy = (*env)->FindClass(env, "com/corvalis/zentoro/AppProxy");
  jmethodID getContext = (*env)->GetStaticMethodID(env, proxy, "GetContext", "()Landroid/content/Context;");
  jobject b = (*env)->CallStaticObjectMethod(env, proxy, getContext);
  (*env)->DeleteLocalRef(env, b);
  jmethodID getActivity = (*env)->GetStaticMethodID(env, proxy, "GetActivity", "()Landroid/app/Activity;");
  jobject c = (*env)->CallStaticObjectMethod(env, proxy, getActivity);
  (*env)->DeleteLocalRef(env, c);
  jobject d = (*env)->GetStaticObjectField(env, main, instance);
  (*env)->DeleteLocalRef(env, d);
  out[0] = (uint64_t)a;
  out[1] = (uint64_t)b;
  out[2] = (uint64_t)c;
  out[3] = (uint64_t)d;
}

/* A new object through the constructor with signature `sig`. */
GUEST_EXPORT uint64_t new_object(JNIEnv* env, const char* clsName, const char* sig, const jvalue* args) {
  jclass cls = (*env)->FindClass(env, clsName);
  jmethodID init = (*env)->GetMethodID(env, cls, "<init>", sig);
  return (uint64_t)(*env)->NewObjectA(env, cls, init, args);
}

GUEST_EXPORT uint64_t find_class(JNIEnv* env, const char* name) {
  jclass cls = (*env)->FindClass(env, name);
  (*env)->ExceptionClear(env);
  return (uint64_t)cls;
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
