/*
 * Checks how BionicRuntime fills the guest CPU's trampoline rows and the loader's host symbols. A
 * bare runtime starts offline, with no skip-sleep range and no hook. RegisterAll lays out the C
 * library rows in a fixed order, ending with __fortify_fatal, and RegisterSdkStubs appends the
 * names in kSdkNames directly after them. RowOf turns a symbol address back into its row, which
 * ties each exported symbol to the row of the same name. Tests built on fixtures load guest code
 * and call into it to see what the SDK stubs answer and where SDK imports bind.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bionic_rig.h"

namespace {

// Expected order of the SDK stub rows: its 46 entries match the row count RegisterSdkStubs must
// add, and entry i must land on row first + i.
const char* const kSdkNames[] = {
    "ArCamera_getDisplayOrientedPose", "ArCamera_getTrackingState", "ArConfig_create", "ArConfig_destroy",
    "ArCoreApk_checkAvailability", "ArCoreApk_requestInstall", "ArFrame_acquireCamera", "ArFrame_create",
    "ArFrame_destroy", "ArPose_create", "ArPose_destroy", "ArPose_getMatrix", "ArSession_configure",
    "ArSession_create", "ArSession_destroy", "ArSession_pause", "ArSession_resume",
    "ArSession_setCameraTextureName", "ArSession_update", "EchoCreate", "EchoDestroy", "EchoLogin", "EchoResume",
    "EchoSet", "EchoSuspend", "Anzu_ApplicationActive", "Anzu_GetVersionFloat", "Anzu_Initialize",
    "Anzu_RegisterLogCallback", "Anzu_RegisterMessageCallback", "Anzu_RegisterTextureInitCallback",
    "Anzu_RegisterTextureUpdateCallback", "Anzu_RegisterUriSchemaHook", "Anzu_SetCoppaRegulated",
    "Anzu_SetGDPRConsent", "Anzu_Uninitialize", "Anzu__Texture_CreateInstance",
    "Anzu__Texture_NativeRenderer_AssignCustomHandler", "Anzu__Texture_NativeRenderer_GetRenderCallback",
    "Anzu__Texture_NativeRenderer_GetRenderID", "Anzu__Texture_NativeRenderer_SetExpectedFormat",
    "Anzu__Texture_PausePlayback", "Anzu__Texture_RemoveInstance", "Anzu__Texture_ResumePlayback",
    "Anzu__Texture_SetVisibility", "Anzu__Texture_SetVisibilityScore",
};

// Trampoline entries are 8 bytes apart, so an address at base + 8 * n maps back to row n; for
// example base + 8 gives row 1.
uint32_t RowOf(GuestRig& rig, uint64_t address) {
  return static_cast<uint32_t>((address - rig.cpu.TrampolineBase()) / 8);
}

// A null file-system pointer is accepted, and before anything is registered the flags and the
// skip-sleep range read zero and Hook() converts to false.
TEST(RuntimeTest, ConstructionClearsFlagsRangeAndHook) {
  GuestRig rig;
  BionicRuntime runtime(&rig.cpu, &rig.loader, nullptr);
  EXPECT_EQ(runtime.Cpu(), &rig.cpu);
  EXPECT_EQ(runtime.Loader(), &rig.loader);
  EXPECT_EQ(runtime.Fs(), nullptr);
  EXPECT_FALSE(runtime.IsOnline());
  EXPECT_FALSE(runtime.skipSleep);
  EXPECT_EQ(runtime.skipSleepStart, 0u);
  EXPECT_EQ(runtime.skipSleepEnd, 0u);
  EXPECT_FALSE(static_cast<bool>(runtime.Hook()));
}

TEST(RuntimeTest, SetOnlineStoresTheFlagAndStartsTheNetworkOnce) {
  GuestRig rig;
  BionicRuntime runtime(&rig.cpu, &rig.loader, nullptr);
  runtime.SetOnline(true);
  EXPECT_TRUE(runtime.IsOnline());
  runtime.SetOnline(true);
  // InitNetworkOnce answering false shows the one-time network start has already happened by going
  // online.
  EXPECT_FALSE(InitNetworkOnce());
  runtime.SetOnline(false);
  EXPECT_FALSE(runtime.IsOnline());
}

TEST(RuntimeTest, ErrnoTakesTheFirstRowAndFamiliesFollowTheFixedOrder) {
  BionicRig b;
  GuestCpu& cpu = b.rig.cpu;
  EXPECT_EQ(cpu.Row(1).name, "__errno");
  EXPECT_EQ(RowOf(b.rig, b.Symbol("__errno")), 1u);
  std::vector<std::string> names;
  for (uint32_t n = 1; n < cpu.NextRow(); ++n) names.push_back(cpu.Row(n).name);
  // Index of a name in registration order; a name that was never registered yields names.size(),
  // past every real row.
  auto position = [&names](const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  const char* ordered[] = {"__errno", "syscall", "malloc", "memalign", "getpwuid_r", "time", "gettimeofday",
                           "clock_gettime", "sleep", "nanosleep", "setjmp", "longjmp", "__emutls_get_address",
                           "dl_iterate_phdr", "getuid", "execl", "waitpid", "kill"};
  // Only neighbouring pairs are compared, which is enough because less-than is transitive: the
  // list must appear in this relative order, though other rows may sit between its names.
  for (size_t i = 1; i < std::size(ordered); ++i) {
    EXPECT_LT(position(ordered[i - 1]), position(ordered[i])) << ordered[i - 1] << " before " << ordered[i];
  }
  // Every registered row must be reachable as a host symbol except __fortify_fatal, which gets a
  // row but no exported address.
  for (const std::string& name : names) EXPECT_EQ(b.Symbol(name.c_str()) != 0, name != "__fortify_fatal") << name;
}

TEST(RuntimeTest, SdkStubsTakeConsecutiveRowsAfterTheCLibrary) {
  GuestRig rig;
  BionicRuntime runtime(&rig.cpu, &rig.loader, nullptr);
  runtime.RegisterAll();
  // RegisterAll runs first, so the SDK rows must start exactly at the NextRow it left behind.
  uint32_t first = rig.cpu.NextRow();
  runtime.RegisterSdkStubs();
  EXPECT_EQ(rig.cpu.NextRow(), first + 46);
  for (size_t i = 0; i < std::size(kSdkNames); ++i) {
    EXPECT_EQ(rig.cpu.Row(first + i).name, kSdkNames[i]);
    EXPECT_EQ(RowOf(rig, rig.loader.FindHostSymbol(kSdkNames[i])), first + i) << kSdkNames[i];
  }
  // Distinct SDK names get distinct addresses, so no two stubs share one trampoline.
  EXPECT_NE(rig.loader.FindHostSymbol("ArSession_create"), rig.loader.FindHostSymbol("Anzu_Initialize"));
}

TEST(RuntimeTest, SdkStubsAnswerZeroAndLeaveOutParametersAlone) {
  BionicRig b;
  b.rig.Load(GuestFixture("sdk"));
  b.rig.Link();
  // Sentinels in the out-parameters: the stubs return 0 without writing through the pointers the
  // fixture passes, so 77 and 0x5E55 survive.
  int32_t availability = 77;
  EXPECT_EQ(b.rig.Call("check_availability", &availability), 0u);
  EXPECT_EQ(availability, 77);
  uint64_t session = 0x5E55;
  EXPECT_EQ(b.rig.Call("create_session", &session), 0u);
  EXPECT_EQ(session, 0x5E55u);
  // Unlike the other two calls, the version call is checked as raw return bits and must give this
  // exact nonzero pattern.
  EXPECT_EQ(b.rig.Call("version_float_bits"), 0x40480000u);
}

TEST(RuntimeTest, SdkImportsBindToTheStubsEvenWhenALibraryDefinesTheName) {
  BionicRig b;
  b.rig.Load(GuestFixture("sdk"));
  std::vector<std::string> unresolved;
  // Link must report no unresolved imports, and call_echo_set returning 0 shows that the import
  // reached the stub.
  b.rig.Link(&unresolved);
  EXPECT_EQ(unresolved, std::vector<std::string>{});
  EXPECT_EQ(b.rig.Call("call_echo_set"), 0u);
}

}  // namespace

namespace {

TEST(RuntimeTest, EveryFamilyIsRegisteredWithTheFixedRowNumbers) {
  GuestRig rig;
  BionicRuntime runtime(&rig.cpu, &rig.loader, nullptr);
  runtime.RegisterAll();
  // 379 C library rows, then the checked-copy failure row.
  EXPECT_EQ(rig.cpu.Row(1).name, "__errno");
  EXPECT_EQ(rig.cpu.Row(379).name, "gzclose");
  EXPECT_EQ(rig.cpu.Row(380).name, "__fortify_fatal");
  EXPECT_EQ(rig.cpu.NextRow(), 381u);
  std::set<std::string> names;
  // A set built from the 379 names holding 379 members proves that no C library name was
  // registered twice.
  for (uint32_t n = 1; n <= 379; ++n) names.insert(rig.cpu.Row(n).name);
  EXPECT_EQ(names.size(), 379u);

  uint64_t sF = rig.loader.FindHostSymbol("__sF");
  ASSERT_NE(sF, 0u);
  // stdout and stderr are data symbols holding pointers into __sF at 152-byte steps, so each
  // stream record there spans 152 bytes.
  EXPECT_EQ(*reinterpret_cast<uint64_t*>(rig.loader.FindHostSymbol("stdout")), sF + 152);
  EXPECT_EQ(*reinterpret_cast<uint64_t*>(rig.loader.FindHostSymbol("stderr")), sF + 304);
  EXPECT_EQ(*reinterpret_cast<int64_t*>(rig.loader.FindHostSymbol("timezone")), 0);
  EXPECT_NE(rig.loader.FindHostSymbol("_ctype_"), 0u);
  uint64_t memcpyAddress = rig.loader.FindHostSymbol("memcpy");
  // memcpy resolves into the code-stub page rather than to a trampoline row.
  EXPECT_GE(memcpyAddress, rig.cpu.CodeStubBase());
  EXPECT_LT(memcpyAddress, rig.cpu.CodeStubBase() + GuestCpu::kCodeStubPageSize);
}

}  // namespace
