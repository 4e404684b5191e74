/* A library that imports the publisher SDK's two natives by their mangled
   names, as the game library does. */
#include "jni_abi.h"

extern JNIEnv* TesselGetEnv(void) __asm__("_ZN2QO6Tessel6getEnvEv");
extern jclass TesselFindClass(const char* name) __asm__("_ZN2QO6Tessel9findClassEPKc");

GUEST_EXPORT uint64_t sdk_env(void) { return (uint64_t)TesselGetEnv(); }
GUEST_EXPORT uint64_t sdk_find_class(const char* name) { return (uint64_t)TesselFindClass(name); }
