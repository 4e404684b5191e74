#include <cstdio>
#include <string>

#include "guest/host_function.h"
#include "jvm/fake_jvm.h"

void FakeJvm::RegisterExceptionFunctions() {
  RegisterJniFunction(kJniThrow, MakeHostFunction([this](uint64_t, uint64_t exception) -> int32_t {
                        ThreadState().pendingException = exception;
                        return 0;
                      }));
  RegisterJniFunction(kJniThrowNew, MakeHostFunction([this](uint64_t, uint64_t cls, const char* message) -> int32_t {
                        auto classObject = GetObject(cls);
                        ThrowNewException(classObject ? classObject->className : "java/lang/Exception",
                                          message ? message : "");
                        return 0;
                      }));
  RegisterJniFunction(kJniExceptionOccurred,
                      MakeHostFunction([this](uint64_t) -> uint64_t { return ThreadState().pendingException; }));
  RegisterJniFunction(kJniExceptionDescribe, MakeHostFunction([this](uint64_t) {
                        JniThreadState& ts = ThreadState();
                        if (ts.pendingException == 0) return;
                        auto exception = GetObject(ts.pendingException);
                        std::string message;
                        if (exception)
                          message = GetStringUtf8(static_cast<uint64_t>(GetFieldValue(exception->handle, "message").i));
                        std::fprintf(stderr, "[JNI EXCEPTION] %s: %s\n", exception ? exception->className.c_str() : "?",
                                     message.c_str());
                        ts.pendingException = 0;
                      }));
  RegisterJniFunction(kJniExceptionClear, MakeHostFunction([this](uint64_t) { ThreadState().pendingException = 0; }));
  RegisterJniFunction(kJniFatalError, MakeHostFunction([](uint64_t, const char* message) {
                        std::fprintf(stderr, "[JNI FATAL ERROR] %s\n", message ? message : "(null)");
                      }));
  RegisterJniFunction(kJniExceptionCheck,
                      MakeHostFunction([this](uint64_t) -> bool { return ThreadState().pendingException != 0; }));
}
