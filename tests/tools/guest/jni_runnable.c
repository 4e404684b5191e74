/* Exports for the guest runner's --jni tests. */
#include "jni_abi.h"

/* The version plus `add`, or 0 when the JavaVM does not hand out this env. */
GUEST_EXPORT jint jni_version(JNIEnv* env, JavaVM* vm, jint add) {
  JNIEnv* fromVm = 0;
  (*vm)->GetEnv(vm, (void**)&fromVm, JNI_VERSION_1_6);
  if (fromVm != env) return 0;
  return (*env)->GetVersion(env) + add;
}
