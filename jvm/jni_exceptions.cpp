/*
 * Implements the JNI exception functions over one pending-exception handle kept in
 * vm.ThreadState(). Throw and ThrowNew set it, ExceptionCheck and ExceptionOccurred read it, and
 * ExceptionDescribe and ExceptionClear reset it to 0.
 */
#include <cstdio>
#include <string>

#include "guest/host_function.h"
#include "jvm/fake_jvm.h"

namespace {

// Every body's first parameter is the guest's JNIEnv, which the VM does not need.
int32_t Throw(FakeJvm& vm, uint64_t, uint64_t exception) {
  vm.ThreadState().pendingException = exception;
  return 0;
}

int32_t ThrowNew(FakeJvm& vm, uint64_t, uint64_t cls, const char* message) {
  auto classObject = vm.GetObject(cls);
  // An unknown class falls back to java/lang/Exception, and a null message becomes an empty one.
  vm.ThrowNewException(classObject ? classObject->className : "java/lang/Exception", message ? message : "");
  return 0;
}

uint64_t ExceptionOccurred(FakeJvm& vm, uint64_t) { return vm.ThreadState().pendingException; }

void ExceptionDescribe(FakeJvm& vm, uint64_t) {
  JniThreadState& ts = vm.ThreadState();
  if (ts.pendingException == 0) return;
  auto exception = vm.GetObject(ts.pendingException);
  std::string message;
  // The message field carries a string handle in its integer slot. It is read only when the
  // exception object is still found.
  if (exception) message = vm.GetStringUtf8(static_cast<uint64_t>(vm.GetFieldValue(exception->handle, "message").i));
  std::fprintf(stderr, "[JNI EXCEPTION] %s: %s\n", exception ? exception->className.c_str() : "?", message.c_str());
  // Describing also clears the exception, so a later ExceptionCheck answers false.
  ts.pendingException = 0;
}

void ExceptionClear(FakeJvm& vm, uint64_t) { vm.ThreadState().pendingException = 0; }

void FatalError(uint64_t, const char* message) {
  // The error is only logged, and the call returns to the guest.
  std::fprintf(stderr, "[JNI FATAL ERROR] %s\n", message ? message : "(null)");
}

bool ExceptionCheck(FakeJvm& vm, uint64_t) { return vm.ThreadState().pendingException != 0; }

}  // namespace

void FakeJvm::RegisterExceptionFunctions() {
  RegisterJniBody(kJniThrow, Throw);
  RegisterJniBody(kJniThrowNew, ThrowNew);
  RegisterJniBody(kJniExceptionOccurred, ExceptionOccurred);
  RegisterJniBody(kJniExceptionDescribe, ExceptionDescribe);
  RegisterJniBody(kJniExceptionClear, ExceptionClear);
  RegisterJniBody(kJniFatalError, FatalError);
  RegisterJniBody(kJniExceptionCheck, ExceptionCheck);
}
