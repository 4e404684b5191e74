/*
 * Registers a fixed list of optional native SDK entry points, all bound to one handler that sets
 * register x0 to 0. Guest code linked against these names therefore resolves them, and every call
 * to them answers 0.
 */
#include "bionic/bionic_runtime.h"

namespace {

// Entry points of optional native SDKs the program does not provide.
const char* const kSdkStubNames[] = {
    "ArCamera_getDisplayOrientedPose",
    "ArCamera_getTrackingState",
    "ArConfig_create",
    "ArConfig_destroy",
    "ArCoreApk_checkAvailability",
    "ArCoreApk_requestInstall",
    "ArFrame_acquireCamera",
    "ArFrame_create",
    "ArFrame_destroy",
    "ArPose_create",
    "ArPose_destroy",
    "ArPose_getMatrix",
    "ArSession_configure",
    "ArSession_create",
    "ArSession_destroy",
    "ArSession_pause",
    "ArSession_resume",
    "ArSession_setCameraTextureName",
    "ArSession_update",
    "EchoCreate",
    "EchoDestroy",
    "EchoLogin",
    "EchoResume",
    "EchoSet",
    "EchoSuspend",
    "Anzu_ApplicationActive",
    "Anzu_GetVersionFloat",
    "Anzu_Initialize",
    "Anzu_RegisterLogCallback",
    "Anzu_RegisterMessageCallback",
    "Anzu_RegisterTextureInitCallback",
    "Anzu_RegisterTextureUpdateCallback",
    "Anzu_RegisterUriSchemaHook",
    "Anzu_SetCoppaRegulated",
    "Anzu_SetGDPRConsent",
    "Anzu_Uninitialize",
    "Anzu__Texture_CreateInstance",
    "Anzu__Texture_NativeRenderer_AssignCustomHandler",
    "Anzu__Texture_NativeRenderer_GetRenderCallback",
    "Anzu__Texture_NativeRenderer_GetRenderID",
    "Anzu__Texture_NativeRenderer_SetExpectedFormat",
    "Anzu__Texture_PausePlayback",
    "Anzu__Texture_RemoveInstance",
    "Anzu__Texture_ResumePlayback",
    "Anzu__Texture_SetVisibility",
    "Anzu__Texture_SetVisibilityScore",
};
// Pins the length of the list; adding or removing a name means updating this count too.
static_assert(std::size(kSdkStubNames) == 46);

// Whatever the SDK would answer, the guest gets 0, null or false; out-parameters stay untouched.
void SdkStubReturnZero(CpuContext& ctx) { ctx.SetX(0, 0); }

}  // namespace

// Copies the names in listed order without registering anything.
std::vector<std::string> BionicRuntime::SdkStubNames() {
  return std::vector<std::string>(std::begin(kSdkStubNames), std::end(kSdkStubNames));
}

void BionicRuntime::RegisterSdkStubs() {
  // Every name shares the same handler, and the handler reads none of its arguments.
  for (const char* name : kSdkStubNames) RegisterSymbol(name, SdkStubReturnZero);
}
