/*
 * Checks dlopen, dlsym, dlerror and dl_iterate_phdr on a BionicRig with the whole C library
 * registered. SetUp loads the "dlfcn" and "process" fixtures in that order, and the walk test
 * depends on that order. The helpers call the guest wrappers, and Dlerror turns a null message
 * into "(null)" so it can be compared as a string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bionic_rig.h"

namespace {

// Must match the guest's struct Walk field for field, because the guest writes through this
// pointer.
struct Walk {
  int32_t count;
  int32_t stopAt;
  uint64_t size;
  uint64_t addr[4];
  const char* name[4];
  uint64_t phdr[4];
  uint64_t phnum[4];
};

class DlfcnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first = b.rig.Load(GuestFixture("dlfcn"));
    second = b.rig.Load(GuestFixture("process"));
    b.rig.Link();
  }
  uint64_t Dlopen(const char* name) { return b.rig.Call("call_dlopen", name); }
  uint64_t Dlsym(uint64_t handle, const char* symbol) {
    return b.rig.Call("call_dlsym", handle, symbol);
  }
  std::string Dlerror() {
    auto* text = reinterpret_cast<const char*>(b.rig.Call("call_dlerror"));
    return text == nullptr ? "(null)" : text;
  }

  BionicRig b;
  LoadedLibrary* first = nullptr;
  LoadedLibrary* second = nullptr;
};

// Each listed name, including the empty one, gets a non-zero handle that differs from the one
// before it; a null name does as well. Opening the same name twice yields two different handles.
// No error is left behind, and dlclose answers 0.
TEST_F(DlfcnTest, DlopenAnswersHandlesForProvidedLibrariesOnly) {
  const char* provided[] = {"libOpenSLES.so", "/system/lib64/libEGL.so", "libc++_shared.so", "libGLESv2.so",
                            "libZentoro.so", ""};
  uint64_t previous = 0;
  for (const char* name : provided) {
    uint64_t handle = Dlopen(name);
    EXPECT_NE(handle, 0u) << name;
    EXPECT_NE(handle, previous) << name;
    previous = handle;
  }
  EXPECT_NE(b.rig.Call("call_dlopen", 0), 0u);
  EXPECT_NE(Dlopen("libEGL.so"), Dlopen("libEGL.so"));
  EXPECT_EQ(Dlerror(), "(null)");
  EXPECT_EQ(b.rig.Call("call_dlclose", Dlopen("libEGL.so")), 0u);
}

// Each message is read once and then cleared. A later successful dlopen does not clear a pending
// dlsym failure, and a null symbol name fails without setting any message.
TEST_F(DlfcnTest, DlerrorAnswersEachFailureOnce) {
  EXPECT_EQ(Dlopen("libfoo.so"), 0u);
  EXPECT_EQ(Dlerror(), "dlopen: library not found: libfoo.so");
  EXPECT_EQ(Dlerror(), "(null)");

  EXPECT_EQ(Dlsym(0, "no_such_symbol"), 0u);
  EXPECT_NE(Dlopen("libEGL.so"), 0u);
  EXPECT_EQ(Dlerror(), "dlsym: symbol not found: no_such_symbol");
  EXPECT_NE(Dlsym(0, "dlfcn_marker"), 0u);
  EXPECT_EQ(Dlerror(), "(null)");
  EXPECT_EQ(b.rig.Call("call_dlsym", 0, 0), 0u);
  EXPECT_EQ(Dlerror(), "(null)");
}

// Every handle, including 0 and all ones, finds exports from both fixtures as well as host-table
// symbols.
TEST_F(DlfcnTest, DlsymSearchesEveryLibraryAndTheHostTableWhateverTheHandle) {
  uint64_t marker = b.rig.Export("dlfcn_marker");
  EXPECT_EQ(*reinterpret_cast<int32_t*>(marker), 1234);
  for (uint64_t handle : {uint64_t{0}, ~uint64_t{0}, Dlopen("libEGL.so"), Dlopen("libOpenSLES.so")}) {
    EXPECT_EQ(Dlsym(handle, "dlfcn_marker"), marker);
    EXPECT_EQ(Dlsym(handle, "tls_bump"), b.rig.Export("tls_bump"));
    EXPECT_EQ(Dlsym(handle, "malloc"), b.Symbol("malloc"));
    EXPECT_EQ(Dlsym(handle, "memcpy"), b.Symbol("memcpy"));
  }
}

// The hook is asked first, with the handle's library name or "" for an unknown handle. A non-zero
// answer wins, and 0 falls back to the normal search. Resetting the hook to empty stops it being
// asked.
TEST_F(DlfcnTest, DlsymAsksTheHookFirstWithTheHandlesLibraryName) {
  std::vector<std::pair<std::string, std::string>> asked;
  b.runtime.SetDlsymHook([&asked](const std::string& library, const std::string& symbol) -> uint64_t {
    asked.emplace_back(library, symbol);
    return library.find("OpenSLES") != std::string::npos && symbol == "slCreateEngine" ? 0xABC000 : 0;
  });
  uint64_t sles = Dlopen("libOpenSLES.so");
  EXPECT_EQ(Dlsym(sles, "slCreateEngine"), 0xABC000u);
  EXPECT_EQ(Dlsym(0, "slCreateEngine"), 0u);
  EXPECT_EQ(Dlerror(), "dlsym: symbol not found: slCreateEngine");
  EXPECT_EQ(Dlsym(sles, "malloc"), b.Symbol("malloc"));
  EXPECT_EQ(Dlsym(0x1234, "malloc"), b.Symbol("malloc"));
  const std::vector<std::pair<std::string, std::string>> want = {{"libOpenSLES.so", "slCreateEngine"},
                                                                 {"", "slCreateEngine"},
                                                                 {"libOpenSLES.so", "malloc"},
                                                                 {"", "malloc"}};
  EXPECT_EQ(asked, want);

  b.runtime.SetDlsymHook({});
  EXPECT_EQ(Dlsym(sles, "slCreateEngine"), 0u);
}

// Both libraries appear in load order, and the size passed to the callback is 32. Setting stopAt
// to 1 makes the first callback return 71, which ends the walk and becomes its result.
TEST_F(DlfcnTest, DlIteratePhdrWalksTheLibrariesInLoadOrder) {
  Walk walk{};
  EXPECT_EQ(b.rig.Call("walk_libraries", &walk), 0u);
  ASSERT_EQ(walk.count, 2);
  EXPECT_EQ(walk.size, 32u);
  const LoadedLibrary* libs[] = {first, second};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(walk.addr[i], libs[i]->loadBias) << i;
    EXPECT_STREQ(walk.name[i], libs[i]->name.c_str()) << i;
    EXPECT_EQ(walk.phdr[i], libs[i]->phdrAddress) << i;
    EXPECT_EQ(walk.phnum[i], libs[i]->phdrCount) << i;
    EXPECT_NE(walk.phnum[i], 0u) << i;
  }

  Walk stopping{};
  stopping.stopAt = 1;
  EXPECT_EQ(b.rig.Call("walk_libraries", &stopping), 71u);
  EXPECT_EQ(stopping.count, 1);
}

}  // namespace
