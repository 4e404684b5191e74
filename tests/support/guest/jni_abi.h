/* The JNI types and function tables as guest fixtures see them: the two
   interface tables in the standard slot order, so a fixture calls through the
   same words the game's code does. */
#pragma once
#include "guest_abi.h"
#include "jvm/jni_slots.h"

/* The primitive widths follow Java's: jboolean and jbyte are 8 bits, jchar is an unsigned 16-bit
   UTF-16 unit, jshort 16, jint 32 and jlong 64 bits. jsize is a jint, so every length and index
   passed through the table is signed 32-bit, and a negative size is a value the callee sees rather
   than one the compiler rejects. */
typedef uint8_t jboolean;
typedef int8_t jbyte;
typedef uint16_t jchar;
typedef int16_t jshort;
typedef int32_t jint;
typedef int64_t jlong;
typedef float jfloat;
typedef double jdouble;
typedef jint jsize;

/* Every reference type ends at void*, so the compiler treats jclass, jstring, jthrowable and all
   array types as one type. Passing a jstring where a jclass is wanted compiles without a warning,
   so the names document intent only. */
typedef void* jobject;
typedef jobject jclass;
typedef jobject jstring;
typedef jobject jthrowable;
typedef jobject jweak;
typedef jobject jarray;
typedef jarray jobjectArray;
typedef jarray jbooleanArray;
typedef jarray jbyteArray;
typedef jarray jcharArray;
typedef jarray jshortArray;
typedef jarray jintArray;
typedef jarray jlongArray;
typedef jarray jfloatArray;
typedef jarray jdoubleArray;
/* jfieldID and jmethodID point to incomplete structs, so they cannot be dereferenced, and neither
   converts to the other or to jobject without a cast. call_method keeps a method id by casting it
   to uint64_t. */
typedef struct JniOpaqueField* jfieldID;
typedef struct JniOpaqueMethod* jmethodID;

/* A jvalue is one 8-byte slot because jlong, jdouble and the pointer member are the widest. An
   array of them, as the ...A calls take, holds one argument per 8 bytes. Writing a narrow member
   such as z or i leaves the upper bytes as they were, so the callee must read the member the
   method signature names. */
typedef union jvalue {
  jboolean z;
  jbyte b;
  jchar c;
  jshort s;
  jint i;
  jlong j;
  jfloat f;
  jdouble d;
  jobject l;
} jvalue;

/* These are the answers GetObjectRefType gives. 0 means the value is not a live reference of any
   kind. */
typedef enum jobjectRefType {
  JNIInvalidRefType = 0,
  JNILocalRefType = 1,
  JNIGlobalRefType = 2,
  JNIWeakGlobalRefType = 3
} jobjectRefType;

/* One entry for RegisterNatives: the Java method name, its signature string and the guest address
   of the code to bind. The number of entries travels separately, as the jint argument. */
typedef struct JNINativeMethod {
  const char* name;
  const char* signature;
  void* fnPtr;
} JNINativeMethod;

/* JNI_COMMIT and JNI_ABORT are the mode argument of the Release*ArrayElements calls and of
   ReleasePrimitiveArrayCritical. Mode 0 copies back and frees, commit copies back and keeps the
   buffer, and abort frees without copying. The version packs major 1 into the high 16 bits and
   minor 6 into the low ones. */
#define JNI_FALSE 0
#define JNI_TRUE 1
#define JNI_OK 0
#define JNI_COMMIT 1
#define JNI_ABORT 2
#define JNI_VERSION_1_6 0x00010006

/* These forward declarations let the two typedefs below name the tables before the tables are
   defined. */
struct JNINativeInterface;
struct JNIInvokeInterface;
/* JNIEnv and JavaVM are already pointers to a table, so the JNIEnv* each call takes is a pointer
   to a pointer. A fixture therefore calls through (*env)->Slot(env, ...), as call_method does. The
   tables are const, so guest code reads slots and never writes them. */
typedef const struct JNINativeInterface* JNIEnv;
typedef const struct JNIInvokeInterface* JavaVM;

/* The member order alone decides each slot's offset; the names play no part. Inserting, removing
   or moving a member shifts every later slot, and the static asserts at the end then fail at
   compile time. */
struct JNINativeInterface {
  /* The four reserved words put GetVersion at offset 32, so the list must give it slot 4. A
     fixture never calls these slots. */
  void* Reserved0;
  void* Reserved1;
  void* Reserved2;
  void* Reserved3;
  jint (*GetVersion)(JNIEnv*);
  jclass (*DefineClass)(JNIEnv*, const char*, jobject, const jbyte*, jsize);
  jclass (*FindClass)(JNIEnv*, const char*);
  jmethodID (*FromReflectedMethod)(JNIEnv*, jobject);
  jfieldID (*FromReflectedField)(JNIEnv*, jobject);
  jobject (*ToReflectedMethod)(JNIEnv*, jclass, jmethodID, jboolean);
  jclass (*GetSuperclass)(JNIEnv*, jclass);
  jboolean (*IsAssignableFrom)(JNIEnv*, jclass, jclass);
  jobject (*ToReflectedField)(JNIEnv*, jclass, jfieldID, jboolean);
  jint (*Throw)(JNIEnv*, jthrowable);
  jint (*ThrowNew)(JNIEnv*, jclass, const char*);
  jthrowable (*ExceptionOccurred)(JNIEnv*);
  void (*ExceptionDescribe)(JNIEnv*);
  void (*ExceptionClear)(JNIEnv*);
  void (*FatalError)(JNIEnv*, const char*);
  jint (*PushLocalFrame)(JNIEnv*, jint);
  jobject (*PopLocalFrame)(JNIEnv*, jobject);
  jobject (*NewGlobalRef)(JNIEnv*, jobject);
  void (*DeleteGlobalRef)(JNIEnv*, jobject);
  void (*DeleteLocalRef)(JNIEnv*, jobject);
  jboolean (*IsSameObject)(JNIEnv*, jobject, jobject);
  jobject (*NewLocalRef)(JNIEnv*, jobject);
  jint (*EnsureLocalCapacity)(JNIEnv*, jint);
  jobject (*AllocObject)(JNIEnv*, jclass);
  /* Each call comes in three forms: C varargs, a va_list, or a jvalue array. call_method uses only
     the array form, because its arguments already arrive as a jvalue array and need no varargs
     handling. */
  jobject (*NewObject)(JNIEnv*, jclass, jmethodID, ...);
  jobject (*NewObjectV)(JNIEnv*, jclass, jmethodID, va_list);
  jobject (*NewObjectA)(JNIEnv*, jclass, jmethodID, const jvalue*);
  jclass (*GetObjectClass)(JNIEnv*, jobject);
  jboolean (*IsInstanceOf)(JNIEnv*, jobject, jclass);
  jmethodID (*GetMethodID)(JNIEnv*, jclass, const char*, const char*);
  jobject (*CallObjectMethod)(JNIEnv*, jobject, jmethodID, ...);
  jobject (*CallObjectMethodV)(JNIEnv*, jobject, jmethodID, va_list);
  jobject (*CallObjectMethodA)(JNIEnv*, jobject, jmethodID, const jvalue*);
  jboolean (*CallBooleanMethod)(JNIEnv*, jobject, jmethodID, ...);
  jboolean (*CallBooleanMethodV)(JNIEnv*, jobject, jmethodID, va_list);
  jboolean (*CallBooleanMethodA)(JNIEnv*, jobject, jmethodID, const jvalue*);
  jbyte (*CallByteMethod)(JNIEnv*, jobject, jmethodID, ...);
  jbyte (*CallByteMethodV)(JNIEnv*, jobject, jmethodID, va_list);
  jbyte (*CallByteMethodA)(JNIEnv*, jobject, jmethodID, const jvalue*);
  jchar (*CallCharMethod)(JNIEnv*, jobject, jmethodID, ...);
  jchar (*CallCharMethodV)(JNIEnv*, jobject, jmethodID, va_list);
  jchar (*CallCharMethodA)(JNIEnv*, jobject, jmethodID, const jvalue*);
  jshort (*CallShortMethod)(JNIEnv*, jobject, jmethodID, ...);
  jshort (*CallShortMethodV)(JNIEnv*, jobject, jmethodID, va_list);
  jshort (*CallShortMethodA)(JNIEnv*, jobject, jmethodID, const jvalue*);
  jint (*CallIntMethod)(JNIEnv*, jobject, jmethodID, ...);
  jint (*CallIntMethodV)(JNIEnv*, jobject, jmethodID, va_list);
  jint (*CallIntMethodA)(JNIEnv*, jobject, jmethodID, const jvalue*);
  jlong (*CallLongMethod)(JNIEnv*, jobject, jmethodID, ...);
  jlong (*CallLongMethodV)(JNIEnv*, jobject, jmethodID, va_list);
  jlong (*CallLongMethodA)(JNIEnv*, jobject, jmethodID, const jvalue*);
  jfloat (*CallFloatMethod)(JNIEnv*, jobject, jmethodID, ...);
  jfloat (*CallFloatMethodV)(JNIEnv*, jobject, jmethodID, va_list);
  jfloat (*CallFloatMethodA)(JNIEnv*, jobject, jmethodID, const jvalue*);
  jdouble (*CallDoubleMethod)(JNIEnv*, jobject, jmethodID, ...);
  jdouble (*CallDoubleMethodV)(JNIEnv*, jobject, jmethodID, va_list);
  jdouble (*CallDoubleMethodA)(JNIEnv*, jobject, jmethodID, const jvalue*);
  void (*CallVoidMethod)(JNIEnv*, jobject, jmethodID, ...);
  void (*CallVoidMethodV)(JNIEnv*, jobject, jmethodID, va_list);
  void (*CallVoidMethodA)(JNIEnv*, jobject, jmethodID, const jvalue*);
  /* The Nonvirtual calls take an extra jclass and run the method as that class defines it, not as
     the receiver's runtime class would resolve it. */
  jobject (*CallNonvirtualObjectMethod)(JNIEnv*, jobject, jclass, jmethodID, ...);
  jobject (*CallNonvirtualObjectMethodV)(JNIEnv*, jobject, jclass, jmethodID, va_list);
  jobject (*CallNonvirtualObjectMethodA)(JNIEnv*, jobject, jclass, jmethodID, const jvalue*);
  jboolean (*CallNonvirtualBooleanMethod)(JNIEnv*, jobject, jclass, jmethodID, ...);
  jboolean (*CallNonvirtualBooleanMethodV)(JNIEnv*, jobject, jclass, jmethodID, va_list);
  jboolean (*CallNonvirtualBooleanMethodA)(JNIEnv*, jobject, jclass, jmethodID, const jvalue*);
  jbyte (*CallNonvirtualByteMethod)(JNIEnv*, jobject, jclass, jmethodID, ...);
  jbyte (*CallNonvirtualByteMethodV)(JNIEnv*, jobject, jclass, jmethodID, va_list);
  jbyte (*CallNonvirtualByteMethodA)(JNIEnv*, jobject, jclass, jmethodID, const jvalue*);
  jchar (*CallNonvirtualCharMethod)(JNIEnv*, jobject, jclass, jmethodID, ...);
  jchar (*CallNonvirtualCharMethodV)(JNIEnv*, jobject, jclass, jmethodID, va_list);
  jchar (*CallNonvirtualCharMethodA)(JNIEnv*, jobject, jclass, jmethodID, const jvalue*);
  jshort (*CallNonvirtualShortMethod)(JNIEnv*, jobject, jclass, jmethodID, ...);
  jshort (*CallNonvirtualShortMethodV)(JNIEnv*, jobject, jclass, jmethodID, va_list);
  jshort (*CallNonvirtualShortMethodA)(JNIEnv*, jobject, jclass, jmethodID, const jvalue*);
  jint (*CallNonvirtualIntMethod)(JNIEnv*, jobject, jclass, jmethodID, ...);
  jint (*CallNonvirtualIntMethodV)(JNIEnv*, jobject, jclass, jmethodID, va_list);
  jint (*CallNonvirtualIntMethodA)(JNIEnv*, jobject, jclass, jmethodID, const jvalue*);
  jlong (*CallNonvirtualLongMethod)(JNIEnv*, jobject, jclass, jmethodID, ...);
  jlong (*CallNonvirtualLongMethodV)(JNIEnv*, jobject, jclass, jmethodID, va_list);
  jlong (*CallNonvirtualLongMethodA)(JNIEnv*, jobject, jclass, jmethodID, const jvalue*);
  jfloat (*CallNonvirtualFloatMethod)(JNIEnv*, jobject, jclass, jmethodID, ...);
  jfloat (*CallNonvirtualFloatMethodV)(JNIEnv*, jobject, jclass, jmethodID, va_list);
  jfloat (*CallNonvirtualFloatMethodA)(JNIEnv*, jobject, jclass, jmethodID, const jvalue*);
  jdouble (*CallNonvirtualDoubleMethod)(JNIEnv*, jobject, jclass, jmethodID, ...);
  jdouble (*CallNonvirtualDoubleMethodV)(JNIEnv*, jobject, jclass, jmethodID, va_list);
  jdouble (*CallNonvirtualDoubleMethodA)(JNIEnv*, jobject, jclass, jmethodID, const jvalue*);
  void (*CallNonvirtualVoidMethod)(JNIEnv*, jobject, jclass, jmethodID, ...);
  void (*CallNonvirtualVoidMethodV)(JNIEnv*, jobject, jclass, jmethodID, va_list);
  void (*CallNonvirtualVoidMethodA)(JNIEnv*, jobject, jclass, jmethodID, const jvalue*);
  /* GetFieldID looks a field up by name and type signature. Each getter and setter below reads or
     writes one primitive type or an object, given an id of that kind. */
  jfieldID (*GetFieldID)(JNIEnv*, jclass, const char*, const char*);
  jobject (*GetObjectField)(JNIEnv*, jobject, jfieldID);
  jboolean (*GetBooleanField)(JNIEnv*, jobject, jfieldID);
  jbyte (*GetByteField)(JNIEnv*, jobject, jfieldID);
  jchar (*GetCharField)(JNIEnv*, jobject, jfieldID);
  jshort (*GetShortField)(JNIEnv*, jobject, jfieldID);
  jint (*GetIntField)(JNIEnv*, jobject, jfieldID);
  jlong (*GetLongField)(JNIEnv*, jobject, jfieldID);
  jfloat (*GetFloatField)(JNIEnv*, jobject, jfieldID);
  jdouble (*GetDoubleField)(JNIEnv*, jobject, jfieldID);
  void (*SetObjectField)(JNIEnv*, jobject, jfieldID, jobject);
  void (*SetBooleanField)(JNIEnv*, jobject, jfieldID, jboolean);
  void (*SetByteField)(JNIEnv*, jobject, jfieldID, jbyte);
  void (*SetCharField)(JNIEnv*, jobject, jfieldID, jchar);
  void (*SetShortField)(JNIEnv*, jobject, jfieldID, jshort);
  void (*SetIntField)(JNIEnv*, jobject, jfieldID, jint);
  void (*SetLongField)(JNIEnv*, jobject, jfieldID, jlong);
  void (*SetFloatField)(JNIEnv*, jobject, jfieldID, jfloat);
  void (*SetDoubleField)(JNIEnv*, jobject, jfieldID, jdouble);
  jmethodID (*GetStaticMethodID)(JNIEnv*, jclass, const char*, const char*);
  jobject (*CallStaticObjectMethod)(JNIEnv*, jclass, jmethodID, ...);
  jobject (*CallStaticObjectMethodV)(JNIEnv*, jclass, jmethodID, va_list);
  jobject (*CallStaticObjectMethodA)(JNIEnv*, jclass, jmethodID, const jvalue*);
  jboolean (*CallStaticBooleanMethod)(JNIEnv*, jclass, jmethodID, ...);
  jboolean (*CallStaticBooleanMethodV)(JNIEnv*, jclass, jmethodID, va_list);
  jboolean (*CallStaticBooleanMethodA)(JNIEnv*, jclass, jmethodID, const jvalue*);
  jbyte (*CallStaticByteMethod)(JNIEnv*, jclass, jmethodID, ...);
  jbyte (*CallStaticByteMethodV)(JNIEnv*, jclass, jmethodID, va_list);
  jbyte (*CallStaticByteMethodA)(JNIEnv*, jclass, jmethodID, const jvalue*);
  jchar (*CallStaticCharMethod)(JNIEnv*, jclass, jmethodID, ...);
  jchar (*CallStaticCharMethodV)(JNIEnv*, jclass, jmethodID, va_list);
  jchar (*CallStaticCharMethodA)(JNIEnv*, jclass, jmethodID, const jvalue*);
  jshort (*CallStaticShortMethod)(JNIEnv*, jclass, jmethodID, ...);
  jshort (*CallStaticShortMethodV)(JNIEnv*, jclass, jmethodID, va_list);
  jshort (*CallStaticShortMethodA)(JNIEnv*, jclass, jmethodID, const jvalue*);
  jint (*CallStaticIntMethod)(JNIEnv*, jclass, jmethodID, ...);
  jint (*CallStaticIntMethodV)(JNIEnv*, jclass, jmethodID, va_list);
  jint (*CallStaticIntMethodA)(JNIEnv*, jclass, jmethodID, const jvalue*);
  jlong (*CallStaticLongMethod)(JNIEnv*, jclass, jmethodID, ...);
  jlong (*CallStaticLongMethodV)(JNIEnv*, jclass, jmethodID, va_list);
  jlong (*CallStaticLongMethodA)(JNIEnv*, jclass, jmethodID, const jvalue*);
  jfloat (*CallStaticFloatMethod)(JNIEnv*, jclass, jmethodID, ...);
  jfloat (*CallStaticFloatMethodV)(JNIEnv*, jclass, jmethodID, va_list);
  jfloat (*CallStaticFloatMethodA)(JNIEnv*, jclass, jmethodID, const jvalue*);
  jdouble (*CallStaticDoubleMethod)(JNIEnv*, jclass, jmethodID, ...);
  jdouble (*CallStaticDoubleMethodV)(JNIEnv*, jclass, jmethodID, va_list);
  jdouble (*CallStaticDoubleMethodA)(JNIEnv*, jclass, jmethodID, const jvalue*);
  void (*CallStaticVoidMethod)(JNIEnv*, jclass, jmethodID, ...);
  void (*CallStaticVoidMethodV)(JNIEnv*, jclass, jmethodID, va_list);
  void (*CallStaticVoidMethodA)(JNIEnv*, jclass, jmethodID, const jvalue*);
  /* These mirror the instance field accessors. They take the class instead of an object and need
     ids from GetStaticFieldID. */
  jfieldID (*GetStaticFieldID)(JNIEnv*, jclass, const char*, const char*);
  jobject (*GetStaticObjectField)(JNIEnv*, jclass, jfieldID);
  jboolean (*GetStaticBooleanField)(JNIEnv*, jclass, jfieldID);
  jbyte (*GetStaticByteField)(JNIEnv*, jclass, jfieldID);
  jchar (*GetStaticCharField)(JNIEnv*, jclass, jfieldID);
  jshort (*GetStaticShortField)(JNIEnv*, jclass, jfieldID);
  jint (*GetStaticIntField)(JNIEnv*, jclass, jfieldID);
  jlong (*GetStaticLongField)(JNIEnv*, jclass, jfieldID);
  jfloat (*GetStaticFloatField)(JNIEnv*, jclass, jfieldID);
  jdouble (*GetStaticDoubleField)(JNIEnv*, jclass, jfieldID);
  void (*SetStaticObjectField)(JNIEnv*, jclass, jfieldID, jobject);
  void (*SetStaticBooleanField)(JNIEnv*, jclass, jfieldID, jboolean);
  void (*SetStaticByteField)(JNIEnv*, jclass, jfieldID, jbyte);
  void (*SetStaticCharField)(JNIEnv*, jclass, jfieldID, jchar);
  void (*SetStaticShortField)(JNIEnv*, jclass, jfieldID, jshort);
  void (*SetStaticIntField)(JNIEnv*, jclass, jfieldID, jint);
  void (*SetStaticLongField)(JNIEnv*, jclass, jfieldID, jlong);
  void (*SetStaticFloatField)(JNIEnv*, jclass, jfieldID, jfloat);
  void (*SetStaticDoubleField)(JNIEnv*, jclass, jfieldID, jdouble);
  /* NewString counts UTF-16 units, while the UTF calls use null-terminated modified UTF-8. Each
     Get*Chars result must go back to its matching Release call, and the jboolean* out-parameter,
     when given, reports whether the result is a copy. */
  jstring (*NewString)(JNIEnv*, const jchar*, jsize);
  jsize (*GetStringLength)(JNIEnv*, jstring);
  const jchar* (*GetStringChars)(JNIEnv*, jstring, jboolean*);
  void (*ReleaseStringChars)(JNIEnv*, jstring, const jchar*);
  jstring (*NewStringUTF)(JNIEnv*, const char*);
  jsize (*GetStringUTFLength)(JNIEnv*, jstring);
  const char* (*GetStringUTFChars)(JNIEnv*, jstring, jboolean*);
  void (*ReleaseStringUTFChars)(JNIEnv*, jstring, const char*);
  /* GetArrayLength works for any array. The element calls return a buffer that must be handed back
     with a JNI_COMMIT, JNI_ABORT or 0 mode. The Region calls instead copy a start-and-length range
     into or out of caller memory, with nothing to release. */
  jsize (*GetArrayLength)(JNIEnv*, jarray);
  jobjectArray (*NewObjectArray)(JNIEnv*, jsize, jclass, jobject);
  jobject (*GetObjectArrayElement)(JNIEnv*, jobjectArray, jsize);
  void (*SetObjectArrayElement)(JNIEnv*, jobjectArray, jsize, jobject);
  jbooleanArray (*NewBooleanArray)(JNIEnv*, jsize);
  jbyteArray (*NewByteArray)(JNIEnv*, jsize);
  jcharArray (*NewCharArray)(JNIEnv*, jsize);
  jshortArray (*NewShortArray)(JNIEnv*, jsize);
  jintArray (*NewIntArray)(JNIEnv*, jsize);
  jlongArray (*NewLongArray)(JNIEnv*, jsize);
  jfloatArray (*NewFloatArray)(JNIEnv*, jsize);
  jdoubleArray (*NewDoubleArray)(JNIEnv*, jsize);
  jboolean* (*GetBooleanArrayElements)(JNIEnv*, jbooleanArray, jboolean*);
  jbyte* (*GetByteArrayElements)(JNIEnv*, jbyteArray, jboolean*);
  jchar* (*GetCharArrayElements)(JNIEnv*, jcharArray, jboolean*);
  jshort* (*GetShortArrayElements)(JNIEnv*, jshortArray, jboolean*);
  jint* (*GetIntArrayElements)(JNIEnv*, jintArray, jboolean*);
  jlong* (*GetLongArrayElements)(JNIEnv*, jlongArray, jboolean*);
  jfloat* (*GetFloatArrayElements)(JNIEnv*, jfloatArray, jboolean*);
  jdouble* (*GetDoubleArrayElements)(JNIEnv*, jdoubleArray, jboolean*);
  void (*ReleaseBooleanArrayElements)(JNIEnv*, jbooleanArray, jboolean*, jint);
  void (*ReleaseByteArrayElements)(JNIEnv*, jbyteArray, jbyte*, jint);
  void (*ReleaseCharArrayElements)(JNIEnv*, jcharArray, jchar*, jint);
  void (*ReleaseShortArrayElements)(JNIEnv*, jshortArray, jshort*, jint);
  void (*ReleaseIntArrayElements)(JNIEnv*, jintArray, jint*, jint);
  void (*ReleaseLongArrayElements)(JNIEnv*, jlongArray, jlong*, jint);
  void (*ReleaseFloatArrayElements)(JNIEnv*, jfloatArray, jfloat*, jint);
  void (*ReleaseDoubleArrayElements)(JNIEnv*, jdoubleArray, jdouble*, jint);
  void (*GetBooleanArrayRegion)(JNIEnv*, jbooleanArray, jsize, jsize, jboolean*);
  void (*GetByteArrayRegion)(JNIEnv*, jbyteArray, jsize, jsize, jbyte*);
  void (*GetCharArrayRegion)(JNIEnv*, jcharArray, jsize, jsize, jchar*);
  void (*GetShortArrayRegion)(JNIEnv*, jshortArray, jsize, jsize, jshort*);
  void (*GetIntArrayRegion)(JNIEnv*, jintArray, jsize, jsize, jint*);
  void (*GetLongArrayRegion)(JNIEnv*, jlongArray, jsize, jsize, jlong*);
  void (*GetFloatArrayRegion)(JNIEnv*, jfloatArray, jsize, jsize, jfloat*);
  void (*GetDoubleArrayRegion)(JNIEnv*, jdoubleArray, jsize, jsize, jdouble*);
  void (*SetBooleanArrayRegion)(JNIEnv*, jbooleanArray, jsize, jsize, const jboolean*);
  void (*SetByteArrayRegion)(JNIEnv*, jbyteArray, jsize, jsize, const jbyte*);
  void (*SetCharArrayRegion)(JNIEnv*, jcharArray, jsize, jsize, const jchar*);
  void (*SetShortArrayRegion)(JNIEnv*, jshortArray, jsize, jsize, const jshort*);
  void (*SetIntArrayRegion)(JNIEnv*, jintArray, jsize, jsize, const jint*);
  void (*SetLongArrayRegion)(JNIEnv*, jlongArray, jsize, jsize, const jlong*);
  void (*SetFloatArrayRegion)(JNIEnv*, jfloatArray, jsize, jsize, const jfloat*);
  void (*SetDoubleArrayRegion)(JNIEnv*, jdoubleArray, jsize, jsize, const jdouble*);
  /* MonitorEnter and MonitorExit must pair on the same object. GetJavaVM writes the VM's table
     pointer through its JavaVM** argument. */
  jint (*RegisterNatives)(JNIEnv*, jclass, const JNINativeMethod*, jint);
  jint (*UnregisterNatives)(JNIEnv*, jclass);
  jint (*MonitorEnter)(JNIEnv*, jobject);
  jint (*MonitorExit)(JNIEnv*, jobject);
  jint (*GetJavaVM)(JNIEnv*, JavaVM**);
  void (*GetStringRegion)(JNIEnv*, jstring, jsize, jsize, jchar*);
  void (*GetStringUTFRegion)(JNIEnv*, jstring, jsize, jsize, char*);
  /* The Critical calls hand out direct pointers and must pair with their Release, with no other
     JNI call made in between. */
  void* (*GetPrimitiveArrayCritical)(JNIEnv*, jarray, jboolean*);
  void (*ReleasePrimitiveArrayCritical)(JNIEnv*, jarray, void*, jint);
  const jchar* (*GetStringCritical)(JNIEnv*, jstring, jboolean*);
  void (*ReleaseStringCritical)(JNIEnv*, jstring, const jchar*);
  /* A weak global reference does not keep its object alive. IsSameObject against NULL tells
     whether the object is gone, and the reference must be freed with DeleteWeakGlobalRef, not
     DeleteGlobalRef. */
  jweak (*NewWeakGlobalRef)(JNIEnv*, jobject);
  void (*DeleteWeakGlobalRef)(JNIEnv*, jweak);
  jboolean (*ExceptionCheck)(JNIEnv*);
  jobject (*NewDirectByteBuffer)(JNIEnv*, void*, jlong);
  void* (*GetDirectBufferAddress)(JNIEnv*, jobject);
  jlong (*GetDirectBufferCapacity)(JNIEnv*, jobject);
  jobjectRefType (*GetObjectRefType)(JNIEnv*, jobject);
  /* These slots close the table. Its size is checked against kJniNativeSlotCount below, so adding
     a slot here also needs the shared list and its count changed. */
  jobject (*GetModule)(JNIEnv*, jclass);
  jboolean (*IsVirtualThread)(JNIEnv*, jobject);
  jlong (*GetStringUTFLengthAsLong)(JNIEnv*, jstring);
};

/* The invoke table has three reserved words and then five functions, eight 8-byte slots in all.
   That puts DestroyJavaVM at offset 24 and AttachCurrentThreadAsDaemon at offset 56. */
struct JNIInvokeInterface {
  void* InvokeReserved0;
  void* InvokeReserved1;
  void* InvokeReserved2;
  jint (*DestroyJavaVM)(JavaVM*);
  /* AttachCurrentThread writes the thread's JNIEnv through its JNIEnv** argument. The void*
     argument carries optional attach arguments. GetEnv takes a version such as JNI_VERSION_1_6 and
     writes the env through its void**. */
  jint (*AttachCurrentThread)(JavaVM*, JNIEnv**, void*);
  jint (*DetachCurrentThread)(JavaVM*);
  jint (*GetEnv)(JavaVM*, void**, jint);
  jint (*AttachCurrentThreadAsDaemon)(JavaVM*, JNIEnv**, void*);
};

/* Each struct member sits at the slot the shared list gives its name. */
#define QXV_JNI_CHECK_NATIVE(name) \
  _Static_assert(offsetof(struct JNINativeInterface, name) == 8 * kJni##name, #name);
/* The same check for the invoke table, against the invoke slot constants. */
#define QXV_JNI_CHECK_INVOKE(name) \
  _Static_assert(offsetof(struct JNIInvokeInterface, name) == 8 * kJni##name, #name);
/* The slot list expands one check per name. A name the list gives but the struct lacks fails
   inside offsetof, and a member at the wrong place fails its assert, which carries the member's
   name as its message. */
QXV_JNI_NATIVE_SLOTS(QXV_JNI_CHECK_NATIVE)
QXV_JNI_INVOKE_SLOTS(QXV_JNI_CHECK_INVOKE)
_Static_assert(sizeof(struct JNINativeInterface) == 8 * kJniNativeSlotCount, "native table size");
/* The per-member checks cannot catch a struct member the list never names. These size checks do:
   an extra member makes the struct larger than 8 bytes times the list's count. */
_Static_assert(sizeof(struct JNIInvokeInterface) == 8 * kJniInvokeSlotCount, "invoke table size");
#undef QXV_JNI_CHECK_NATIVE
#undef QXV_JNI_CHECK_INVOKE
