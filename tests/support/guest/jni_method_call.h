/* Calls a Java method the way the game's code does: class and method ids
   through the JNI table, arguments in the jvalue form. A fixture that
   includes this exports call_method; the host side is JniCallRig. */
#pragma once
#include "jni_abi.h"

struct JniCallRequest {
  const char* cls;
  const char* name;
  const char* sig;
  uint64_t receiver; /* instance calls only */
  const jvalue* args;
  int32_t isStatic;
  int32_t kind; /* the return type letter */
  uint64_t result;
  double dresult;
  float fresult;
  int32_t pad;
  uint64_t methodId;
};

GUEST_EXPORT void call_method(JNIEnv* env, struct JniCallRequest* q) {
  jclass cls = (*env)->FindClass(env, q->cls);
  jmethodID mid = q->isStatic ? (*env)->GetStaticMethodID(env, cls, q->name, q->sig)
                              : (*env)->GetMethodID(env, cls, q->name, q->sig);
  q->methodId = (uint64_t)mid;
  q->result = 0;
  q->dresult = 0;
  q->fresult = 0;
  if (q->isStatic) {
    switch (q->kind) {
      case 'V': (*env)->CallStaticVoidMethodA(env, cls, mid, q->args); break;
      case 'Z': q->result = (*env)->CallStaticBooleanMethodA(env, cls, mid, q->args); break;
      case 'I': q->result = (uint64_t)(int64_t)(*env)->CallStaticIntMethodA(env, cls, mid, q->args); break;
      case 'J': q->result = (uint64_t)(*env)->CallStaticLongMethodA(env, cls, mid, q->args); break;
      case 'F': q->fresult = (*env)->CallStaticFloatMethodA(env, cls, mid, q->args); break;
      case 'D': q->dresult = (*env)->CallStaticDoubleMethodA(env, cls, mid, q->args); break;
      default: q->result = (uint64_t)(*env)->CallStaticObjectMethodA(env, cls, mid, q->args); break;
    }
    return;
  }
  jobject obj = (jobject)q->receiver;
  switch (q->kind) {
    case 'V': (*env)->CallVoidMethodA(env, obj, mid, q->args); break;
    case 'Z': q->result = (*env)->CallBooleanMethodA(env, obj, mid, q->args); break;
    case 'I': q->result = (uint64_t)(int64_t)(*env)->CallIntMethodA(env, obj, mid, q->args); break;
    case 'J': q->result = (uint64_t)(*env)->CallLongMethodA(env, obj, mid, q->args); break;
    case 'F': q->fresult = (*env)->CallFloatMethodA(env, obj, mid, q->args); break;
    case 'D': q->dresult = (*env)->CallDoubleMethodA(env, obj, mid, q->args); break;
    default: q->result = (uint64_t)(*env)->CallObjectMethodA(env, obj, mid, q->args); break;
  }
}
