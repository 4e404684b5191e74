// The C library's answers about the phone come from the one device profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/device_profile.h"
#include "tests/bionic/file_rig.h"

namespace {

using platform::kDevice;

using DeviceProfileTest = FileRigTest;

// With a null buffer and size 0, getcwd returns a new string, which the test releases with
// std::free.
TEST_F(DeviceProfileTest, WorkingFolderIsTheStorageRoot) {
  auto* cwd = reinterpret_cast<char*>(Call("g_getcwd", 0, 0));
  ASSERT_NE(cwd, nullptr);
  EXPECT_EQ(std::string(cwd), kDevice.storageRoot);
  std::free(cwd);
}

// Every path form of the package's files folder, and the package folder itself, resolves for
// writing to the same host file as StoragePath("/save.dat").
TEST_F(DeviceProfileTest, EveryFolderOfThePackageIsTheUserFolder) {
  const std::string package(kDevice.packageName);
  const std::string user = vfs.ResolveWrite(platform::StoragePath("/save.dat")).string();
  EXPECT_EQ(vfs.ResolveWrite(std::string(kDevice.storageRoot) + "/save.dat").string(), user);
  for (const std::string& folder : {"/sdcard/Android/data/" + package + "/files/", "/storage/emulated/0/Android/data/" +
                                                                                       package + "/files/",
                                    "/data/data/" + package + "/files/", "/data/user/0/" + package + "/files/"}) {
    EXPECT_EQ(vfs.ResolveWrite(folder + "save.dat").string(), user) << folder;
  }
  // The package's own folders hold the user folder's contents too.
  for (const std::string& folder : {"/data/data/" + package + "/", "/data/user/0/" + package + "/"}) {
    EXPECT_EQ(vfs.ResolveWrite(folder + "save.dat").string(), user) << folder;
  }
  // mkdir on the storage root, which already exists, answers 0 rather than an error.
  EXPECT_EQ(CallInt("g_mkdir", std::string(kDevice.storageRoot).c_str()), 0);
  EXPECT_EQ(CallInt("g_mkdir", platform::StoragePath("/").c_str()), 0);
}

}  // namespace
