// Every Java class and request header that describes the phone answers from
// the one device profile: the VM's Build classes, the game's Platform and
// MainActivity, the framework's Context and File, the online layer's GetInfo
// and the HTTP user agent.
#include <gtest/gtest.h>

#include <string>

#include "online/http_transport.h"
#include "online_rig.h"
#include "platform/device_profile.h"

namespace {

using platform::kDevice;

// Each fact is one device profile value that some Java member must report.
enum class Fact { Model, Maker, Device, Product, Hardware, Board, Fingerprint, ApiLevel, Release, StorageRoot,
                  PackageName, AppPath, MakerAndModel };

// Gives the expected text for a fact: the API level in decimal, the storage path of base.apk for
// the app path, and maker and model joined by one space for MakerAndModel.
std::string Text(Fact fact) {
  switch (fact) {
    case Fact::Model: return std::string(kDevice.model);
    case Fact::Maker: return std::string(kDevice.maker);
    case Fact::Device: return std::string(kDevice.device);
    case Fact::Product: return std::string(kDevice.product);
    case Fact::Hardware: return std::string(kDevice.hardware);
    case Fact::Board: return std::string(kDevice.board);
    case Fact::Fingerprint: return std::string(kDevice.fingerprint);
    case Fact::ApiLevel: return std::to_string(kDevice.apiLevel);
    case Fact::Release: return std::string(kDevice.release);
    case Fact::StorageRoot: return std::string(kDevice.storageRoot);
    case Fact::PackageName: return std::string(kDevice.packageName);
    case Fact::AppPath: return platform::StoragePath("/base.apk");
    case Fact::MakerAndModel: return std::string(kDevice.maker) + " " + std::string(kDevice.model);
  }
  // Reached only for a value outside the enum, and gives an empty string.
  return {};
}

// How a row asks: a static field, a static method, or an instance method on
// the activity object (or on a new object of the class when `fresh`).
enum class Ask { Field, Static, OnActivity, OnNewObject };

// One question: which class and member to ask, how to ask, and which fact the answer must equal.
struct Row {
  const char* cls;
  const char* member;
  Ask ask;
  Fact fact;
};

constexpr const char* kBuild = "android/os/Build";
constexpr const char* kVersion = "android/os/Build$VERSION";
constexpr const char* kPlatform = "com/corvalis/zentoro/Platform";
constexpr const char* kActivity = "com/corvalis/zentoro/MainActivity";
constexpr const char* kGetInfo = "com/ambervane/skyloomapi/util/GetInfo";
constexpr const char* kFile = "java/io/File";

// Several members report the same fact, such as BRAND and MANUFACTURER both giving the maker, so a
// change to the profile must show through every one of them.
const Row kRows[] = {
    {kBuild, "MODEL", Ask::Field, Fact::Model},
    {kBuild, "MANUFACTURER", Ask::Field, Fact::Maker},
    {kBuild, "BRAND", Ask::Field, Fact::Maker},
    {kBuild, "DEVICE", Ask::Field, Fact::Device},
    {kBuild, "PRODUCT", Ask::Field, Fact::Product},
    {kBuild, "HARDWARE", Ask::Field, Fact::Hardware},
    {kBuild, "BOARD", Ask::Field, Fact::Board},
    {kBuild, "FINGERPRINT", Ask::Field, Fact::Fingerprint},
    {kVersion, "SDK_INT", Ask::Field, Fact::ApiLevel},
    {kVersion, "RELEASE", Ask::Field, Fact::Release},
    {kPlatform, "getApiLevel", Ask::Static, Fact::ApiLevel},
    {kPlatform, "getModelID", Ask::Static, Fact::Model},
    {kPlatform, "getModelName", Ask::Static, Fact::Product},
    {kPlatform, "getBuildDevice", Ask::Static, Fact::Device},
    {kPlatform, "getBuildManufacturer", Ask::Static, Fact::Maker},
    {kPlatform, "GetDeviceHardware", Ask::Static, Fact::Hardware},
    {kPlatform, "getOsVersion", Ask::Static, Fact::Release},
    {kPlatform, "getPackageName", Ask::Static, Fact::PackageName},
    {kPlatform, "getExternalStorageDir", Ask::Static, Fact::StorageRoot},
    {kPlatform, "getLegacyExternalStorageDirPath", Ask::Static, Fact::StorageRoot},
    {kPlatform, "getAppPath", Ask::Static, Fact::AppPath},
    {kActivity, "getApiLevel", Ask::OnActivity, Fact::ApiLevel},
    {kGetInfo, "GetApiLevel", Ask::Static, Fact::ApiLevel},
    {kGetInfo, "GetDeviceModel", Ask::Static, Fact::Model},
    {kGetInfo, "GetDeviceManufacturer", Ask::Static, Fact::Maker},
    {kGetInfo, "GetDeviceBrand", Ask::Static, Fact::Maker},
    {kGetInfo, "GetDeviceCode", Ask::Static, Fact::Device},
    {kGetInfo, "GetDeviceName", Ask::Static, Fact::MakerAndModel},
    {kGetInfo, "GetDeviceFirmwareVersion", Ask::Static, Fact::Release},
    {kGetInfo, "GetPackageName", Ask::Static, Fact::PackageName},
    {kGetInfo, "getExternalStorageDir", Ask::Static, Fact::StorageRoot},
    {kGetInfo, "getLegacyExternalStorageDirPath", Ask::Static, Fact::StorageRoot},
    {kContext, "getPackageName", Ask::OnActivity, Fact::PackageName},
    {kFile, "getAbsolutePath", Ask::OnNewObject, Fact::StorageRoot},
};

// Integer facts are asked for with an int signature, the rest as Strings.
bool IsInt(Fact fact) { return fact == Fact::ApiLevel; }

// Asks each row through the rig as a static field read, a static call or an instance call, then
// compares the answer as text with the profile fact; where names the failing row.
TEST(DeviceProfile, EveryClassAnswersFromTheProfile) {
  OnlineRig g;
  for (const Row& row : kRows) {
    const std::string where = std::string(row.cls) + "." + row.member;
    const char* sig = IsInt(row.fact) ? "()I" : "()Ljava/lang/String;";
    // Selects the rig's int or object call family to match the signature.
    const char letter = IsInt(row.fact) ? 'I' : 'L';
    uint64_t answer = 0;
    switch (row.ask) {
      case Ask::Field:
        // The field's i holds either the integer itself or a string handle, depending on the fact.
        answer = static_cast<uint64_t>(g.jvm.GetStaticFieldValue(row.cls, row.member).i);
        break;
      case Ask::Static:
        answer = g.Static(row.cls, row.member, sig, letter);
        break;
      case Ask::OnActivity:
        answer = g.Instance(row.cls, g.runtime.GetActivityObject(), row.member, sig, letter);
        break;
      case Ask::OnNewObject:
        // Asks getAbsolutePath on a new File made with empty state, which must still report the
        // storage root.
        answer = g.Instance(row.cls, g.jvm.NewObjectOfClass(row.cls, {}), row.member, sig, letter);
        break;
    }
    // An int answer is cut to 32 bits and printed in decimal; any other answer is read as the text
    // of its string handle.
    const std::string text = IsInt(row.fact) ? std::to_string(static_cast<int32_t>(answer)) : g.Text(answer);
    EXPECT_EQ(text, Text(row.fact)) << where;
  }
}

// Both directory getters on the activity must return a File whose getPath is the storage root.
TEST(DeviceProfile, FilesDirectoriesAndTheActivityApiTestsFollowTheProfile) {
  OnlineRig g;
  for (const char* method : {"getFilesDir", "getExternalFilesDir"}) {
    uint64_t file = g.Instance(kContext, g.runtime.GetActivityObject(), method, "()Ljava/io/File;", 'L');
    EXPECT_EQ(g.Text(g.Instance(kFile, file, "getPath", "()Ljava/lang/String;", 'L')), kDevice.storageRoot) << method;
  }
  struct Case {
    const char* method;
    int32_t level;
    uint64_t answer;
  };
  // With the profile level L, ExactlyAPI and IsAtLeastAPI answer 1 for L and 0 for L+1, while
  // IsBelowAPI answers 1 for L+1 and 0 for L, so each test is checked on both sides of its
  // boundary.
  const Case cases[] = {
      {"ExactlyAPI", kDevice.apiLevel, 1},      {"ExactlyAPI", kDevice.apiLevel + 1, 0},
      {"IsAtLeastAPI", kDevice.apiLevel, 1},    {"IsAtLeastAPI", kDevice.apiLevel + 1, 0},
      {"IsBelowAPI", kDevice.apiLevel + 1, 1},  {"IsBelowAPI", kDevice.apiLevel, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g.Static(kActivity, c.method, "(I)Z", 'Z', {JInt(c.level)}), c.answer) << c.method << " " << c.level;
  }
}

TEST(DeviceProfile, TheOwnUserAgentNamesTheReleaseAndTheModel) {
  SkyloomHttpRequest request;
  request.versionText = "15.2.0";
  // The agent combines the request's version text with the profile's release and model, so it
  // follows the device profile with no separate copy of either value.
  EXPECT_EQ(EffectiveUserAgent(request), "Zentoro/15.2.0 (Linux; Android " + std::string(kDevice.release) + "; " +
                                             std::string(kDevice.model) + ")");
}

}  // namespace
