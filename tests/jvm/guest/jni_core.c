/* Guest side of the Java VM core tests: every call goes through the JNI
   function table or the JavaVM table, as the game's own code does. */
#include "jni_abi.h"

/* Answers whatever version number the VM's GetVersion entry reports. */
GUEST_EXPORT jint get_version(JNIEnv* env) { return (*env)->GetVersion(env); }

/* Calls JNINativeInterface word `slot` with the environment only. */
GUEST_EXPORT uint64_t call_slot(JNIEnv* env, int slot) {
  /* The function table is read as an array of code pointers and entry `slot` is called with the
     environment as its only argument. */
  uint64_t (*fn)(JNIEnv*) = ((uint64_t(*const*)(JNIEnv*))(*env))[slot];
  uint64_t r = fn(env);
  __asm__ volatile("" : "+r"(r)); /* no tail call: the slot sees our return address */
  return r;
}

/* Answers the raw table word instead of calling it, so entries can be compared without being run. */
GUEST_EXPORT uint64_t slot_word(JNIEnv* env, int slot) { return ((const uint64_t*)(*env))[slot]; }

/* Each JavaVM entry that hands out the environment, in turn; out[k] gets what
   entry k stored, and the sum of the answers is returned. */
GUEST_EXPORT jint vm_envs(JavaVM* vm, JNIEnv** out) {
  /* With JNI_OK being zero, a run where every call succeeds answers zero. */
  jint r = 0;
  r += (*vm)->GetEnv(vm, (void**)&out[0], JNI_VERSION_1_6);
  /* The same query with a version constant other than JNI_VERSION_1_6. */
  r += (*vm)->GetEnv(vm, (void**)&out[1], 0x7FFF0000);
  r += (*vm)->AttachCurrentThread(vm, &out[2], 0);
  r += (*vm)->AttachCurrentThreadAsDaemon(vm, &out[3], 0);
  /* From here on no slot is given: GetEnv and AttachCurrentThread get a null pointer for the
     environment. */
  r += (*vm)->GetEnv(vm, 0, JNI_VERSION_1_6);
  r += (*vm)->AttachCurrentThread(vm, 0, 0);
  /* Detach and destroy come last, after every environment lookup has been made. */
  r += (*vm)->DetachCurrentThread(vm);
  r += (*vm)->DestroyJavaVM(vm);
  return r;
}

GUEST_EXPORT jclass find_class(JNIEnv* env, const char* name) { return (*env)->FindClass(env, name); }

GUEST_EXPORT jmethodID method_id(JNIEnv* env, jclass cls, const char* name, const char* sig, int isStatic) {
  /* isStatic picks which lookup runs; the same class, name and signature go to either. */
  return isStatic ? (*env)->GetStaticMethodID(env, cls, name, sig) : (*env)->GetMethodID(env, cls, name, sig);
}

GUEST_EXPORT jint call_int(JNIEnv* env, jobject obj, jmethodID mid) { return (*env)->CallIntMethod(env, obj, mid); }

/* The many-argument method (IJZBCSFDLjava/lang/Object;IIIIDDDDDDDD)I in three forms. Integer
   and floating arguments both overflow their registers onto the stack. */
#define MANY_ARGS                                                                                                     \
  -7, (jlong)0x123456789ALL, (jboolean)1, (jbyte)-2, (jchar)0xFFFF, (jshort)-3, 1.5f, 2.25, obj, 11, 12, 13, 14, 3.5, \
      4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5

/* Through the variadic entry the C default promotions apply: the jboolean, jbyte, jchar and jshort
   arguments travel as int and 1.5f as a double, so the VM has to narrow each back by its signature
   letter. */
GUEST_EXPORT jint call_many_registers(JNIEnv* env, jclass cls, jmethodID mid, jobject obj) {
  return (*env)->CallStaticIntMethod(env, cls, mid, MANY_ARGS);
}

/* Builds a va_list from its own variadic arguments and hands it to the V form; va_end runs only
   after the VM call has returned. */
static jint call_many_v_helper(JNIEnv* env, jclass cls, jmethodID mid, ...) {
  va_list ap;
  va_start(ap, mid);
  jint r = (*env)->CallStaticIntMethodV(env, cls, mid, ap);
  va_end(ap);
  return r;
}

/* The same va_list handed over twice: the VM must not advance the guest's copy. */
static jint call_many_v_twice(JNIEnv* env, jclass cls, jmethodID mid, ...) {
  va_list ap;
  va_start(ap, mid);
  jint r = (*env)->CallStaticIntMethodV(env, cls, mid, ap);
  /* The second call reads the same arguments only if the first left the caller's va_list where it
     started; otherwise it reads past them and the sum differs. */
  r += (*env)->CallStaticIntMethodV(env, cls, mid, ap);
  va_end(ap);
  return r;
}

GUEST_EXPORT jint call_many_valist(JNIEnv* env, jclass cls, jmethodID mid, jobject obj) {
  return call_many_v_helper(env, cls, mid, MANY_ARGS);
}

GUEST_EXPORT jint call_many_valist_twice(JNIEnv* env, jclass cls, jmethodID mid, jobject obj) {
  return call_many_v_twice(env, cls, mid, MANY_ARGS);
}

GUEST_EXPORT jint call_many_jvalues(JNIEnv* env, jclass cls, jmethodID mid, jobject obj) {
  /* One jvalue per parameter: nine single arguments, four ints and eight doubles make 21. */
  jvalue v[21];
  for (int k = 0; k < 21; ++k) v[k].j = (jlong)0x5A5A5A5A5A5A5A5ALL; /* stale upper bytes */
  v[0].i = -7;
  v[1].j = 0x123456789ALL;
  v[2].z = 1;
  v[3].b = -2;
  v[4].c = 0xFFFF;
  v[5].s = -3;
  v[6].f = 1.5f;
  v[7].d = 2.25;
  v[8].l = obj;
  v[9].i = 11;
  v[10].i = 12;
  v[11].i = 13;
  v[12].i = 14;
  /* Entries 13 to 20 get 3.5 through 10.5, the same eight doubles MANY_ARGS ends with. */
  for (int k = 0; k < 8; ++k) v[13 + k].d = 3.5 + k;
  return (*env)->CallStaticIntMethodA(env, cls, mid, v);
}

/* A boolean jvalue written only in its low byte, 0, over a nonzero word. */
GUEST_EXPORT jint call_stale_boolean(JNIEnv* env, jclass cls, jmethodID mid) {
  jvalue v[1];
  /* 0x7700 has a zero low byte and a nonzero second byte, so only a reader that looks at the low
     byte alone sees false. */
  v[0].j = 0x7700;
  v[0].z = 0;
  return (*env)->CallStaticIntMethodA(env, cls, mid, v);
}

/* Calls `fn(env, cls, mid)` and reports the raw result registers: X0, and
   the low and high halves of V0. */
GUEST_EXPORT void raw_call(void* fn, JNIEnv* env, jclass cls, jmethodID mid, uint64_t* out) {
  /* The three arguments are pinned to X0-X2, the first AAPCS64 argument registers; X0 is also read
     back as the integer result. */
  register uint64_t x0 __asm__("x0") = (uint64_t)env;
  register uint64_t x1 __asm__("x1") = (uint64_t)cls;
  register uint64_t x2 __asm__("x2") = (uint64_t)mid;
  uint64_t lo, hi;
  /* V0 is set to all ones and X3 zeroed before the branch, so a lane the callee leaves unwritten
     shows as ones in out[1] or out[2]; the clobbers are the caller-saved registers, X18 left out
     as the platform register. */
  __asm__ volatile(
      "movi v0.2d, #0xffffffffffffffff\n"
      "mov x3, #0\n"
      "blr %[fn]\n"
      "fmov %[lo], d0\n"
      "mov %[hi], v0.d[1]\n"
      : "+r"(x0), "+r"(x1), "+r"(x2), [lo] "=&r"(lo), [hi] "=&r"(hi)
      : [fn] "r"(fn)
      : "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x30", "v0",
        "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25",
        "v26", "v27", "v28", "v29", "v30", "v31", "memory", "cc");
  out[0] = x0;
  out[1] = lo;
  out[2] = hi;
}

/* The loop stops at the first difference or at the end of a, and the strings match only if both
   stop on the same byte. */
static int same(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

/* The builtin classes as the game uses them; each check adds one bit. */
GUEST_EXPORT jint builtin_tour(JNIEnv* env) {
  jint bits = 0;
  jclass string = (*env)->FindClass(env, "java/lang/String");
  /* Six bytes of UTF-8 make five characters, so length() gives 5 only if it counts characters. */
  jstring s = (*env)->NewStringUTF(env, "h\xC3\xA9llo");
  if ((*env)->CallIntMethod(env, s, (*env)->GetMethodID(env, string, "length", "()I")) == 5) bits |= 1 << 0;

  jclass integer = (*env)->FindClass(env, "java/lang/Integer");
  jobject seven = (*env)->CallStaticObjectMethod(
      env, integer, (*env)->GetStaticMethodID(env, integer, "valueOf", "(I)Ljava/lang/Integer;"), 7);
  if ((*env)->CallIntMethod(env, seven, (*env)->GetMethodID(env, integer, "intValue", "()I")) == 7) bits |= 1 << 1;

  /* The name is written with dots here, and as a type descriptor for Boolean below; each bit needs
     the VM to find the class from that form. */
  jclass fl = (*env)->FindClass(env, "java.lang.Float");
  /* The variadic call promotes 1.5f to double; floatValue must still give back exactly 1.5f. */
  jobject half = (*env)->CallStaticObjectMethod(
      env, fl, (*env)->GetStaticMethodID(env, fl, "valueOf", "(F)Ljava/lang/Float;"), 1.5f);
  if ((*env)->CallFloatMethod(env, half, (*env)->GetMethodID(env, fl, "floatValue", "()F")) == 1.5f) bits |= 1 << 2;

  jclass boxed = (*env)->FindClass(env, "Ljava/lang/Boolean;");
  jobject yes = (*env)->NewObject(env, boxed, (*env)->GetMethodID(env, boxed, "<init>", "(Z)V"), (jboolean)1);
  if ((*env)->CallBooleanMethod(env, yes, (*env)->GetMethodID(env, boxed, "booleanValue", "()Z")) == 1) bits |= 1 << 3;

  jclass list = (*env)->FindClass(env, "java/util/ArrayList");
  jobject l = (*env)->NewObject(env, list, (*env)->GetMethodID(env, list, "<init>", "()V"));
  jmethodID add = (*env)->GetMethodID(env, list, "add", "(Ljava/lang/Object;)Z");
  (*env)->CallBooleanMethod(env, l, add, s);
  (*env)->CallBooleanMethod(env, l, add, seven);
  (*env)->CallBooleanMethod(env, l, add, half);
  jmethodID get = (*env)->GetMethodID(env, list, "get", "(I)Ljava/lang/Object;");
  /* The list holds three elements, so get(3) is one past the end and must answer null, while
     get(1) must hand back the very handle that was added. */
  if ((*env)->CallObjectMethod(env, l, get, 1) == seven && (*env)->CallObjectMethod(env, l, get, 3) == 0 &&
      (*env)->CallIntMethod(env, l, (*env)->GetMethodID(env, list, "size", "()I")) == 3)
    bits |= 1 << 4;

  jclass map = (*env)->FindClass(env, "java/util/HashMap");
  jobject m = (*env)->NewObject(env, map, (*env)->GetMethodID(env, map, "<init>", "()V"));
  jmethodID put = (*env)->GetMethodID(env, map, "put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
  /* Each put and the get use a fresh "k" string, so keys must match by contents; put answers the
     previous value, null the first time and seven the second. */
  jobject first = (*env)->CallObjectMethod(env, m, put, (*env)->NewStringUTF(env, "k"), seven);
  jobject second = (*env)->CallObjectMethod(env, m, put, (*env)->NewStringUTF(env, "k"), half);
  jobject found =
      (*env)->CallObjectMethod(env, m, (*env)->GetMethodID(env, map, "get", "(Ljava/lang/Object;)Ljava/lang/Object;"),
                               (*env)->NewStringUTF(env, "k"));
  if (first == 0 && second == seven && found == half) bits |= 1 << 5;

  /* Bits 6 to 8 compare the Build fields the VM provides against fixed values. */
  jclass build = (*env)->FindClass(env, "android/os/Build");
  jstring model =
      (*env)->GetStaticObjectField(env, build, (*env)->GetStaticFieldID(env, build, "MODEL", "Ljava/lang/String;"));
  if (same((*env)->GetStringUTFChars(env, model, 0), "SM-S918B")) bits |= 1 << 6;
  jclass version = (*env)->FindClass(env, "android/os/Build$VERSION");
  if ((*env)->GetStaticIntField(env, version, (*env)->GetStaticFieldID(env, version, "SDK_INT", "I")) == 31)
    bits |= 1 << 7;
  jstring release = (*env)->GetStaticObjectField(
      env, version, (*env)->GetStaticFieldID(env, version, "RELEASE", "Ljava/lang/String;"));
  (*env)->DeleteLocalRef(env, release);
  if (same((*env)->GetStringUTFChars(env, release, 0), "12")) bits |= 1 << 8;

  jclass object = (*env)->FindClass(env, "java/lang/Object");
  /* hashCode is called with the class handle itself as receiver, and the bit is set only for one
     fixed answer. */
  if ((*env)->CallIntMethod(env, object, (*env)->GetMethodID(env, object, "hashCode", "()I")) == 0x10000001)
    bits |= 1 << 9;
  /* Each of the ten checks sets its own bit, so a run where all pass answers bits 0 to 9 set. */
  return bits;
}
