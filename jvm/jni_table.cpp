#include <cstdio>
#include <exception>
#include <new>

#include "guest/guest_memory.h"
#include "guest/host_function.h"
#include "jvm/fake_jvm.h"

namespace {

#define QXV_JNI_SLOT_NAME(name) #name,
constexpr const char* kNativeSlotNames[] = {QXV_JNI_NATIVE_SLOTS(QXV_JNI_SLOT_NAME)};
constexpr const char* kInvokeSlotNames[] = {QXV_JNI_INVOKE_SLOTS(QXV_JNI_SLOT_NAME)};
#undef QXV_JNI_SLOT_NAME

// Makes a host failure the thread's pending Java exception. Raising allocates
// too; when that fails as well the guest sees only the zero result.
void RaisePending(FakeJvm& vm, const std::exception_ptr& failure) noexcept {
  try {
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      vm.ThrowOutOfMemory(0);
    } catch (const std::exception& e) {
      vm.ThrowNewException("java/lang/RuntimeException", e.what());
    } catch (...) {
      vm.ThrowNewException("java/lang/RuntimeException", "");
    }
  } catch (...) {
  }
}

int32_t GetVersion() { return 0x10006; }

int32_t Succeed() { return 0; }

// AttachCurrentThread, GetEnv and the daemon attach: every thread shares the one JNIEnv.
int32_t StoreEnv(FakeJvm& vm, uint64_t, uint64_t envOut) {
  guest::StoreIfNotNull<uint64_t>(envOut, vm.Env());
  return 0;
}

int32_t GetJavaVm(FakeJvm& vm, uint64_t, uint64_t vmOut) {
  guest::StoreIfNotNull<uint64_t>(vmOut, vm.Vm());
  return 0;
}

}  // namespace

void FakeJvm::RegisterJniFunction(JniSlot slot, HostFunction function) {
  // No host exception may unwind through recompiled guest frames: the guest
  // sees a pending Java exception and a zero result (X0 and V0) instead.
  HostFunction guarded = [this, fn = std::move(function)](CpuContext& ctx) {
    try {
      fn(ctx);
    } catch (...) {
      RaisePending(*this, std::current_exception());
      ctx.SetX(0, 0);
      ctx.SetD(0, 0);
    }
  };
  uint64_t row = cpu_->RegisterTrampoline(std::string("JNI::") + kNativeSlotNames[slot], std::move(guarded));
  guest::Store<uint64_t>(jniPage_ + 8 * static_cast<uint64_t>(slot), row);
}

void FakeJvm::RegisterInvokeFunction(JniInvokeSlot slot, HostFunction function) {
  uint64_t row = cpu_->RegisterTrampoline(std::string("JavaVM::") + kInvokeSlotNames[slot], std::move(function));
  guest::Store<uint64_t>(invokeTable_ + 8 * static_cast<uint64_t>(slot), row);
}

void FakeJvm::InitTables() {
  for (int slot = 0; slot < kJniNativeSlotCount; ++slot) {
    uint64_t row = cpu_->RegisterTrampoline("JNI::unimpl_" + std::to_string(slot), [slot](CpuContext& ctx) {
      std::fprintf(stderr, "[JNI FATAL] Unimplemented JNINativeInterface slot %d (LR=0x%llx)\n", slot,
                   static_cast<unsigned long long>(ctx.GetLr()));
      ctx.SetX(0, 0);
    });
    guest::Store<uint64_t>(jniPage_ + 8 * static_cast<uint64_t>(slot), row);
  }
  for (int slot = 0; slot < 8; ++slot) guest::Store<uint64_t>(invokeTable_ + 8 * static_cast<uint64_t>(slot), 0);
  RegisterInvokeFunctions();
  RegisterJniBody(kJniGetVersion, GetVersion);
  RegisterClassFunctions();
  RegisterExceptionFunctions();
  RegisterReferenceFunctions();
  RegisterObjectFunctions();
  RegisterMethodCallFunctions();
  RegisterInstanceFieldFunctions();
  RegisterStaticMethodIdFunction();
  RegisterStaticFieldFunctions();
  RegisterStringFunctions();
  RegisterArrayFunctions();
  RegisterVmServiceFunctions();
  RegisterDirectBufferFunctions();
}

void FakeJvm::RegisterInvokeFunctions() {
  RegisterInvokeFunction(kJniDestroyJavaVM, MakeHostFunction(Succeed));
  RegisterInvokeFunction(kJniAttachCurrentThread, MakeHostFunction(StoreEnv, *this));
  RegisterInvokeFunction(kJniDetachCurrentThread, MakeHostFunction(Succeed));
  RegisterInvokeFunction(kJniGetEnv, MakeHostFunction(StoreEnv, *this));
  RegisterInvokeFunction(kJniAttachCurrentThreadAsDaemon, MakeHostFunction(StoreEnv, *this));
}

// Registration of native methods, monitors and the JavaVM lookup: answers that
// let the game continue.
void FakeJvm::RegisterVmServiceFunctions() {
  RegisterJniBody(kJniRegisterNatives, Succeed);
  RegisterJniBody(kJniUnregisterNatives, Succeed);
  RegisterJniBody(kJniMonitorEnter, Succeed);
  RegisterJniBody(kJniMonitorExit, Succeed);
  RegisterJniBody(kJniGetJavaVM, GetJavaVm);
}
