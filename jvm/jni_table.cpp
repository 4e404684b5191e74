#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "guest/host_function.h"
#include "jvm/fake_jvm.h"

namespace {

void WriteWord(uint64_t address, uint64_t value) { std::memcpy(reinterpret_cast<void*>(address), &value, 8); }

void StoreIfNotNull(uint64_t out, uint64_t value) {
  if (out != 0) WriteWord(out, value);
}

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

}  // namespace

void FakeJvm::RegisterJniFunction(int slot, const char* name, HostFunction function) {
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
  uint64_t row = cpu_->RegisterTrampoline(std::string("JNI::") + name, std::move(guarded));
  WriteWord(jniPage_ + 8 * static_cast<uint64_t>(slot), row);
}

void FakeJvm::RegisterInvokeFunction(int slot, const char* name, HostFunction function) {
  uint64_t row = cpu_->RegisterTrampoline(std::string("JavaVM::") + name, std::move(function));
  WriteWord(invokeTable_ + 8 * static_cast<uint64_t>(slot), row);
}

void FakeJvm::InitTables() {
  for (int slot = 0; slot < kNativeSlotCount; ++slot) {
    uint64_t row = cpu_->RegisterTrampoline("JNI::unimpl_" + std::to_string(slot), [slot](CpuContext& ctx) {
      std::fprintf(stderr, "[JNI FATAL] Unimplemented JNINativeInterface slot %d (LR=0x%llx)\n", slot,
                   static_cast<unsigned long long>(ctx.GetLr()));
      ctx.SetX(0, 0);
    });
    WriteWord(jniPage_ + 8 * static_cast<uint64_t>(slot), row);
  }
  for (int slot = 0; slot < 8; ++slot) WriteWord(invokeTable_ + 8 * static_cast<uint64_t>(slot), 0);
  RegisterInvokeFunctions();
  RegisterJniFunction(4, "GetVersion", [](CpuContext& ctx) { ctx.SetW(0, 0x10006); });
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
  auto storeEnv = [this](CpuContext& ctx) {
    StoreIfNotNull(ctx.GetX(1), env_);
    ctx.SetW(0, 0);
  };
  auto succeed = [](CpuContext& ctx) { ctx.SetW(0, 0); };
  RegisterInvokeFunction(3, "DestroyJavaVM", succeed);
  RegisterInvokeFunction(4, "AttachCurrentThread", storeEnv);
  RegisterInvokeFunction(5, "DetachCurrentThread", succeed);
  RegisterInvokeFunction(6, "GetEnv", storeEnv);
  RegisterInvokeFunction(7, "AttachCurrentThreadAsDaemon", storeEnv);
}

// Registration of native methods, monitors and the JavaVM lookup: answers that
// let the game continue.
void FakeJvm::RegisterVmServiceFunctions() {
  auto succeed = [](CpuContext& ctx) { ctx.SetW(0, 0); };
  RegisterJniFunction(215, "RegisterNatives", succeed);
  RegisterJniFunction(216, "UnregisterNatives", succeed);
  RegisterJniFunction(217, "MonitorEnter", succeed);
  RegisterJniFunction(218, "MonitorExit", succeed);
  RegisterJniFunction(219, "GetJavaVM", [this](CpuContext& ctx) {
    StoreIfNotNull(ctx.GetX(1), vm_);
    ctx.SetW(0, 0);
  });
}
