/* The slots of the two JNI function tables, by name and in table order: the
   host fills its tables from this list, and the guest fixtures' table
   structs are checked against it. Plain C, for both sides. */
#pragma once

/* X(name) for each JNINativeInterface slot. */
#define QXV_JNI_NATIVE_SLOTS(X) \
  X(Reserved0) X(Reserved1) X(Reserved2) X(Reserved3) X(GetVersion) X(DefineClass) X(FindClass) \
  X(FromReflectedMethod) X(FromReflectedField) X(ToReflectedMethod) X(GetSuperclass) X(IsAssignableFrom) \
  X(ToReflectedField) X(Throw) X(ThrowNew) X(ExceptionOccurred) X(ExceptionDescribe) X(ExceptionClear) \
  X(FatalError) X(PushLocalFrame) X(PopLocalFrame) X(NewGlobalRef) X(DeleteGlobalRef) X(DeleteLocalRef) \
  X(IsSameObject) X(NewLocalRef) X(EnsureLocalCapacity) X(AllocObject) X(NewObject) X(NewObjectV) X(NewObjectA) \
  X(GetObjectClass) X(IsInstanceOf) X(GetMethodID) X(CallObjectMethod) X(CallObjectMethodV) X(CallObjectMethodA) \
  X(CallBooleanMethod) X(CallBooleanMethodV) X(CallBooleanMethodA) X(CallByteMethod) X(CallByteMethodV) \
  X(CallByteMethodA) X(CallCharMethod) X(CallCharMethodV) X(CallCharMethodA) X(CallShortMethod) X(CallShortMethodV) \
  X(CallShortMethodA) X(CallIntMethod) X(CallIntMethodV) X(CallIntMethodA) X(CallLongMethod) X(CallLongMethodV) \
  X(CallLongMethodA) X(CallFloatMethod) X(CallFloatMethodV) X(CallFloatMethodA) X(CallDoubleMethod) \
  X(CallDoubleMethodV) X(CallDoubleMethodA) X(CallVoidMethod) X(CallVoidMethodV) X(CallVoidMethodA) \
  X(CallNonvirtualObjectMethod) X(CallNonvirtualObjectMethodV) X(CallNonvirtualObjectMethodA) \
  X(CallNonvirtualBooleanMethod) X(CallNonvirtualBooleanMethodV) X(CallNonvirtualBooleanMethodA) \
  X(CallNonvirtualByteMethod) X(CallNonvirtualByteMethodV) X(CallNonvirtualByteMethodA) X(CallNonvirtualCharMethod) \
  X(CallNonvirtualCharMethodV) X(CallNonvirtualCharMethodA) X(CallNonvirtualShortMethod) \
  X(CallNonvirtualShortMethodV) X(CallNonvirtualShortMethodA) X(CallNonvirtualIntMethod) \
  X(CallNonvirtualIntMethodV) X(CallNonvirtualIntMethodA) X(CallNonvirtualLongMethod) X(CallNonvirtualLongMethodV) \
  X(CallNonvirtualLongMethodA) X(CallNonvirtualFloatMethod) X(CallNonvirtualFloatMethodV) \
  X(CallNonvirtualFloatMethodA) X(CallNonvirtualDoubleMethod) X(CallNonvirtualDoubleMethodV) \
  X(CallNonvirtualDoubleMethodA) X(CallNonvirtualVoidMethod) X(CallNonvirtualVoidMethodV) \
  X(CallNonvirtualVoidMethodA) X(GetFieldID) X(GetObjectField) X(GetBooleanField) X(GetByteField) X(GetCharField) \
  X(GetShortField) X(GetIntField) X(GetLongField) X(GetFloatField) X(GetDoubleField) X(SetObjectField) \
  X(SetBooleanField) X(SetByteField) X(SetCharField) X(SetShortField) X(SetIntField) X(SetLongField) \
  X(SetFloatField) X(SetDoubleField) X(GetStaticMethodID) X(CallStaticObjectMethod) X(CallStaticObjectMethodV) \
  X(CallStaticObjectMethodA) X(CallStaticBooleanMethod) X(CallStaticBooleanMethodV) X(CallStaticBooleanMethodA) \
  X(CallStaticByteMethod) X(CallStaticByteMethodV) X(CallStaticByteMethodA) X(CallStaticCharMethod) \
  X(CallStaticCharMethodV) X(CallStaticCharMethodA) X(CallStaticShortMethod) X(CallStaticShortMethodV) \
  X(CallStaticShortMethodA) X(CallStaticIntMethod) X(CallStaticIntMethodV) X(CallStaticIntMethodA) \
  X(CallStaticLongMethod) X(CallStaticLongMethodV) X(CallStaticLongMethodA) X(CallStaticFloatMethod) \
  X(CallStaticFloatMethodV) X(CallStaticFloatMethodA) X(CallStaticDoubleMethod) X(CallStaticDoubleMethodV) \
  X(CallStaticDoubleMethodA) X(CallStaticVoidMethod) X(CallStaticVoidMethodV) X(CallStaticVoidMethodA) \
  X(GetStaticFieldID) X(GetStaticObjectField) X(GetStaticBooleanField) X(GetStaticByteField) X(GetStaticCharField) \
  X(GetStaticShortField) X(GetStaticIntField) X(GetStaticLongField) X(GetStaticFloatField) X(GetStaticDoubleField) \
  X(SetStaticObjectField) X(SetStaticBooleanField) X(SetStaticByteField) X(SetStaticCharField) \
  X(SetStaticShortField) X(SetStaticIntField) X(SetStaticLongField) X(SetStaticFloatField) X(SetStaticDoubleField) \
  X(NewString) X(GetStringLength) X(GetStringChars) X(ReleaseStringChars) X(NewStringUTF) X(GetStringUTFLength) \
  X(GetStringUTFChars) X(ReleaseStringUTFChars) X(GetArrayLength) X(NewObjectArray) X(GetObjectArrayElement) \
  X(SetObjectArrayElement) X(NewBooleanArray) X(NewByteArray) X(NewCharArray) X(NewShortArray) X(NewIntArray) \
  X(NewLongArray) X(NewFloatArray) X(NewDoubleArray) X(GetBooleanArrayElements) X(GetByteArrayElements) \
  X(GetCharArrayElements) X(GetShortArrayElements) X(GetIntArrayElements) X(GetLongArrayElements) \
  X(GetFloatArrayElements) X(GetDoubleArrayElements) X(ReleaseBooleanArrayElements) X(ReleaseByteArrayElements) \
  X(ReleaseCharArrayElements) X(ReleaseShortArrayElements) X(ReleaseIntArrayElements) X(ReleaseLongArrayElements) \
  X(ReleaseFloatArrayElements) X(ReleaseDoubleArrayElements) X(GetBooleanArrayRegion) X(GetByteArrayRegion) \
  X(GetCharArrayRegion) X(GetShortArrayRegion) X(GetIntArrayRegion) X(GetLongArrayRegion) X(GetFloatArrayRegion) \
  X(GetDoubleArrayRegion) X(SetBooleanArrayRegion) X(SetByteArrayRegion) X(SetCharArrayRegion) \
  X(SetShortArrayRegion) X(SetIntArrayRegion) X(SetLongArrayRegion) X(SetFloatArrayRegion) X(SetDoubleArrayRegion) \
  X(RegisterNatives) X(UnregisterNatives) X(MonitorEnter) X(MonitorExit) X(GetJavaVM) X(GetStringRegion) \
  X(GetStringUTFRegion) X(GetPrimitiveArrayCritical) X(ReleasePrimitiveArrayCritical) X(GetStringCritical) \
  X(ReleaseStringCritical) X(NewWeakGlobalRef) X(DeleteWeakGlobalRef) X(ExceptionCheck) X(NewDirectByteBuffer) \
  X(GetDirectBufferAddress) X(GetDirectBufferCapacity) X(GetObjectRefType) X(GetModule) X(IsVirtualThread) \
  X(GetStringUTFLengthAsLong)

/* X(name) for each JNIInvokeInterface slot. */
#define QXV_JNI_INVOKE_SLOTS(X) \
  X(InvokeReserved0) X(InvokeReserved1) X(InvokeReserved2) X(DestroyJavaVM) X(AttachCurrentThread) \
  X(DetachCurrentThread) X(GetEnv) X(AttachCurrentThreadAsDaemon)

/* Turns each slot name into an enumerator with a kJni prefix, so X(FindClass) yields
   kJniFindClass. Enumerators count up from 0 in list order, so each one equals its slot's index in
   the table: kJniReserved0 is 0, kJniGetVersion is 4, kJniDefineClass is 5 and kJniFindClass is 6.
   Several registrations depend on this order. The three argument forms of each Call<Type>Method
   follow one another, so family J sits at its Object slot plus 3 * J. The Get<Type>Field,
   Set<Type>Field and array families each run one slot apart per type. */
#define QXV_JNI_SLOT_ENUMERATOR(name) kJni##name,
/* kJniNativeSlotCount comes right after the last slot, GetStringUTFLengthAsLong, so it equals the
   number of native slots and can size a table of them. The enumeration is unscoped, so its names
   work as plain integers on both sides. Adding an integer to an enumerator gives an int, which is
   why C++ callers convert a computed index back with JniSlot(kJniNewBooleanArray + J). A slot
   added or moved anywhere in the list shifts every later enumerator, along with the family offsets
   built on them. */
enum JniSlot { QXV_JNI_NATIVE_SLOTS(QXV_JNI_SLOT_ENUMERATOR) kJniNativeSlotCount };
/* The invoke table gets its own enumeration, starting again at 0: kJniInvokeReserved0 is 0,
   kJniDestroyJavaVM is 3, kJniAttachCurrentThread is 4, kJniGetEnv is 6 and
   kJniAttachCurrentThreadAsDaemon is 7, which makes kJniInvokeSlotCount 8. The Invoke prefix on
   its reserved names keeps them apart from the native table's kJniReserved0 to kJniReserved3. The
   macro is undefined right after, so its name stays free for any file that includes this header. */
enum JniInvokeSlot { QXV_JNI_INVOKE_SLOTS(QXV_JNI_SLOT_ENUMERATOR) kJniInvokeSlotCount };
#undef QXV_JNI_SLOT_ENUMERATOR
